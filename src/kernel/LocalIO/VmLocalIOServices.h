#pragma once
// The calls the local interfaces make into neighbouring kernel modules that
// do not offer them yet: the local-interface statistics record, the
// system-resources record, the NAT type, the task-tracker's tracker list and
// the network-status monitor. Each forwards to the module where it can and
// otherwise behaves as "nothing known" (documented per function), so that the
// local interfaces work on their own. When a module gains the call, its body
// here becomes a one-line forward.

#include <cstddef>
#include <cstdint>

namespace localio {

// The reporter's "dt=localio" record (report_localio of the kernel reporter).
void report_localio(int32_t type, int32_t serial, int32_t value);
// The system-resources record ("dt=sys_res_used"), carrying `value` as its
// reporting mode.
void report_system_resources(uint16_t value);
// The NAT type found by NAT detection (0 until detected).
int32_t nat_type();
// One tracker entry of the task-tracker stub, 14 bytes on the wire.
struct tracker_entry {
  uint32_t ip = 0; // network order
  uint16_t retry = 0;
  uint16_t next_time = 0;
  int32_t state = 0; // 0 wait, 1 connect, 2 request, 3 response
};
// Fills up to `capacity` entries with the task's trackers; the count, or -1
// when there is no tracker client.
int32_t task_tracker_query(const uint8_t* hash20, tracker_entry* entries, size_t capacity);
// Hands the application's network type to the network-status monitor.
int32_t set_network_status(int32_t type);

} // namespace localio
