#pragma once
// Header routines of agent-server messages: the agent table (built once per
// process on first use), row 1 for every message and the continuous walk.
// Callers: the agent-server client's encoders and its task manager's
// scramble, unscramble and length operations, all on that client's thread.
// The table is built thread-safely, so any thread may make the first call.

#include <cstdint>

#include "kernel/session/VmScrambleTables.h"

// Builds the agent working table from its constants; later calls do nothing.
void agentd_build_table();
// The working table (built on first use).
const VM::scramble_tables::table_t& agentd_table();

// Plain header: bytes 0-2 zero, byte 3 L, total L + p, command, version 1,
// sequence, check value zero. REQUIRES: header has 16 bytes. Returns 0.
int agentd_header_fill(uint8_t* header, int covered, int padding, uint16_t command,
                       uint16_t sequence);
// Writes a mod 8 random bytes (a drawn from the C library generator) and
// returns that count. REQUIRES: destination has room for 7 bytes.
int agentd_random_padding(uint8_t* destination);

// Scrambles a filled message (byte 3 holds L) in place with row 1; returns L,
// or 0 when length is below 16 or below L (bytes 0-2 and 14-15 may already be
// written then).
int agentd_header_scramble(uint8_t* message, int length);
// Unscrambles in place; returns L, or 0 when the message is not acceptable.
int agentd_header_unscramble(uint8_t* message, int length);
// The total length from the first 8 bytes; the message is not changed.
// REQUIRES: message has 8 bytes.
uint32_t agentd_header_get_length(const uint8_t* message);
// Computes the check value over n bytes into bytes 14-15; true when it equals
// the value that was there. n below 16: false, nothing written.
bool agentd_header_check_value(uint8_t* message, int n);
// The continuous walk over the first L bytes (L taken modulo 256); returns
// L mod 256.
int agentd_header_xor(uint8_t* message, int covered);
