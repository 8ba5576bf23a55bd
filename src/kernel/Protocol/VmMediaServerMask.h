#pragma once
// The mask table of the media-server dialect: 16 words shared with the media
// servers. A header is masked with table[row] XOR a per-message salt (see
// CVmP2mProtocol). The built-in words below are this deployment's; a
// deployment whose servers use other words sets the setting
// "media_server_mask" to 64 hexadecimal digits (16 big-endian words).
// The stand-in media servers of vmtestbed use the same words.

#include <array>
#include <cstdint>
#include <string_view>

namespace VM {

using MaskTable = std::array<uint16_t, 16>;

inline constexpr MaskTable kDefaultMediaServerMask = {
    0x5A3C, 0xC671, 0x1E9B, 0x83D4, 0x7F02, 0x29E6, 0xB45D, 0x0C8A,
    0xE713, 0x4B9F, 0x9260, 0x36C5, 0xD8A7, 0x6D1E, 0xA0F9, 0xF54B,
};

// 64 hex digits -> table; false (table untouched) for any other text.
bool parse_mask_table(std::string_view hex, MaskTable& table);
// The table in force: the setting when it holds a valid table, else the
// built-in one.
MaskTable media_server_mask_table();

} // namespace VM
