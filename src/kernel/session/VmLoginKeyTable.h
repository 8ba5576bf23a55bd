#pragma once
// The login-server session's key table: 16 entries of 4 bytes; the scramble
// byte's high nibble of a message picks its entry. Entry bytes are used in
// the order stored here.
//
// The kernel and the local stand-in login server must use the same bytes:
// this header is the one definition. Changing a byte breaks every exchange
// with a server built against the old table; the unit tests pin it.
//
// The bytes were produced once as the first 64 bytes of the concatenated
// SHA-256 digests of "velmorin scramble table login key 0" and "... 1";
// they are kept here as literals.

#include <array>
#include <cstdint>

namespace VM::scramble_tables {

inline constexpr int kLoginKeyEntries = 16;
inline constexpr int kLoginKeySize = 4;

using login_key_table_t = std::array<std::array<uint8_t, kLoginKeySize>, kLoginKeyEntries>;

inline constexpr login_key_table_t kLoginKeyTable = {{
    {0x4E, 0x57, 0x5D, 0xE3},
    {0x8F, 0xC1, 0x00, 0x06},
    {0x30, 0x68, 0x7A, 0xB9},
    {0xB3, 0x6B, 0xC7, 0x2A},
    {0x9F, 0xAE, 0x7C, 0x8C},
    {0x0F, 0x98, 0xA1, 0x2E},
    {0x85, 0x07, 0x2B, 0xB9},
    {0x0B, 0xF4, 0x28, 0x09},
    {0x02, 0xA7, 0x17, 0x39},
    {0x4D, 0x45, 0x30, 0xEE},
    {0xF2, 0x8D, 0x3F, 0xC7},
    {0x39, 0xC4, 0xD3, 0x43},
    {0x36, 0xFC, 0xB2, 0x1D},
    {0x78, 0x83, 0xE3, 0x6E},
    {0xCD, 0xD4, 0x50, 0xFF},
    {0x99, 0xFC, 0xB3, 0x44},
}};

} // namespace VM::scramble_tables
