#pragma once
// Header routines of NAT detection server messages: a table of their own
// (built once per process on first use), a random row per message and the
// restarting walk. The unscramble and length routines are also used by the
// shared UDP port's receive path to recognise detection answers, so they are
// safe to call from any thread.

#include <cstdint>

#include "kernel/session/VmScrambleTables.h"

// Builds the detector working table from its constants; later calls do nothing.
void nat_detector_build_table();
// The working table (built on first use).
const VM::scramble_tables::table_t& nat_detector_table();

// As agentd_header_fill, agentd_random_padding and agentd_header_check_value.
int nat_detector_write_header(uint8_t* header, int covered, int padding, uint16_t command,
                              uint16_t sequence);
int nat_detector_random_padding(uint8_t* destination);
bool nat_detector_check_value(uint8_t* message, int n);
// The restarting walk with the detector table; returns L.
int nat_detector_xor(uint8_t* message, int covered);

// Scrambles a filled message (byte 3 holds L) in place with a random row;
// returns L, 0 when L exceeds length (bytes 0-2 already written), -1 when
// length is below 16 (nothing changed).
int nat_detector_scramble(uint8_t* message, int length);
// Unscrambles in place; returns L, 0 when the message is not acceptable, -1
// when length is below 16.
int c2s_header_unscramble(uint8_t* message, int length);
// The total length read from the first 8 bytes of a received message, which
// is not changed. REQUIRES: message has 8 bytes.
uint32_t c2s_header_get_length(const uint8_t* message);
