/*
 * Parses 64 hexadecimal digits into sixteen 16-bit words and chooses the table in force, starting
 * from the built-in one and replacing it when the setting parses.
 */
#include "kernel/Protocol/VmMediaServerMask.h"

#include <string>

#include "foundation/VmSettings.h"

namespace VM {

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
} // namespace

bool parse_mask_table(std::string_view hex, MaskTable& table) {
  if (hex.size() != 64) return false;
  MaskTable out{};
  for (size_t i = 0; i < 64; ++i) {
    const int d = hex_digit(hex[i]);
    if (d < 0) return false;
    // Four digits shift into each word, first digit highest: "12AB" becomes 0x12AB.
    out[i / 4] = static_cast<uint16_t>((out[i / 4] << 4) | d);
  }
  // Stored after the last digit has passed, so a failed parse leaves media_server_mask_table()
  // with its defaults.
  table = out;
  return true;
}

MaskTable media_server_mask_table() {
  MaskTable table = kDefaultMediaServerMask;
  const std::string text = setting_string("media_server_mask");
  if (!text.empty()) parse_mask_table(text, table);
  return table;
}

} // namespace VM
