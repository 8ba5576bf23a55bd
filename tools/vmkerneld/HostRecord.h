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
