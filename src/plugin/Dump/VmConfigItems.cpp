/*
 * Translates between item ids and profile keys through one table, indexed by id.
 */
#include "plugin/Dump/VmConfigItems.h"

const wchar_t* config_item_key(int id) {
  if (id < 0 || id > config_item::kCount) return nullptr;
  return config_item::kKeys[id];
}

// Compares keys exactly, in id order; an unknown key gives -1.
int config_item_id(std::wstring_view key) {
  for (int id = 0; id < config_item::kCount; ++id) {
    if (key == config_item::kKeys[id]) return id;
  }
  return -1;
}
