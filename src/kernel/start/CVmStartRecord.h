#pragma once
// The start record: what the application hands to kernel_start(). A plain,
// fixed 112-byte layout that the application zero-fills and then fills in;
// the kernel reads it once during the call and does not keep it.

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CVmStartRecord {
  // The device's MAC address in the first 6 bytes; the last 2 stay zero.
  uint8_t mac[8];
  // The application's version text, NUL-terminated (at most 31 characters).
  char ui_version[32];
  // Platform code of the client (198 for the tablet application).
  uint32_t client_type;
  // The device's IPv4 address in network byte order.
  uint32_t local_ip;
  // The application's bundle name, NUL-terminated (at most 63 characters).
  char bundle_name[64];
};

static_assert(std::is_standard_layout_v<CVmStartRecord>);
static_assert(std::is_trivially_copyable_v<CVmStartRecord>);
static_assert(sizeof(CVmStartRecord) == 112);
static_assert(offsetof(CVmStartRecord, mac) == 0);
static_assert(offsetof(CVmStartRecord, ui_version) == 8);
static_assert(offsetof(CVmStartRecord, client_type) == 40);
static_assert(offsetof(CVmStartRecord, local_ip) == 44);
static_assert(offsetof(CVmStartRecord, bundle_name) == 48);
