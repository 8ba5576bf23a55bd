#pragma once
// Header routines of login-server messages (16-byte server header). The
// session's scrambling does not walk a table: one 4-byte key, made of the key
// table entry chosen by a random row and the message's random bytes 0-1,
// is XORed over every group of four bytes from offset 4 up to the covered
// length C (byte 3); the last C mod 4 bytes take its first byte. Byte 3
// itself is XORed with that first key byte. C is the total length modulo
// 256, so a 256-byte message covers nothing and is never accepted.
//
// These work on the caller's buffer only; random numbers come from the C
// library generator. Any thread.

#include <array>
#include <cstdint>

// The 4-byte key of a message: its row's table entry with bytes 0-1 mixed
// into the first two key bytes. REQUIRES: message has 3 bytes.
std::array<uint8_t, 4> lsv_header_key(const uint8_t* message);

// Scrambles a built request in place: scramble version 1, random bytes 0-1
// and row, check value over the first C bytes, then the key. Returns C, or 0
// when length is below 16 or below C (bytes 0-2 may then be written).
int lsv_header_scramble(uint8_t* message, int length);
// Unscrambles in place; returns C, or 0 when length is below 16, the
// scramble version is not 1, C exceeds length, C is 0 or below 16, or the
// check value differs. Bytes 0-2 and anything after C stay as received.
int lsv_header_unscramble(uint8_t* message, int length);
// The total length (bytes 4-7) of a received message, unscrambled from a
// copy; the message is not changed. REQUIRES: message has 8 bytes.
uint32_t lsv_header_get_length(const uint8_t* message);
