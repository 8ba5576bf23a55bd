#pragma once
// Fills a kernel start record from this machine.

#include <string>

#include "kernel/start/CVmStartRecord.h"

// The platform code vmkerneld passes: the tablet application's.
inline constexpr uint32_t kHostClientType = 198;

// Zero-fills the record, then sets the MAC and IPv4 address of the first
// interface that is up, not a loopback and has an IPv4 address (both stay zero
// when there is none), the version and bundle texts (cut to fit, always
// NUL-terminated) and the client type.
void fill_host_record(CVmStartRecord& record, const std::string& version,
                      const std::string& bundle_name);

// Applies the "device_mac" setting to the record: empty keeps the interface's
// MAC; "home" puts in one drawn from `home` (a locally administered unicast
// address, the same for the same path); 12 hex digits put in that address.
// Several kernels on one machine share its interface's MAC, and the MAC is
// what tells their peer ids apart as it does on distinct devices. False, the
// record unchanged, for any other value.
bool apply_device_mac(CVmStartRecord& record, const std::string& setting, const std::string& home);
