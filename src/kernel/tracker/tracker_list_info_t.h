#pragma once
// The tracker servers named by the location servers: up to 15 groups of up
// to 15 addresses. Held by the tracker-list locator and copied by the tracker
// clients. Addresses and ports in host byte order.

#include <array>
#include <cstdint>

constexpr int kTrackerListMax = 15;

struct tracker_entry_t {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const tracker_entry_t&) const = default;
};

// One group of the reply. The three tags are kept and saved, never interpreted.
struct tracker_list_t {
  uint8_t tag0 = 0;
  uint8_t tag1 = 0;
  uint8_t tag2 = 0;
  uint8_t count = 0; // valid entries
  std::array<tracker_entry_t, kTrackerListMax> entries{};
  bool operator==(const tracker_list_t&) const = default;
};

struct tracker_list_info_t {
  int32_t version = 0; // the locator's list version when taken in; 0 for none
  int32_t count = 0;   // groups, 0 to 15
  std::array<tracker_list_t, kTrackerListMax> lists{}; // slot i holds group number i + 1
  bool operator==(const tracker_list_info_t&) const = default;
};
