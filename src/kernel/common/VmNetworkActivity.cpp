#include "kernel/common/VmNetworkActivity.h"

namespace VM {

activity_stopwatch& network_activity_timer() {
  static activity_stopwatch stopwatch;
  return stopwatch;
}

activity_stopwatch& socket_activity_timer() {
  static activity_stopwatch stopwatch;
  return stopwatch;
}

} // namespace VM
