/*
 * Ranks peers by the time figure in their status record, smaller being faster, and holds the
 * quickest as raw pointers. The list is filled in two ways: set_key_request can rebuild it from a
 * candidate list, while update_fast_peer offers it one peer at a time and sets that peer's mark.
 * set_slide has to come before set_key_request, because a key is taken only for the current slide.
 * Figures are read afresh from the peers at each comparison, so every listed pointer must stay
 * valid.
 */
#include "kernel/SingleThd/CVmKeyReqStr.h"

#include <algorithm>

#include "kernel/Peer/IVmPeer.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kKeyReqStrDumpScheduling = 7;

// The setting is read once, on the first call, and then kept for the life of the process;
// rebuild_interval_s does the same.
int32_t max_slide() {
  static const int32_t value = config_get_int(config_item::kFastPeerMaxSlide);
  return value;
}

int32_t rebuild_interval_s() {
  static const int32_t value = config_get_int(config_item::kBuildFastPeerListInterval);
  return value;
}

void key_req_str_dump(const std::string& line) {
  if (dump_enabled(kKeyReqStrDumpScheduling)) dump_write(kKeyReqStrDumpScheduling, line);
}

} // namespace

CVmKeyReqStr::CVmKeyReqStr() = default;

int64_t CVmKeyReqStr::speed_of(IVmPeer& peer) {
  peer_kernel_info status;
  peer.get_status(status);
  return status.last_subpiece_time;
}

bool CVmKeyReqStr::eligible(IVmPeer& peer) {
  peer_kernel_info status;
  peer.get_status(status);
  // A peer that has handed over its handshake and unchoked this side can
  // deliver at once.
  return status.flag_b && status.peer_unchoked_us;
}

int32_t CVmKeyReqStr::set_key_request(uint32_t index, uint32_t value, const peer_list& candidates) {
  if (m_current_slide > max_slide()) return 0;
  if (static_cast<int32_t>(index) == m_current_slide) {
    m_key_index = index;
    m_key_value = value;
    rebuild(candidates);
  }
  return 0;
}

int32_t CVmKeyReqStr::set_slide(int32_t value) {
  m_current_slide = value;
  // A key belongs to one slide: moving from slide 7 to 8 drops key 7, while setting 7 again keeps
  // it.
  if (m_key_index != kNoKey && m_key_index != static_cast<uint32_t>(value)) m_key_index = kNoKey;
  return 0;
}

bool CVmKeyReqStr::is_fast_enough(IVmPeer& peer) {
  const int64_t figure = speed_of(peer);
  return std::none_of(m_fast_peers.begin(), m_fast_peers.end(),
                      [&](IVmPeer* listed) { return speed_of(*listed) < figure; });
}

void CVmKeyReqStr::rebuild(const peer_list& candidates) {
  // A call that comes too early leaves the old list in place, although set_key_request has already
  // stored the key.
  if (m_rebuild_stopwatch.elapsed() < rebuild_interval_s()) return;
  m_rebuild_stopwatch.restart();
  m_fast_peers.clear();
  const size_t passes = std::min(kMaxRebuilt, candidates.size());
  // Each pass picks the smallest figure not yet listed, so 50, 20, 30 come out as 20, 30, 50; of
  // equal figures the earlier candidate wins.
  for (size_t pass = 0; pass < passes; ++pass) {
    IVmPeer* best = nullptr;
    int64_t best_figure = 0;
    for (const auto& candidate : candidates) {
      if (candidate == nullptr || !eligible(*candidate)) continue;
      if (std::find(m_fast_peers.begin(), m_fast_peers.end(), candidate.get()) != m_fast_peers.end()) continue;
      const int64_t figure = speed_of(*candidate);
      if (best == nullptr || figure < best_figure) {
        best = candidate.get();
        best_figure = figure;
      }
    }
    if (best == nullptr) break;
    m_fast_peers.push_back(best);
  }
}

int32_t CVmKeyReqStr::update_fast_peer(IVmPeer& peer) {
  key_req_str_dump(VM::format("[update fast peer start]|peer=%1%|", peer.to_log_string()));
  // Insertion stops at three peers; from then on a newcomer must displace one, so the size stays
  // the same.
  if (m_fast_peers.size() > 2) {
    auto slowest = m_fast_peers.begin();
    int64_t slowest_figure = speed_of(**slowest);
    for (auto it = std::next(m_fast_peers.begin()); it != m_fast_peers.end(); ++it) {
      const int64_t figure = speed_of(**it);
      if (figure > slowest_figure) {
        slowest = it;
        slowest_figure = figure;
      }
    }
    const int64_t figure = speed_of(peer);
    // A tie favours the newcomer: with 10, 40, 20 listed, a new 40 replaces the old 40 and 41 is
    // turned away.
    if (slowest_figure >= figure) {
      key_req_str_dump(VM::format(
          "[update fast peer][update peer]|old_peer=%1%|old_time=%2%|new_peer=%3%|new_time=%4%|",
          (*slowest)->to_log_string(), slowest_figure, peer.to_log_string(), figure));
      (*slowest)->set_fast_peer(false);
      m_fast_peers.erase(slowest);
      peer.set_fast_peer(true);
      m_fast_peers.push_back(&peer);
    } else {
      key_req_str_dump("[update fast peer start][no update]");
    }
    return 0;
  }
  key_req_str_dump("[update fast peer][insert peer]");
  peer.set_fast_peer(true);
  m_fast_peers.push_back(&peer);
  return 0;
}

void CVmKeyReqStr::erase_fast_peer(IVmPeer& peer) {
  auto found = std::find(m_fast_peers.begin(), m_fast_peers.end(), &peer);
  if (found == m_fast_peers.end()) return;
  key_req_str_dump(VM::format("[erase timeout or error peer from fast peer list]|peer=%1%|",
                              peer.to_log_string()));
  peer.set_fast_peer(false);
  m_fast_peers.erase(found);
}
