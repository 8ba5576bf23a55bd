/*
 * Forwards the local interfaces' calls to the reporter, NAT, tracker and network-status modules,
 * converting data only for the tracker list.
 */
#include "kernel/LocalIO/VmLocalIOServices.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/session/CVmTrackerVisitorsProxy.h"
#include "kernel/tracker/VmReporter.h"

namespace localio {

// The leading :: is essential: without it the name would resolve to this function and recurse.
void report_localio(int32_t type, int32_t serial, int32_t value) {
  ::report_localio(type, serial, value);
}

void report_system_resources(uint16_t value) { ::report_system_resources(value); }

int32_t nat_type() { return CVmNatInterface::instance()->get_nat_info().get_nat_type(); }

int32_t task_tracker_query(const uint8_t* hash20, tracker_entry* entries, size_t capacity) {
  std::vector<tracker_common::tracker_status_record> records(capacity);
  // The explicit length of 20 keeps zero bytes inside the hash; hash20 must point to that many.
  const int n = ::task_tracker_query(std::string(reinterpret_cast<const char*>(hash20), 20), records.data(),
                                     static_cast<int>(capacity));
  // A result of -1 skips the loop, and a count above capacity cannot overrun entries.
  for (int i = 0; i < n && static_cast<size_t>(i) < capacity; ++i) {
    const auto& r = records[static_cast<size_t>(i)];
    tracker_entry e;
    // Raw byte copies keep the record's byte order; retry stays 0.
    std::memcpy(&e.ip, r.ip, sizeof(e.ip));
    std::memcpy(&e.next_time, r.remaining, sizeof(e.next_time));
    std::memcpy(&e.state, r.state, sizeof(e.state));
    entries[i] = e;
  }
  return n;
}

int32_t set_network_status(int32_t type) { return ::set_network_status(type); }

} // namespace localio
