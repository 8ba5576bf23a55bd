/*
 * Turns configuration items into IPv4 addresses and ports. Text items come in through item_text;
 * the list readers split them with tokens, config_ip trims the whole text, and parse_ip or
 * parse_port then answers with an empty optional for text that does not parse. Addresses keep the
 * network order that inet_pton writes, port lists stay in host order, and config_port swaps to
 * network order.
 */
#include "kernel/VmConfigValues.h"

#include <arpa/inet.h>

#include <optional>
#include <string>

#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"

namespace {

constexpr size_t kMaxTextChars = 4095; // a 4096-character buffer with its terminator

std::string item_text(int item) {
  std::wstring text = config_get_wstring(item, std::wstring());
  if (text.size() > kMaxTextChars) text.resize(kMaxTextChars);
  return wstring_to_string(text);
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The last token has no comma after it, so the end of the text stands in for one, and pos then
// becomes size + 1 and ends the loop. "a, ,b" gives "a" and "b".
std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string token = trim(text.substr(pos, comma - pos));
    if (!token.empty()) out.push_back(std::move(token));
    pos = comma + 1;
  }
  return out;
}

std::optional<uint32_t> parse_ip(const std::string& text) {
  in_addr addr{};
  if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
  return addr.s_addr;
}

std::optional<uint16_t> parse_port(const std::string& text) {
  // Five digits at most keep the value under 100000, so the sum cannot overflow before the range
  // check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

} // namespace

uint32_t config_ip(int item) { return parse_ip(trim(item_text(item))).value_or(0); }

uint16_t config_port(int item) { return htons(static_cast<uint16_t>(config_get_int(item, 0))); }

std::vector<uint32_t> config_ip_list(int item) {
  std::vector<uint32_t> out;
  for (const std::string& token : tokens(item_text(item)))
    if (auto ip = parse_ip(token)) out.push_back(*ip);
  return out;
}

std::vector<uint16_t> config_port_list(int item) {
  std::vector<uint16_t> out;
  for (const std::string& token : tokens(item_text(item)))
    if (auto port = parse_port(token)) out.push_back(*port);
  return out;
}
