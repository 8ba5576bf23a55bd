#include "kernel/SingleThd/CVmMgmtContext.h"

#include "kernel/SingleThd/IStrategy.h"

namespace {
constexpr uint32_t kUrgentSpan = 10;
}

int32_t CVmMgmtContext::add_key_request(uint32_t index, uint32_t value, IStrategy* request_strategy) {
  return request_strategy->add_key_request(index, value, this);
}

void CVmMgmtContext::set_read_fail_range(uint64_t first, uint64_t last) {
  m_read_fail_begin = first;
  m_read_fail_end = last;
  m_read_success = false;
}

bool CVmMgmtContext::is_fast_enough(IVmPeer* peer, IStrategy* request_strategy) {
  return request_strategy->is_fast_enough(peer);
}

void CVmMgmtContext::clear_fast_peers(IStrategy* request_strategy) { request_strategy->clear_fast_peers(); }

void CVmMgmtContext::update_fast_peer(IVmPeer* peer, IStrategy* request_strategy) {
  request_strategy->update_fast_peer(peer);
}

void CVmMgmtContext::erase_fast_peer(IVmPeer* peer, IStrategy* request_strategy) {
  request_strategy->erase_fast_peer(peer);
}

bool CVmMgmtContext::is_urgent_piece(uint32_t index) {
  const uint64_t i = index;
  return (i >= m_playing_idx && i < static_cast<uint64_t>(m_playing_idx) + kUrgentSpan) || in_read_fail_range(i);
}
