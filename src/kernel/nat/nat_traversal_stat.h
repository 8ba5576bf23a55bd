#pragma once
// The NAT traversal counters (attempts, successes, failures by NAT type) and
// their reports.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

class nat_traversal_stat {
public:
  // The counters, created on first use.
  static nat_traversal_stat& instance();
  // Sends the "dt=nat_traversal" records.
  void report(int32_t nat_type);
  // Sends the "dt=nat_trafail" record.
  void report_failure(int32_t nat_type);

private:
  nat_traversal_stat() = default;
};
