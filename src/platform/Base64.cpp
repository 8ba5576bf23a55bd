/*
 * Converts between bytes and base64 text by packing three bytes into a 24-bit number and cutting
 * it into four 6-bit indexes, and back. Encoding walks whole triples and then pads what is left;
 * decoding gathers four characters at a time and lets the padding count decide how many bytes a
 * group yields.
 */
#include "platform/Base64.h"

namespace platform::foundation {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

std::string Base64::encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  // The single byte 0x4D gives n = 0x4D0000, indexes 19 and 16, hence "TQ==".
  if (rest == 1) {
    const uint32_t n = uint32_t(bytes[i]) << 16;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> Base64::decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  uint32_t group = 0;
  int count = 0;   // sextets in the current group
  int padding = 0; // '=' seen
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      // Padding can stand only in the third or fourth place, so "=" or "A=" is refused.
      if (count < 2) return std::nullopt;
      ++padding;
      ++count;
      // Padding shifts in zero bits, so the byte positions used below hold for short groups too.
      group <<= 6;
    } else {
      const int v = value_of(c);
      if (v < 0 || padding > 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(v);
      ++count;
    }
    if (count == 4) {
      out.push_back(static_cast<uint8_t>(group >> 16));
      if (padding < 2) out.push_back(static_cast<uint8_t>(group >> 8));
      if (padding < 1) out.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
      // A later letter then fails the padding test and a later "=" fails on count 0; white space
      // still passes.
      if (padding > 0) padding = 3; // nothing may follow a padded group
    }
  }
  if (count != 0) return std::nullopt;
  return out;
}

} // namespace platform::foundation
