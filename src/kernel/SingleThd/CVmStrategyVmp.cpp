#include "kernel/SingleThd/CVmStrategyVmp.h"

#include <cstring>

#include "plugin/Dump/VmConfig.h"

namespace {

int32_t& need_rate_value() {
  static int32_t s_rate = config_get_int(1, 81920);
  return s_rate;
}

int32_t& sufficient_rate_value() {
  static int32_t s_rate = config_get_int(9, 102400);
  return s_rate;
}

} // namespace

int32_t CVmStrategyVmp::need_rate() { return need_rate_value(); }
int32_t CVmStrategyVmp::set_need_rate(int32_t rate) { return need_rate_value() = rate; }
int32_t CVmStrategyVmp::sufficient_rate() { return sufficient_rate_value(); }
int32_t CVmStrategyVmp::set_sufficient_rate(int32_t rate) { return sufficient_rate_value() = rate; }

bool CVmStrategyVmp::peer_info_less::operator()(const peer_info& a, const peer_info& b) const {
  uint8_t wa[peer_node::kWireSize];
  uint8_t wb[peer_node::kWireSize];
  a.to_wire(wa);
  b.to_wire(wb);
  return std::memcmp(wa, wb, sizeof(wa)) < 0;
}

CVmStrategyVmp::peer_set& CVmStrategyVmp::suppliers() {
  static peer_set s_suppliers;
  return s_suppliers;
}

CVmStrategyVmp::peer_set& CVmStrategyVmp::consumers() {
  static peer_set s_consumers;
  return s_consumers;
}
