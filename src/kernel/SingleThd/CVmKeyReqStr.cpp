#include "kernel/SingleThd/CVmKeyReqStr.h"

#include <algorithm>

#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "kernel/common/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kDump = 7;

// The peer's last sub-piece time: smaller is faster.
uint64_t speed_figure(IVmPeer* peer) {
  peer_kernel_info status;
  peer->get_status(status);
  return static_cast<uint64_t>(status.last_subpiece_time);
}

bool eligible(IVmPeer* peer) {
  peer_kernel_info status;
  peer->get_status(status);
  return status.peer_unchoked_us;
}

} // namespace

int32_t CVmKeyReqStr::set_key_request(uint32_t index, uint32_t value,
                                      const std::list<std::shared_ptr<IVmPeer>>& candidates) {
  if (m_slide > strategy::item_once(56, 24)) return 0;
  if (static_cast<int64_t>(index) == m_slide) {
    m_key_index = index;
    m_key_value = value;
    rebuild(candidates);
  }
  return 0;
}

int32_t CVmKeyReqStr::set_slide(int32_t value) {
  m_slide = value;
  if (m_key_index != kNoKey && static_cast<int64_t>(m_key_index) != value) m_key_index = kNoKey;
  return 0;
}

void CVmKeyReqStr::rebuild(const std::list<std::shared_ptr<IVmPeer>>& candidates) {
  if (m_rebuild_timer.elapsed() < static_cast<double>(strategy::item_once(57, 3000))) return;
  m_rebuild_timer.restart();
  m_peers.clear();
  const size_t passes = std::min(kMaxPasses, candidates.size());
  for (size_t pass = 0; pass < passes; ++pass) {
    IVmPeer* best = nullptr;
    uint64_t best_figure = 0;
    for (const auto& candidate : candidates) {
      IVmPeer* peer = candidate.get();
      if (!eligible(peer) || std::find(m_peers.begin(), m_peers.end(), peer) != m_peers.end()) continue;
      const uint64_t figure = speed_figure(peer);
      if (best == nullptr || figure < best_figure) {
        best = peer;
        best_figure = figure;
      }
    }
    if (best == nullptr) break;
    m_peers.push_back(best);
  }
}

bool CVmKeyReqStr::is_fast_enough(IVmPeer* peer) {
  const uint64_t figure = speed_figure(peer);
  return std::none_of(m_peers.begin(), m_peers.end(), [figure](IVmPeer* p) { return speed_figure(p) < figure; });
}

int32_t CVmKeyReqStr::update_fast_peer(IVmPeer* peer) {
  if (dump_enabled(kDump)) dump_write(kDump, VM::format("[update fast peer start]|peer=%1%|", peer->to_log_string()));
  if (m_peers.size() > 2) {
    auto slowest = m_peers.begin();
    uint64_t slowest_figure = speed_figure(*slowest);
    for (auto it = std::next(m_peers.begin()); it != m_peers.end(); ++it) {
      const uint64_t figure = speed_figure(*it);
      if (figure > slowest_figure) {
        slowest = it;
        slowest_figure = figure;
      }
    }
    const uint64_t figure = speed_figure(peer);
    if (slowest_figure >= figure) {
      if (dump_enabled(kDump)) {
        dump_write(kDump, VM::format("[update fast peer][update peer]|old_peer=%1%|old_time=%2%|new_peer=%3%|"
                                     "new_time=%4%|",
                                     (*slowest)->to_log_string(), slowest_figure, peer->to_log_string(), figure));
      }
      (*slowest)->set_fast_peer(false);
      m_peers.erase(slowest);
      peer->set_fast_peer(true);
      m_peers.push_back(peer);
    } else if (dump_enabled(kDump)) {
      dump_write(kDump, "[update fast peer start][no update]");
    }
    return 0;
  }
  if (dump_enabled(kDump)) dump_write(kDump, "[update fast peer][insert peer]");
  peer->set_fast_peer(true);
  m_peers.push_back(peer);
  return 0;
}

void CVmKeyReqStr::erase_fast_peer(IVmPeer* peer) {
  auto it = std::find(m_peers.begin(), m_peers.end(), peer);
  if (it == m_peers.end()) return;
  if (dump_enabled(kDump)) {
    dump_write(kDump, VM::format("[erase timeout or error peer from fast peer list]|peer=%1%|", peer->to_log_string()));
  }
  peer->set_fast_peer(false);
  m_peers.erase(it);
}
