#pragma once
// Numbered configuration items (ids 0 to 255) of the kernel profile
// "velmorin.ini", read and written by id. Every read names its own default.
// An integer read may bind a variable that later update merges refresh.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "plugin/Dump/VmConfigItems.h"

// Integer item; `bind` (optional) is refreshed by update merges: the first
// variable bound to an item stays bound for the life of the process, so it
// must live as long. Ids from 256 on answer `def` and bind nothing.
int config_get_int(int id, int def, std::atomic<int>* bind = nullptr);
uint32_t config_get_uint(int id, uint32_t def, std::atomic<int>* bind = nullptr);
// Text item copied, cut to capacity - 1 and terminated, into buf. Returns 0,
// or -1 for an id from 256 on (then the default is copied).
int config_get_string(int id, const wchar_t* def, wchar_t* buf, size_t capacity);
// The same as a string.
std::wstring config_get_wstring(int id, const std::wstring& def = std::wstring());
// Writes; 0, or -1 for an id from 256 on.
int config_set_int(int id, int value);
int config_set_string(int id, const std::wstring& value);

// The same by a row of the settings table (VmConfigItems.h), the way every
// reader calls them: the row names the item and the default.
inline int config_get_int(const config_item::IntItem& item, std::atomic<int>* bind = nullptr) {
  return config_get_int(item.id, item.def, bind);
}
inline std::wstring config_get_wstring(const config_item::TextItem& item) {
  return config_get_wstring(item.id, item.def);
}
// A row whose default its reader computes (the row says what it is).
inline int config_get_int(const config_item::Item& item, int def) { return config_get_int(item.id, def); }
inline std::wstring config_get_wstring(const config_item::Item& item, const std::wstring& def) {
  return config_get_wstring(item.id, def);
}
inline int config_set_int(const config_item::IntItem& item, int value) { return config_set_int(item.id, value); }
inline int config_set_int(const config_item::Item& item, int value) { return config_set_int(item.id, value); }
inline int config_set_string(const config_item::TextItem& item, const std::wstring& value) {
  return config_set_string(item.id, value);
}
inline int config_set_string(const config_item::Item& item, const std::wstring& value) {
  return config_set_string(item.id, value);
}

// Starts the configuration store's thread (once); returns 0.
int config_start();
// Writes the profile now when it has changes (a host stopping the kernel
// calls it so that nothing set since the last periodic save is lost).
// 0, or -1 when the write failed (the changes stay for the next save).
int config_save();
// What the store's thread runs once per process to fetch the update file
// (when the thread begins, or on its first pass after a later install). The
// kernel start installs the update-file getter here; tests install a fake.
void config_set_update_fetcher(std::function<void()> fetcher);
