/*
 * Turns a tracker list and a server address into checksummed configuration texts and back. Saving
 * formats the numbers, appends the checksum and stores the item; loading verifies the checksum
 * before it trusts a number, and writes the caller's variables only once everything has been
 * accepted. The order of the numbers is fixed by format_list and has to be matched by parse_list,
 * since the text carries no field names.
 */
#include "kernel/tracker/CVmTrackerListStore.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"

namespace {

unsigned checksum_of(std::wstring_view text) {
  unsigned x = 0;
  // Works on wide characters, yet agrees with append_checksum because the saved texts are ASCII
  // and keep their codes when widened.
  for (wchar_t c : text) x ^= static_cast<unsigned>(c);
  return x;
}

// The leading decimal number of a text as a 64-bit value (0 when none).
int64_t leading_number(std::wstring_view text) { return string_to_int64(wstring_to_string(std::wstring(text))); }

} // namespace

std::string CVmTrackerListStore::format_list(const tracker_list_info_t& list) {
  std::string out = std::to_string(list.count);
  auto add = [&out](long long v) { out += " " + std::to_string(v); };
  for (int g = 0; g < list.count && g < kTrackerListMax; ++g) {
    const tracker_list_t& group = list.lists[static_cast<size_t>(g)];
    add(group.tag2);
    add(group.tag0);
    add(group.tag1);
    add(group.count);
    for (int i = 0; i < group.count && i < kTrackerListMax; ++i) {
      add(static_cast<int32_t>(group.entries[static_cast<size_t>(i)].ip));
      add(group.entries[static_cast<size_t>(i)].port);
    }
  }
  return out;
}

std::string CVmTrackerListStore::append_checksum(const std::string& text) {
  unsigned x = 0;
  // Going through unsigned char stops a negative char from setting the upper bits. For "12" the
  // sum is 49 ^ 50 = 3, giving "12&3".
  for (char c : text) x ^= static_cast<unsigned char>(c);
  return text + "&" + std::to_string(x);
}

bool CVmTrackerListStore::verify_checksum(const std::wstring& text) {
  const size_t amp = text.find(L'&');
  if (amp == std::wstring::npos) return false;
  return static_cast<unsigned>(wstring_to_int(std::wstring_view(text).substr(amp + 1))) ==
         checksum_of(std::wstring_view(text).substr(0, amp));
}

bool CVmTrackerListStore::parse_list(const std::wstring& text, tracker_list_info_t& target) {
  if (!verify_checksum(text)) return false;
  const std::wstring_view body = std::wstring_view(text).substr(0, text.find(L'&'));
  std::vector<int64_t> numbers;
  size_t at = 0;
  while (at <= body.size()) {
    const size_t space = body.find(L' ', at);
    const std::wstring_view piece = body.substr(at, space == std::wstring_view::npos ? body.npos : space - at);
    numbers.push_back(leading_number(piece));
    if (space == std::wstring_view::npos) break;
    at = space + 1;
  }
  size_t next = 0;
  bool ok = true;
  // Hands out the next number. A zero counts as missing, since leading_number gives 0 for a piece
  // without digits; the first one clears ok, which ends the loops below. Numbers left over at the
  // end are ignored.
  auto take = [&]() -> int64_t {
    if (next >= numbers.size() || numbers[next] == 0) {
      ok = false;
      return 0;
    }
    return numbers[next++];
  };
  tracker_list_info_t list;
  const int64_t groups = take();
  if (!ok || groups < 0 || groups > kTrackerListMax) return false;
  list.count = static_cast<int32_t>(groups);
  for (int g = 0; g < groups && ok; ++g) {
    tracker_list_t& group = list.lists[static_cast<size_t>(g)];
    group.tag2 = static_cast<uint8_t>(take());
    group.tag0 = static_cast<uint8_t>(take());
    group.tag1 = static_cast<uint8_t>(take());
    const int64_t n = take();
    // Checked before n is narrowed to 8 bits and used to index the entries.
    if (!ok || n < 0 || n > kTrackerListMax) return false;
    group.count = static_cast<uint8_t>(n);
    for (int i = 0; i < n && ok; ++i) {
      group.entries[static_cast<size_t>(i)].ip = static_cast<uint32_t>(take());
      group.entries[static_cast<size_t>(i)].port = static_cast<uint16_t>(take());
    }
  }
  if (!ok) return false;
  m_scratch = list;
  target = m_scratch;
  return true;
}

void CVmTrackerListStore::save_list(const tracker_list_info_t& list) {
  config_set_string(config_item::kTrs, string_to_wstring(append_checksum(format_list(list))));
}

void CVmTrackerListStore::save_server(uint32_t ip, uint16_t port) {
  config_set_string(config_item::kTlsIp, string_to_wstring(append_checksum(std::to_string(ip))));
  config_set_string(config_item::kTlsPort, string_to_wstring(append_checksum(std::to_string(port))));
}

int CVmTrackerListStore::load_list(tracker_list_info_t& target) {
  const int version = target.version;
  tracker_list_info_t loaded;
  if (!parse_list(config_get_wstring(config_item::kTrs), loaded)) return -1;
  target = loaded;
  // The version is not part of the saved text, so the caller's value is put back after the copy.
  target.version = version;
  return 0;
}

int CVmTrackerListStore::load_server(uint32_t& ip, uint16_t& port) {
  const std::wstring ip_text = config_get_wstring(config_item::kTlsIp);
  const std::wstring port_text = config_get_wstring(config_item::kTlsPort);
  if (!verify_checksum(ip_text) || !verify_checksum(port_text)) return -1;
  // Read as 64 bits because save_server writes the address unsigned, so it can exceed the range of
  // a signed int.
  const auto a = static_cast<uint32_t>(leading_number(ip_text));
  const auto p = static_cast<uint16_t>(wstring_to_int(port_text));
  if (a == 0 || p == 0) return -1;
  ip = a;
  port = p;
  return 0;
}
