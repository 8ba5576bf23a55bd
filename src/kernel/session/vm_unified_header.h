#pragma once
// The 16-byte header that starts every message to and from the session
// servers, trackers, the tracker-list locator and the statistics bootstrap
// server, with the pieces its scrambling is built from.
//
// Layout (multi-byte fields big-endian):
//   0  2  random key       written by the scrambling step
//   2  1  scramble byte    low nibble: version (1 = scrambled); high: table row
//   3  1  covered length L bytes covered by check value and scrambling;
//                          XORed with the row's first table byte on the wire
//   4  4  total length     L plus the padding that follows the covered part
//   8  2  command
//  10  2  version          message format version
//  12  2  sequence
//  14  2  check value      Internet checksum over the first L bytes
// The body follows at 16; after the covered part come 0 to 7 random padding
// bytes that are neither checked nor scrambled.
//
// Everything here works on the caller's buffer only and keeps no state; the
// per-table routines (agentd_header.h, tracker_header.h, c2s_header.h) pick
// the table and the walk. Random numbers come from the C library generator.

#include <cstdint>

#include "kernel/session/VmScrambleTables.h"

struct vm_unified_header {
  static constexpr int size() { return 16; }

  static constexpr int kRandomKeyOffset = 0;
  static constexpr int kScrambleByteOffset = 2;
  static constexpr int kCoveredLengthOffset = 3;
  static constexpr int kTotalLengthOffset = 4;
  static constexpr int kCommandOffset = 8;
  static constexpr int kVersionOffset = 10;
  static constexpr int kSequenceOffset = 12;
  static constexpr int kCheckValueOffset = 14;
  // Low nibble of the scramble byte on a scrambled message.
  static constexpr uint8_t kScrambleVersion = 1;
  // Padding after the covered part is 0 to kMaxPadding bytes.
  static constexpr int kMaxPadding = 7;

  // How a walk moves through the table (see the .cpp for both in full).
  enum class walk_kind {
    continuous, // table offset runs on from the words into the tail, wraps at 128
    restarting, // words wrap at 124; the tail restarts at 8r + (L rounded down to 4)
  };

  // Writes a plain header: bytes 0-2 zero, byte 3 `covered`, total length
  // covered + padding, command, version 1, sequence, check value zero.
  // REQUIRES: header has 16 bytes. Returns 0.
  static int fill(uint8_t* header, int covered, int padding, uint16_t command, uint16_t sequence);

  // Draws a from the C library generator and writes a mod 8 random bytes to
  // destination; returns that count. REQUIRES: destination has 7 bytes.
  static int random_padding(uint8_t* destination);

  // The check value over the first n bytes with bytes 14-15 taken as zero:
  // byte pairs summed in memory order, so the result's low byte goes to byte
  // 14 and its high byte to 15 on any host. REQUIRES: n >= 16.
  static uint16_t compute_check_value(const uint8_t* message, int n);

  // Computes the check value over n bytes into bytes 14-15 and returns whether
  // it equals what was there. n below 16 gives false and writes nothing.
  static bool check_value(uint8_t* message, int n);

  // XORs bytes 4 to L-1 with the random key and the row named by byte 2.
  // continuous: L is taken modulo 256 and the result is L mod 256;
  // restarting: the result is L. REQUIRES: message has L bytes.
  static int xor_walk(uint8_t* message, int covered, const VM::scramble_tables::table_t& table,
                      walk_kind walk);

  // Unscrambles in place: requires length >= 16 and scramble version 1 (else
  // 0, message unchanged); restores byte 3, walks the covered part and checks
  // the check value. Returns L, or 0 when the covered length exceeds length,
  // is below 16, or the check value differs. Bytes 0-2 and padding stay.
  static int unscramble(uint8_t* message, int length, const VM::scramble_tables::table_t& table,
                        walk_kind walk);

  // The total length of a scrambled message, read from an unscrambled copy of
  // its first 8 bytes; the message is not changed and its scramble version is
  // not checked. REQUIRES: message has 8 bytes.
  static uint32_t peek_total_length(const uint8_t* message,
                                    const VM::scramble_tables::table_t& table);

  // Big-endian field access for encoders, decoders and tests.
  static uint16_t read_u16(const uint8_t* at);
  static uint32_t read_u32(const uint8_t* at);
  static void write_u16(uint8_t* at, uint16_t value);
  static void write_u32(uint8_t* at, uint32_t value);

  // Writes a random 16-bit number (C library generator) into bytes 0-1, low
  // byte first.
  static void write_random_key(uint8_t* message);
};
