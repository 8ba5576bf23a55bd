// Byte 0 picks the reply:
//   0 a media-server locator answer (JSON) read for one task; host names are
//     answered by a stand-in resolver (never the network); the result is
//     one of the three documented values
//   1 a statistics bootstrap reply as received
//   2 the same with a valid head made and scrambled first (length, command
//     897, version 3), so mutations reach the session values and the policy
//     text behind the check
//   3 the sampling policy text alone

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/common/VmNet.h"
#include "kernel/session/tracker_header.h"
#include "kernel/source/tuner_ms_table.h"
#include "kernel/source/tuner_reply.h"
#include "kernel/tracker/CBootstrapVisitor.h"
#include "kernel/tracker/CReportPolicy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool once = [] {
    resolver_set_lookup([](const std::string& host) {
      return std::vector<uint32_t>{host.size() % 2 == 0 ? 0x0100007Fu : 0x0200007Fu};
    });
    return true;
  }();
  (void)once;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] & 3) {
  case 0: {
    tuner_reply reply;
    reply.set_body(body);
    const int r = reply.parse(std::string(20, '\x5A'));
    if (r != tuner_reply::kOk && r != tuner_reply::kUnreadable && r != tuner_reply::kError) std::abort();
    tuner_ms_table::destroy();
    break;
  }
  case 1:
  case 2: {
    // One of its own each run: what a run leaves behind makes libFuzzer scan
    // the whole heap for leaks after it.
    CBootstrapVisitor visitor(std::string(20, '\x11'), "127.0.0.1", 9, 1);
    std::vector<uint8_t> m(body.begin(), body.end());
    if ((data[0] & 3) == 2) {
      if (m.size() < CBootstrapVisitor::kReplyHead || m.size() > CBootstrapVisitor::kReplyMax) return 0;
      const uint32_t n = static_cast<uint32_t>(m.size());
      m[4] = static_cast<uint8_t>(n >> 24);
      m[5] = static_cast<uint8_t>(n >> 16);
      m[6] = static_cast<uint8_t>(n >> 8);
      m[7] = static_cast<uint8_t>(n);
      m[8] = CBootstrapVisitor::kReplyCommand >> 8;
      m[9] = CBootstrapVisitor::kReplyCommand & 0xFF;
      m[10] = 0;
      m[11] = CBootstrapVisitor::kVersion;
      tracker_header_scramble(m.data(), static_cast<int>(m.size()), static_cast<int>(std::min<size_t>(m.size(), 255)));
    }
    visitor.OnReply(m.data(), m.size());
    break;
  }
  default:
    CReportPolicy::Instance().Load(body);
    CReportPolicy::Forget(); // the table only grows: each run starts empty
    break;
  }
  return 0;
}
