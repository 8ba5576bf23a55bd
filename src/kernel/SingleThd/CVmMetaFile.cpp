#include "kernel/SingleThd/CVmMetaFile.h"

#include <string>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Protocol/CVmNode.h"

int32_t CVmMetaFile::remove_peer(IVmPeer* peer) {
  m_asked.erase(peer);
  return 0;
}

namespace {

// The setting "metafile_request_interval_ms", read once; a value outside
// 0..600000 keeps the default.
uint32_t request_interval_ms() {
  static const uint32_t s_value = [] {
    const long long v = VM::setting_int("metafile_request_interval_ms", CVmMetaFile::kIntervalMs);
    return v >= 0 && v <= 600000 ? static_cast<uint32_t>(v) : CVmMetaFile::kIntervalMs;
  }();
  return s_value;
}

} // namespace

int32_t CVmMetaFile::request_metafile(IVmPeer& peer) {
  if (!peer.can_download_prefile(0)) return -1;
  const auto now = static_cast<uint32_t>(now_ms());
  // The last request time starts at 0, so the kernel's first 6 s ask nothing.
  if (m_asked.count(&peer) != 0 || now - m_last_request_ms <= request_interval_ms()) return 0;
  m_last_request_ms = now;
  m_asked.emplace(&peer, META_REQ_INFO{now});
  peer.send_node(CVmNode(kMetafileRequest));
  return 0;
}
