/*
 * Each call works directly on the stored list and keeps nothing between calls. Recording reads the
 * whole array, changes it in memory and writes it back under the same key, while reading drops
 * whatever does not decode to a record instead of failing.
 */
#include "app/UI/Search/VmpSearchHistory.h"

#include "platform/KeyedArchive.h"

namespace pf = platform::foundation;

namespace VmpSearchHistory {

std::string trimmed(const std::string& text) {
  static const char* kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

Records read(pf::UserDefaults& defaults) {
  VMSearchData::entityClass(); // the archive reads records of this class
  Records out;
  const auto data = defaults.data_for_key(kDefaultsKey);
  if (!data) return out;
  const auto root = pf::KeyedArchive::unarchive(*data);
  const pf::Array* list = root ? root->if_array() : nullptr;
  if (!list) return out;
  for (const auto& v : *list) {
    if (auto record = v.object_as<VMSearchData>()) out.push_back(record);
  }
  return out;
}

void record(pf::UserDefaults& defaults, const std::string& keyWord) {
  auto entry = std::make_shared<VMSearchData>();
  entry->key = keyWord;
  if (trimmed(keyWord).empty()) return;
  Records list = read(defaults);
  // The last record of the same key goes; the new one leads.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if ((*it)->key && *(*it)->key == keyWord) {
      // A reverse iterator's base lies one past its element, so the step forward comes first: for
      // a match at index 2, it.base() is index 3 and std::next(it).base() is index 2.
      list.erase(std::next(it).base());
      break;
    }
  }
  list.insert(list.begin(), entry);
  // A call adds at most one record, so one pop takes nine back to eight.
  if (list.size() > kMaxRecords) list.pop_back();
  pf::Array values;
  for (const auto& r : list) values.emplace_back(pf::ObjectRef(r));
  if (auto bytes = pf::KeyedArchive::archive(pf::Value(std::move(values)))) defaults.set(kDefaultsKey, *bytes);
}

void clear(pf::UserDefaults& defaults) { defaults.remove(kDefaultsKey); }

} // namespace VmpSearchHistory
