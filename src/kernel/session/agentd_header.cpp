/*
 * Binds the shared header routines to the agent's own table, row and continuous walk. A sender
 * fills the header and then scrambles the message in place; a receiver can peek the total length
 * while the message is still scrambled, then unscramble it. The table is copied once, on first
 * use.
 */
#include "kernel/session/agentd_header.h"

#include <mutex>

#include "kernel/session/vm_unified_header.h"

namespace {

using VM::scramble_tables::kRowSize;
using VM::scramble_tables::table_t;

// Every agent message is scrambled with this row.
constexpr int kAgentRow = 1;

std::once_flag s_table_built;
table_t s_table{};

} // namespace

void agentd_build_table() {
  std::call_once(s_table_built, [] { s_table = VM::scramble_tables::kAgentTable; });
}

// Go through this accessor: s_table itself is all zero until the build has run.
const table_t& agentd_table() {
  agentd_build_table();
  return s_table;
}

int agentd_header_fill(uint8_t* header, int covered, int padding, uint16_t command,
                       uint16_t sequence) {
  return vm_unified_header::fill(header, covered, padding, command, sequence);
}

int agentd_random_padding(uint8_t* destination) {
  return vm_unified_header::random_padding(destination);
}

int agentd_header_scramble(uint8_t* message, int length) {
  const table_t& table = agentd_table();
  // The length is checked before byte 3 is read so that a short buffer is
  // never read past its end.
  if (length < vm_unified_header::size() ||
      length < message[vm_unified_header::kCoveredLengthOffset]) {
    // A refused message is left unchanged.
    return 0;
  }
  uint8_t& scramble_byte = message[vm_unified_header::kScrambleByteOffset];
  // Sets the low nibble to the version and keeps the high one, which is replaced below by the row:
  // 1 << 4 gives 0x10.
  scramble_byte = static_cast<uint8_t>((scramble_byte & 0xF0) | vm_unified_header::kScrambleVersion);
  vm_unified_header::write_random_key(message);
  scramble_byte = static_cast<uint8_t>((scramble_byte & 0x0F) | (kAgentRow << 4));
  // Read while still plain: the check value and the XOR walk both need the real count, and the
  // next statement masks the byte with the first byte of the agent row.
  const int covered = message[vm_unified_header::kCoveredLengthOffset];
  agentd_header_check_value(message, covered);
  message[vm_unified_header::kCoveredLengthOffset] =
      static_cast<uint8_t>(covered ^ table[kAgentRow * kRowSize]);
  return agentd_header_xor(message, covered);
}

int agentd_header_unscramble(uint8_t* message, int length) {
  return vm_unified_header::unscramble(message, length, agentd_table(),
                                       vm_unified_header::walk_kind::continuous);
}

uint32_t agentd_header_get_length(const uint8_t* message) {
  return vm_unified_header::peek_total_length(message, agentd_table());
}

bool agentd_header_check_value(uint8_t* message, int n) {
  agentd_build_table();
  return vm_unified_header::check_value(message, n);
}

// Uses the same table and walk kind as agentd_header_unscramble; the two have to change together.
int agentd_header_xor(uint8_t* message, int covered) {
  return vm_unified_header::xor_walk(message, covered, agentd_table(),
                                     vm_unified_header::walk_kind::continuous);
}
