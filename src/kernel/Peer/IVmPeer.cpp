/*
 * Keeps one maker function per peer family in a process-wide table and builds peers through it.
 * Modules install makers with set_peer_maker; create_peer turns source and mode into a family and
 * calls its maker. A mutex guards the table.
 */
#include "kernel/Peer/IVmPeer.h"

#include <array>
#include <mutex>

namespace {

constexpr size_t kFamilies = 4;

struct PeerMakers {
  std::mutex mutex;
  std::array<peer_maker, kFamilies> makers;
};

// Built on first use, so a maker can be installed even during static initialisation.
PeerMakers& makers() {
  static PeerMakers s_makers;
  return s_makers;
}

// Returns a copy, so the maker runs after the lock is released and may itself use the factory.
peer_maker maker_of(PeerFamily family) {
  PeerMakers& all = makers();
  std::lock_guard<std::mutex> lock(all.mutex);
  return all.makers[static_cast<size_t>(family)];
}

std::shared_ptr<IVmPeer> make(PeerFamily family, int32_t argument) {
  peer_maker maker = maker_of(family);
  return maker ? maker(argument) : nullptr;
}

} // namespace

void set_peer_maker(PeerFamily family, peer_maker maker) {
  PeerMakers& all = makers();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.makers[static_cast<size_t>(family)] = std::move(maker);
}

std::shared_ptr<IVmPeer> create_peer(int32_t mode, int32_t source) {
  constexpr int32_t kHttpKindForMetafile = 5;
  constexpr int32_t kHttpKindForJson = 6;
  // The HTTP sources 5 and 6 are matched first because the range check below would reject them.
  if (source == IVmPeer::kSourceMetafileHttp) return make(PeerFamily::kHttp, kHttpKindForMetafile);
  if (source == IVmPeer::kSourceJsonHttp) return make(PeerFamily::kHttp, kHttpKindForJson);
  if (source < 0 || source > 4) return nullptr;
  if (mode == IVmPeer::kModeLiveServer) return make(PeerFamily::kLiveServer, mode);
  if (mode == IVmPeer::kModeSmallVideoServer) return make(PeerFamily::kSmallVideoServer, mode);
  return make(PeerFamily::kClient, mode);
}
