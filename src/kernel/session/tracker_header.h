#pragma once
// Header routines of tracker packets and the statistics bootstrap request:
// the stored tracker packet table, a random row per message and the
// restarting walk. Stateless; any thread.

#include <cstdint>

// Scrambles the first L bytes of a message in place with a random row,
// writing L into byte 3 itself; returns L, or 0 when length is below 16 or
// L does not fit the buffer or a one-byte covered length (bytes 0-2 and
// 14-15 may already be written then).
int tracker_header_scramble(uint8_t* message, int length, int covered);
// Unscrambles in place; returns L, or 0 when the message is not acceptable.
int tracker_header_unscramble(uint8_t* message, int length);
// The total length from the first 8 bytes; the message is not changed.
// REQUIRES: message has 8 bytes.
uint32_t tracker_header_get_length(const uint8_t* message);
// As agentd_header_check_value.
bool tracker_header_check_value(uint8_t* message, int n);
// The restarting walk over the first L bytes; returns L.
int tracker_header_xor(uint8_t* message, int covered);
