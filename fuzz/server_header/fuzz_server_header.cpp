// First byte picks the routine family; the rest is a received message.
// Unscrambling must stay inside the buffer and answer at most its length; a
// message scrambled by the same family must unscramble to what it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/session/agentd_header.h"
#include "kernel/session/c2s_header.h"
#include "kernel/session/tracker_header.h"
#include "kernel/session/vm_unified_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 512) return 0;
  const int family = data[0] % 3;
  std::vector<uint8_t> m(data + 1, data + size);
  const int len = static_cast<int>(m.size());
  // Received bytes.
  if (len >= 8) {
    (void)(family == 0 ? agentd_header_get_length(m.data())
                       : family == 1 ? tracker_header_get_length(m.data()) : c2s_header_get_length(m.data()));
  }
  std::vector<uint8_t> received = m;
  const int got = family == 0   ? agentd_header_unscramble(received.data(), len)
                  : family == 1 ? tracker_header_unscramble(received.data(), len)
                                : c2s_header_unscramble(received.data(), len);
  if (got > len) std::abort();

  // Round trip: the input as a body behind a filled header.
  if (len < 16 || len > 255) return 0;
  std::vector<uint8_t> plain = m;
  vm_unified_header::fill(plain.data(), len, 0, 0x0101, 0x0202);
  std::vector<uint8_t> wire = plain;
  const int scrambled = family == 0   ? agentd_header_scramble(wire.data(), len)
                        : family == 1 ? tracker_header_scramble(wire.data(), len, len)
                                      : nat_detector_scramble(wire.data(), len);
  if (scrambled != len) std::abort();
  const int restored = family == 0   ? agentd_header_unscramble(wire.data(), len)
                       : family == 1 ? tracker_header_unscramble(wire.data(), len)
                                     : c2s_header_unscramble(wire.data(), len);
  if (restored != len) std::abort();
  if (std::memcmp(wire.data() + 16, plain.data() + 16, static_cast<size_t>(len - 16)) != 0) std::abort();
  return 0;
}
