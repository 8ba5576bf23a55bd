#include "kernel/session/tracker_header.h"

#include <cstdlib>

#include "kernel/session/VmScrambleTables.h"
#include "kernel/session/vm_unified_header.h"

namespace {

using VM::scramble_tables::kRowSize;
using VM::scramble_tables::kTrackerPacketTable;

constexpr int kMaxCovered = 0xFF;

} // namespace

int tracker_header_scramble(uint8_t* message, int length, int covered) {
  if (length < vm_unified_header::size()) {
    return 0;
  }
  vm_unified_header::write_random_key(message);
  const int row = std::rand() & 0x0F;
  uint8_t& scramble_byte = message[vm_unified_header::kScrambleByteOffset];
  scramble_byte = static_cast<uint8_t>((scramble_byte & 0x0F) | (row << 4));
  // A key equal to the row's first two bytes would cancel them out of every
  // word; draw once more (the new key is not compared again).
  if (message[0] == kTrackerPacketTable[row * kRowSize] &&
      message[1] == kTrackerPacketTable[row * kRowSize + 1]) {
    vm_unified_header::write_random_key(message);
  }
  scramble_byte = static_cast<uint8_t>((scramble_byte & 0xF0) | vm_unified_header::kScrambleVersion);
  message[vm_unified_header::kCoveredLengthOffset] = static_cast<uint8_t>(covered);
  // The covered length is checked whole, and before anything reads the
  // covered part: one beyond the buffer would be read past its end, and one
  // above 255 cannot be told to the receiver.
  if (covered > length || covered > kMaxCovered || covered < 0) {
    return 0;
  }
  tracker_header_check_value(message, covered);
  message[vm_unified_header::kCoveredLengthOffset] =
      static_cast<uint8_t>(covered ^ kTrackerPacketTable[row * kRowSize]);
  return tracker_header_xor(message, covered);
}

int tracker_header_unscramble(uint8_t* message, int length) {
  return vm_unified_header::unscramble(message, length, kTrackerPacketTable,
                                       vm_unified_header::walk_kind::restarting);
}

uint32_t tracker_header_get_length(const uint8_t* message) {
  return vm_unified_header::peek_total_length(message, kTrackerPacketTable);
}

bool tracker_header_check_value(uint8_t* message, int n) {
  return vm_unified_header::check_value(message, n);
}

int tracker_header_xor(uint8_t* message, int covered) {
  return vm_unified_header::xor_walk(message, covered, kTrackerPacketTable,
                                     vm_unified_header::walk_kind::restarting);
}
