// Stand-in for the configuration store until the profile-backed one lands:
// items live in memory for the life of the process, reads answer their
// default until an item is written. Binding and update merges do nothing.
#include "plugin/Dump/VmConfig.h"

#include <cwchar>
#include <map>
#include <mutex>

#include "kernel/common/VmUtf.h"

namespace {
std::mutex g_mutex;
std::map<int, std::wstring>& items() {
  static std::map<int, std::wstring> m;
  return m;
}
bool valid(int id) { return id >= 0 && id < 256; }
} // namespace

int config_get_int(int id, int def, std::atomic<int>*) {
  if (!valid(id)) return def;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = items().find(id);
  if (it == items().end()) return def;
  return static_cast<int>(std::wcstol(it->second.c_str(), nullptr, 0));
}
uint32_t config_get_uint(int id, uint32_t def, std::atomic<int>* bind) {
  return static_cast<uint32_t>(config_get_int(id, static_cast<int>(def), bind));
}
std::wstring config_get_wstring(int id, const std::wstring& def) {
  if (!valid(id)) return def;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = items().find(id);
  return it == items().end() ? def : it->second;
}
int config_get_string(int id, const wchar_t* def, wchar_t* buf, size_t capacity) {
  std::wstring v = config_get_wstring(id, def != nullptr ? def : L"");
  if (!valid(id)) v = def != nullptr ? def : L"";
  if (buf != nullptr && capacity > 0) {
    v = v.substr(0, capacity - 1);
    std::wmemcpy(buf, v.c_str(), v.size() + 1);
  }
  return valid(id) ? 0 : -1;
}
int config_set_int(int id, int value) { return config_set_string(id, std::to_wstring(value)); }
int config_set_string(int id, const std::wstring& value) {
  if (!valid(id)) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  items()[id] = value;
  return 0;
}
int config_start() { return 0; }
void config_set_update_fetcher(std::function<void()>) {}
