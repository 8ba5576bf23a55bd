#pragma once
// User defaults: typed values by key, kept in an XML property list that is
// rewritten atomically on every change, so a value set before a crash or
// restart is there afterwards. Values are those a property list holds (no
// nil inside containers, no objects: archive an object to data first).
// Registered defaults answer for keys that have no stored value and are never
// written. Thread-safe.
//
// standard() is the application's defaults: <AppHome preferences>/
// <bundle identifier>.plist. Tests and tools open their own by path.

#include "platform/Value.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class UserDefaults {
public:
  static UserDefaults& standard();

  // Reads `path` when it exists. A file that cannot be read as a dictionary
  // is moved aside to "<path>.corrupt" (reported), and the defaults start
  // empty.
  explicit UserDefaults(std::string path);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The stored value, else the registered one, else nil.
  Value object(std::string_view key) const;
  // Stores `value` (nil removes the key) and saves. False, with nothing
  // changed, when the value cannot be stored; a failed save keeps the value in
  // memory and is retried by the next change or synchronize().
  bool set(std::string_view key, Value value);
  void remove(std::string_view key) { set(key, Value()); }

  // Reads as the platform's defaults convert: numbers and numeric strings
  // for the scalars (0 / false when missing), any string or number for the
  // string, exact kinds for the rest.
  bool bool_for_key(std::string_view key) const { return object(key).to_bool(); }
  int64_t integer_for_key(std::string_view key) const { return object(key).to_int(); }
  double double_for_key(std::string_view key) const { return object(key).to_double(); }
  std::optional<std::string> string_for_key(std::string_view key) const;
  std::optional<Array> array_for_key(std::string_view key) const;
  std::optional<Dictionary> dictionary_for_key(std::string_view key) const;
  std::optional<Data> data_for_key(std::string_view key) const;

  void register_defaults(const Dictionary& defaults);
  // Writes pending changes; true when the file is up to date.
  bool synchronize();
  // Stored values merged over registered ones.
  Dictionary dictionary_representation() const;
  const std::string& path() const { return m_path; }

private:
  bool save_locked();

  const std::string m_path;
  mutable std::mutex m_mutex;
  Dictionary m_values;     // guarded by m_mutex
  Dictionary m_registered; // guarded by m_mutex
  bool m_dirty = false;    // guarded by m_mutex
};

} // namespace platform::foundation
