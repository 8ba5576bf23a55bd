/*
 * Builds, checks and scrambles the header and covered part of a message in the caller's buffer. A
 * sender fills the header, sets the key and row, computes the check value while byte 3 is still
 * plain, then masks byte 3 and walks. A receiver undoes this in reverse: byte 3, walk, check
 * value. Both directions share one XOR walk, which is its own inverse because it starts at byte 4
 * and leaves the key and row in bytes 0-2 readable.
 */
#include "kernel/session/vm_unified_header.h"

#include <cstdlib>
#include <cstring>

namespace {

using VM::scramble_tables::kRowSize;
using VM::scramble_tables::kTableSize;
using VM::scramble_tables::table_t;

constexpr int kWordSize = 4;
// The restarting walk never uses the table's last word for a word step.
constexpr int kRestartingWordLimit = kTableSize - kWordSize;

// The high nibble gives 0 to 15, so a row starts at table offset 120 at the latest.
int row_of(const uint8_t* message) { return message[vm_unified_header::kScrambleByteOffset] >> 4; }

// The key K = b0 b1 b0 b1 combined with table word j, XORed into m[i..i+3].
void word_step(uint8_t* message, int i, const table_t& table, int j) {
  const uint8_t k0 = message[0];
  const uint8_t k1 = message[1];
  message[i] ^= k0 ^ table[j];
  message[i + 1] ^= k1 ^ table[j + 1];
  message[i + 2] ^= k0 ^ table[j + 2];
  message[i + 3] ^= k1 ^ table[j + 3];
}

// The key is left out here: bytes after the last whole word are masked by the table alone.
void tail_step(uint8_t* message, int i, const table_t& table, int j) { message[i] ^= table[j]; }

int walk_continuous(uint8_t* message, int covered, const table_t& table) {
  const int length = covered & 0xFF;
  int i = kWordSize;
  int j = row_of(message) * kRowSize;
  // Goes negative for lengths below 4, which skips both loops.
  int n = length - kWordSize;
  while (n >= kWordSize) {
    if (j == kTableSize) {
      j = 0;
    }
    word_step(message, i, table, j);
    i += kWordSize;
    j += kWordSize;
    n -= kWordSize;
  }
  while (n > 0) {
    // The tail carries on where the words stopped: row 15 with 17 bytes uses 120, 124 and 0 for
    // the words, then 4 for byte 16.
    if (j == kTableSize) {
      j = 0;
    }
    tail_step(message, i, table, j);
    ++i;
    ++j;
    --n;
  }
  return length;
}

int walk_restarting(uint8_t* message, int covered, const table_t& table) {
  const int row_start = row_of(message) * kRowSize;
  const int words_end = covered & ~(kWordSize - 1);
  int i = kWordSize;
  int j = row_start;
  while (i < words_end) {
    while (j < kRestartingWordLimit && i < words_end) {
      word_step(message, i, table, j);
      i += kWordSize;
      j += kWordSize;
    }
    // In row 15 the first word uses 120, then 124 hits the limit and the second word starts at 0.
    if (j >= kRestartingWordLimit) {
      j = 0;
    }
  }
  if (words_end < covered) {
    // The tail offset is computed afresh, not continued: row 1 with 38 bytes ends its words at 40
    // but starts the tail at 8 + 36 = 44. A start past the table, such as 120 + 16 = 136, skips
    // the inner loop once and begins at 0.
    j = row_start + words_end;
    while (i < covered) {
      while (j < kTableSize && i < covered) {
        tail_step(message, i, table, j);
        ++i;
        ++j;
      }
      j = 0;
    }
  }
  return covered;
}

} // namespace

int vm_unified_header::fill(uint8_t* header, int covered, int padding, uint16_t command,
                            uint16_t sequence) {
  header[0] = 0;
  header[1] = 0;
  header[2] = 0;
  header[kCoveredLengthOffset] = static_cast<uint8_t>(covered);
  write_u32(header + kTotalLengthOffset, static_cast<uint32_t>(covered + padding));
  write_u16(header + kCommandOffset, command);
  write_u16(header + kVersionOffset, 1);
  write_u16(header + kSequenceOffset, sequence);
  write_u16(header + kCheckValueOffset, 0);
  return 0;
}

int vm_unified_header::random_padding(uint8_t* destination) {
  const int count = std::rand() % (kMaxPadding + 1);
  for (int k = 0; k < count; ++k) {
    destination[k] = static_cast<uint8_t>(std::rand() & 0xFF);
  }
  return count;
}

uint16_t vm_unified_header::compute_check_value(const uint8_t* message, int n) {
  // Pairs are taken as little-endian words: summing in memory order and
  // storing the result the same way gives the same bytes on any host.
  uint32_t sum = 0;
  int k = 0;
  for (; k + 1 < n; k += 2) {
    if (k == kCheckValueOffset) {
      continue;
    }
    sum += static_cast<uint32_t>(message[k]) | (static_cast<uint32_t>(message[k + 1]) << 8);
  }
  if (k < n) {
    sum += message[k];
  }
  // The second fold takes in the carry of the first: 0x1FFFF gives 0x10000, then 1.
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

bool vm_unified_header::check_value(uint8_t* message, int n) {
  if (n < size()) {
    return false;
  }
  // The old bytes are kept because the new value overwrites them even on a mismatch. That lets
  // senders use this same call to store the value, ignoring the result.
  const uint8_t kept_low = message[kCheckValueOffset];
  const uint8_t kept_high = message[kCheckValueOffset + 1];
  const uint16_t value = compute_check_value(message, n);
  message[kCheckValueOffset] = static_cast<uint8_t>(value & 0xFF);
  message[kCheckValueOffset + 1] = static_cast<uint8_t>(value >> 8);
  return message[kCheckValueOffset] == kept_low && message[kCheckValueOffset + 1] == kept_high;
}

int vm_unified_header::xor_walk(uint8_t* message, int covered, const table_t& table,
                                walk_kind walk) {
  return walk == walk_kind::continuous ? walk_continuous(message, covered, table)
                                       : walk_restarting(message, covered, table);
}

int vm_unified_header::unscramble(uint8_t* message, int length, const table_t& table,
                                  walk_kind walk) {
  if (length < size() || (message[kScrambleByteOffset] & 0x0F) != kScrambleVersion) {
    return 0;
  }
  // Must come before the walk, which needs the plain length. From here on a refused message has
  // already been altered.
  message[kCoveredLengthOffset] ^= table[row_of(message) * kRowSize];
  const int covered = message[kCoveredLengthOffset];
  if (covered > length) {
    return 0;
  }
  if (xor_walk(message, covered, table, walk) == 0) {
    return 0;
  }
  if (covered < size() || !check_value(message, covered)) {
    return 0;
  }
  return covered;
}

// Call this only while bytes 4-7 are still scrambled; on a plain message the step would mask the
// copy and give a wrong length.
uint32_t vm_unified_header::peek_total_length(const uint8_t* message, const table_t& table) {
  uint8_t copy[8];
  std::memcpy(copy, message, sizeof copy);
  // One word step at the row's first offset; both walks agree on it.
  walk_restarting(copy, static_cast<int>(sizeof copy), table);
  return read_u32(copy + kTotalLengthOffset);
}

uint16_t vm_unified_header::read_u16(const uint8_t* at) {
  return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

uint32_t vm_unified_header::read_u32(const uint8_t* at) {
  // The casts come before the shifts because a promoted byte of 0x80 or more would not fit a
  // signed int when shifted by 24.
  return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
         (static_cast<uint32_t>(at[2]) << 8) | at[3];
}

void vm_unified_header::write_u16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void vm_unified_header::write_u32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Has to run before the walk, since each word step mixes these two bytes in and the receiver reads
// them back from the message.
void vm_unified_header::write_random_key(uint8_t* message) {
  const int key = std::rand() & 0xFFFF;
  message[0] = static_cast<uint8_t>(key & 0xFF);
  message[1] = static_cast<uint8_t>(key >> 8);
}
