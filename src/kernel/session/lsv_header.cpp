/*
 * Scrambles and unscrambles login-server messages in place with a 4-byte key that both directions
 * derive from bytes 0-2. Those bytes travel unscrambled, so a receiver can rebuild the key from
 * the message alone. The covered length in byte 3 bounds both the XOR and the check value.
 */
#include "kernel/session/lsv_header.h"

#include <cstdlib>

#include "kernel/session/VmLoginKeyTable.h"
#include "kernel/session/vm_unified_header.h"

namespace {

constexpr int kGroup = 4;
constexpr int kFirstCovered = 4;
constexpr uint8_t kVersionMask = 0x0F;

// XORs bytes 4 to covered-1 with the key: whole groups byte for byte, the
// remainder with the key's first byte.
void xor_covered(uint8_t* message, int covered, const std::array<uint8_t, 4>& key) {
  if (covered <= kFirstCovered) return;
  const int span = covered - kFirstCovered;
  const int groups = span / kGroup;
  int i = kFirstCovered;
  for (int g = 0; g < groups; ++g) {
    for (int j = 0; j < kGroup; ++j) message[i + j] ^= key[j];
    i += kGroup;
  }
  // With covered 22 the span is 18: four groups take bytes 4-19, and bytes 20 and 21 both take
  // key[0].
  for (int rest = span % kGroup; rest > 0; --rest) message[i++] ^= key[0];
}

} // namespace

std::array<uint8_t, 4> lsv_header_key(const uint8_t* message) {
  const int row = message[vm_unified_header::kScrambleByteOffset] >> 4;
  const auto& entry = VM::scramble_tables::kLoginKeyTable[row];
  return {static_cast<uint8_t>(entry[0] ^ message[0]), static_cast<uint8_t>(entry[1] ^ message[1]), entry[2],
          entry[3]};
}

int lsv_header_scramble(uint8_t* message, int length) {
  const int covered = message == nullptr ? 0 : message[vm_unified_header::kCoveredLengthOffset];
  if (message == nullptr || length < covered || length < vm_unified_header::size()) return 0;
  uint8_t& scramble_byte = message[vm_unified_header::kScrambleByteOffset];
  scramble_byte = static_cast<uint8_t>((scramble_byte & 0xF0) | vm_unified_header::kScrambleVersion);
  vm_unified_header::write_random_key(message);
  // The row sits in the high four bits beside the version: row 5 with version 1 gives 0x51, which
  // lsv_header_key shifts back to 5.
  scramble_byte = static_cast<uint8_t>(((std::rand() & 0x0F) << 4) | (scramble_byte & kVersionMask));
  // Computed while byte 3 and the body are still plain, because unscrambling restores both before
  // it checks. Bytes 0-2 must be final by now, since the key comes from them.
  vm_unified_header::check_value(message, covered);
  const auto key = lsv_header_key(message);
  xor_covered(message, covered, key);
  message[vm_unified_header::kCoveredLengthOffset] ^= key[0];
  return covered;
}

int lsv_header_unscramble(uint8_t* message, int length) {
  if (message == nullptr || length < vm_unified_header::size()) return 0;
  if ((message[vm_unified_header::kScrambleByteOffset] & kVersionMask) != vm_unified_header::kScrambleVersion)
    return 0;
  const auto key = lsv_header_key(message);
  const int covered = message[vm_unified_header::kCoveredLengthOffset] ^ key[0];
  message[vm_unified_header::kCoveredLengthOffset] = static_cast<uint8_t>(covered);
  // Must precede xor_covered, which takes covered as its only bound: a 40-byte message claiming
  // 200 would be written past its end.
  if (covered > length) return 0;
  xor_covered(message, covered, key);
  // check_value refuses covered lengths below 16 without writing anything.
  if (covered == 0 || !vm_unified_header::check_value(message, covered)) return 0;
  return covered;
}

uint32_t lsv_header_get_length(const uint8_t* message) {
  const auto key = lsv_header_key(message);
  uint8_t total[4];
  // The total length is the first group after byte 3, so its byte j pairs with key[j].
  for (int j = 0; j < kGroup; ++j) total[j] = message[vm_unified_header::kTotalLengthOffset + j] ^ key[j];
  return vm_unified_header::read_u32(total);
}
