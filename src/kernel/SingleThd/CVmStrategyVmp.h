#pragma once
// CVmStrategyVmp: the peer strategy of on-demand tasks (every task type but
// live). This object holds its stopwatches and counters and the values every
// on-demand task shares: the need rate and the sufficient rate (process-wide
// download-rate targets; the last task whose play rate or status changed
// sets them for all) and the supplier and consumer lists of good peers.
// Its decisions (admission, download choice, peer review, media servers, new
// links) are still the interface defaults.
//
// Threads: kernel thread-pool thread only, including the shared values.

#include <cstdint>
#include <set>

#include "kernel/Protocol/peer_node.h"
#include "kernel/SingleThd/IStrategy.h"
#include "kernel/common/VmTimer.h"

class CVmStrategyVmp : public IStrategy {
public:
  CVmStrategyVmp() = default;

  // Configuration item 1 "dld_need_more_rate" (81920) at first use.
  static int32_t need_rate();
  static int32_t set_need_rate(int32_t rate);
  // Configuration item 9 "dld_sufficient_vmp_download_speed" (102400).
  static int32_t sufficient_rate();
  static int32_t set_sufficient_rate(int32_t rate);

  // Good peers, ordered by their wire entry bytes.
  struct peer_info_less {
    bool operator()(const peer_info& a, const peer_info& b) const;
  };
  using peer_set = std::set<peer_info, peer_info_less>;
  static peer_set& suppliers();
  static peer_set& consumers();

private:
  VM::timer m_review_timer;
  VM::timer m_media_server_timer;
  int32_t m_super_node_count = 0;
  int32_t m_cached_maximum = 0;
  VM::timer m_maximum_timer;
};
