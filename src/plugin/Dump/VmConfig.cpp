// Entry points by item id: the id selects the key in the item table, the
// configuration store does the rest. Ids outside 0 to 255 are refused.
#include "plugin/Dump/VmConfig.h"

#include <cwchar>
#include <utility>

#include "plugin/Dump/CConfigData.h"
#include "plugin/Dump/VmConfigItems.h"
#include "plugin/Dump/VmProfile.h"

namespace {

// A null key is how the functions below recognise an id outside the table.
const wchar_t* item_key(int id) {
  return id >= 0 && id < config_item::kCount ? config_item_key(id) : nullptr;
}

void copy_terminated(const std::wstring& text, wchar_t* buf, size_t capacity) {
  // Also keeps capacity - 1 from wrapping round at zero.
  if (buf == nullptr || capacity == 0) return;
  // Capacity counts wide characters including the terminator: with 4, "hello" becomes "hel".
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::wmemcpy(buf, text.data(), n);
  buf[n] = L'\0';
}

} // namespace

int config_get_int(int id, int def, std::atomic<int>* bind) {
  const wchar_t* key = item_key(id);
  // Returns before the store is reached, so nothing is bound for a refused id.
  if (key == nullptr) return def;
  return CConfigData::instance().get_int(key, def, bind);
}

uint32_t config_get_uint(int id, uint32_t def, std::atomic<int>* bind) {
  // Values above the int range travel as negative numbers and come back unchanged: 4294967295
  // passes through as -1.
  return static_cast<uint32_t>(config_get_int(id, static_cast<int>(def), bind));
}

int config_get_string(int id, const wchar_t* def, wchar_t* buf, size_t capacity) {
  // A null default is read as empty text, because a wstring cannot be built from a null pointer.
  const std::wstring fallback = def != nullptr ? def : L"";
  const wchar_t* key = item_key(id);
  if (key == nullptr) {
    // The buffer is filled even on failure, so a caller that ignores the -1 still reads terminated
    // text.
    copy_terminated(fallback, buf, capacity);
    return -1;
  }
  copy_terminated(CConfigData::instance().get_string(key, fallback), buf, capacity);
  return 0;
}

std::wstring config_get_wstring(int id, const std::wstring& def) {
  const wchar_t* key = item_key(id);
  // Unlike the buffer form, this gives the caller no sign that the id was refused.
  if (key == nullptr) return def;
  return CConfigData::instance().get_string(key, def);
}

int config_set_int(int id, int value) {
  const wchar_t* key = item_key(id);
  if (key == nullptr) return -1;
  CConfigData::instance().set_int(key, value);
  return 0;
}

int config_set_string(int id, const std::wstring& value) {
  const wchar_t* key = item_key(id);
  if (key == nullptr) return -1;
  CConfigData::instance().set_string(key, value);
  return 0;
}

int config_start() { return CConfigData::instance().start(); }

void config_set_update_fetcher(std::function<void()> fetcher) {
  CConfigData::instance().set_update_fetcher(std::move(fetcher));
}

int config_save() { return profile_save(); }
