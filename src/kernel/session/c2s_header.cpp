/*
 * Scrambles, checks and unscrambles message headers by handing the work to vm_unified_header with
 * a table of its own and the restarting walk. Scrambling settles the key and row first, then the
 * check value, then masks the length byte and walks the covered part. The working table is filled
 * once on first use and only read afterwards.
 */
#include "kernel/session/c2s_header.h"

#include <cstdlib>
#include <mutex>

#include "kernel/session/vm_unified_header.h"

namespace {

using VM::scramble_tables::kRowSize;
using VM::scramble_tables::table_t;

std::once_flag s_c2s_header_table_built;
table_t s_c2s_header_table{};

} // namespace

void nat_detector_build_table() {
  std::call_once(s_c2s_header_table_built,
                 [] { s_c2s_header_table = VM::scramble_tables::kNatDetectorTable; });
}

const table_t& nat_detector_table() {
  nat_detector_build_table();
  return s_c2s_header_table;
}

int nat_detector_write_header(uint8_t* header, int covered, int padding, uint16_t command,
                              uint16_t sequence) {
  return vm_unified_header::fill(header, covered, padding, command, sequence);
}

int nat_detector_random_padding(uint8_t* destination) {
  return vm_unified_header::random_padding(destination);
}

bool nat_detector_check_value(uint8_t* message, int n) {
  return vm_unified_header::check_value(message, n);
}

int nat_detector_xor(uint8_t* message, int covered) {
  return vm_unified_header::xor_walk(message, covered, nat_detector_table(),
                                     vm_unified_header::walk_kind::restarting);
}

int nat_detector_scramble(uint8_t* message, int length) {
  if (length < vm_unified_header::size()) {
    return -1;
  }
  const table_t& table = nat_detector_table();
  uint8_t& scramble_byte = message[vm_unified_header::kScrambleByteOffset];
  scramble_byte = static_cast<uint8_t>((scramble_byte & 0xF0) | vm_unified_header::kScrambleVersion);
  vm_unified_header::write_random_key(message);
  // The row, 0 to 15, goes into the high nibble: row 5 sets that nibble to 5 and leaves the
  // version below it as it was.
  const int row = std::rand() & 0x0F;
  scramble_byte = static_cast<uint8_t>((scramble_byte & 0x0F) | (row << 4));
  const int covered = message[vm_unified_header::kCoveredLengthOffset];
  if (covered > length) {
    return 0;
  }
  // Called for the value it writes, so its answer is ignored; byte 3 must still hold the plain L
  // here.
  nat_detector_check_value(message, covered);
  // XOR with the first entry of the chosen row masks L. From here on only the local `covered`
  // gives the length.
  message[vm_unified_header::kCoveredLengthOffset] =
      static_cast<uint8_t>(covered ^ table[row * kRowSize]);
  return nat_detector_xor(message, covered);
}

int c2s_header_unscramble(uint8_t* message, int length) {
  if (length < vm_unified_header::size()) {
    return -1;
  }
  return vm_unified_header::unscramble(message, length, nat_detector_table(),
                                       vm_unified_header::walk_kind::restarting);
}

uint32_t c2s_header_get_length(const uint8_t* message) {
  return vm_unified_header::peek_total_length(message, nat_detector_table());
}
