/*
 * Keeps a short address list in memory and, as checked text, in configuration. The first add or
 * addresses call on an instance loads the list, and each accepted address writes the whole list
 * back, so destroy() has nothing to save and the next instance reads the text again. The static
 * mutex covers only creation and removal; a reference from instance() must not be used after
 * destroy().
 */
#include "kernel/source/tuner_ip_store.h"

#include <memory>
#include <sstream>

#include "foundation/VmSettings.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"

namespace {

std::mutex s_tuner_ip_store_instance_mutex;
std::unique_ptr<tuner_ip_store>
    s_tuner_ip_store_instance; // guarded by s_tuner_ip_store_instance_mutex

// For the text "1 5" the bytes 0x31, 0x20 and 0x35 give 0x24, so encode writes "1 5&36".
int32_t check_of(const std::string& text) {
  uint8_t x = 0;
  for (const char c : text) x ^= static_cast<uint8_t>(c);
  return static_cast<int8_t>(x);
}

} // namespace

tuner_ip_store& tuner_ip_store::instance() {
  std::lock_guard<std::mutex> lock(s_tuner_ip_store_instance_mutex);
  // The constructor is private, so std::make_unique can't be used here.
  if (!s_tuner_ip_store_instance) s_tuner_ip_store_instance.reset(new tuner_ip_store());
  return *s_tuner_ip_store_instance;
}

void tuner_ip_store::destroy() {
  std::lock_guard<std::mutex> lock(s_tuner_ip_store_instance_mutex);
  s_tuner_ip_store_instance.reset();
}

tuner_ip_store::tuner_ip_store() {
  const std::wstring def = string_to_wstring(VM::setting_string("tuner_live_locator_host"));
  m_live_host = wstring_to_string(config_get_wstring(config_item::kTunerLiveHost, def));
}

std::string tuner_ip_store::encode(const vm_tuner_ip_info_t& info) {
  std::string text = std::to_string(info.count);
  for (int32_t i = 0; i < info.count && i < vm_tuner_ip_info_t::kSlots; ++i) text += " " + std::to_string(info.ips[i]);
  return text + "&" + std::to_string(check_of(text));
}

std::optional<vm_tuner_ip_info_t> tuner_ip_store::decode(const std::string& text) {
  const size_t amp = text.find('&');
  if (amp == std::string::npos) return std::nullopt;
  const std::string body = text.substr(0, amp);
  const std::string check_text = text.substr(amp + 1);
  // Four characters are enough for the longest check, "-128".
  if (check_text.empty() || check_text.size() > 4) return std::nullopt;
  int32_t check = 0;
  try {
    size_t used = 0;
    check = std::stoi(check_text, &used);
    // stoi stops at the first character it can't use, so "36x" would pass as 36 without this.
    if (used != check_text.size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Comparing the low 8 bits lets -1 and 255 stand for the same check.
  if (((check ^ check_of(body)) & 0xFF) != 0) return std::nullopt;
  std::istringstream in(body);
  long long count = 0;
  if (!(in >> count) || count <= 0 || count > vm_tuner_ip_info_t::kSlots) return std::nullopt;
  vm_tuner_ip_info_t info;
  info.count = static_cast<int32_t>(count);
  for (int32_t i = 0; i < info.count; ++i) {
    long long ip = 0;
    if (!(in >> ip) || ip < 0 || ip > 0xFFFFFFFFLL) return std::nullopt;
    info.ips[i] = static_cast<uint32_t>(ip);
  }
  return info;
}

void tuner_ip_store::load_locked() {
  if (!m_load_needed) return;
  // Cleared before the text is read, so a refused text is not read again and the list simply
  // starts empty.
  m_load_needed = false;
  const auto info = decode(wstring_to_string(config_get_wstring(config_item::kTuner)));
  m_info = info ? *info : vm_tuner_ip_info_t{};
}

bool tuner_ip_store::add(uint32_t ip) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  load_locked();
  if (m_info.count >= vm_tuner_ip_info_t::kSlots) return false;
  for (int32_t i = 0; i < m_info.count; ++i) {
    if (m_info.ips[i] == ip) return false;
  }
  m_info.ips[m_info.count++] = ip;
  config_set_string(config_item::kTuner, string_to_wstring(encode(m_info)));
  return true;
}

std::vector<uint32_t> tuner_ip_store::addresses() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  load_locked();
  return std::vector<uint32_t>(m_info.ips, m_info.ips + m_info.count);
}
