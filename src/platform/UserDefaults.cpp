/*
 * Keeps settings in memory and in a property-list file. Lookups try the stored values first and
 * then the registered defaults, which are never written to the file. The constructor loads the
 * file, and a set that changes something rewrites the whole of it under m_mutex. m_dirty stays
 * true after a failed save, so that synchronize or the next change tries again.
 */
#include "platform/UserDefaults.h"

#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/PlatformLog.h"
#include "platform/PropertyList.h"

#include <charconv>
#include <filesystem>

namespace platform::foundation {
namespace {

// Nil inside a container or an object anywhere cannot be written.
bool storable(const Value& v, bool top) {
  switch (v.kind()) {
  // At the top level nil is allowed because set() takes it as a request to remove the key.
  case Value::Kind::kNil: return top;
  case Value::Kind::kObject: return false;
  case Value::Kind::kArray:
    for (const auto& e : *v.if_array())
      if (!storable(e, false)) return false;
    return true;
  case Value::Kind::kDictionary:
    for (const auto& [k, e] : *v.if_dictionary())
      if (!storable(e, false)) return false;
    return true;
  default: return true;
  }
}

} // namespace

UserDefaults& UserDefaults::standard() {
  // Allocated and never deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static auto* defaults =
      new UserDefaults(AppHome::preferences() + "/" + Bundle::main().identifier() + ".plist");
  return *defaults;
}

UserDefaults::UserDefaults(std::string path) : m_path(std::move(path)) {
  std::error_code ec;
  // A missing file is the normal first start: no values and no log entry.
  if (!std::filesystem::exists(m_path, ec)) return;
  std::string error;
  auto root = PropertyList::read_file(m_path, &error);
  if (root && root->if_dictionary()) {
    m_values = std::move(*root->if_dictionary());
    return;
  }
  // The file was read without an error here, so the message has to be made up for the log.
  if (root) error = m_path + ": the root is not a dictionary";
  const std::string aside = m_path + ".corrupt";
  // Moved away so that the next save, which writes to m_path, does not overwrite it.
  std::filesystem::rename(m_path, aside, ec);
  PlatformLog::write("user defaults: " + error + "; starting empty, the unreadable file is kept as " + aside);
}

Value UserDefaults::object(std::string_view key) const {
  std::lock_guard lock(m_mutex);
  if (auto it = m_values.find(key); it != m_values.end()) return it->second;
  if (auto it = m_registered.find(key); it != m_registered.end()) return it->second;
  return Value();
}

bool UserDefaults::set(std::string_view key, Value value) {
  if (!storable(value, true)) {
    PlatformLog::write("user defaults: refused to store " + value.description() + " under \"" + std::string(key) +
                       "\": not a property-list value");
    return false;
  }
  std::lock_guard lock(m_mutex);
  // Removing a stored value lets a registered default for the same key show through again.
  if (value.is_nil()) {
    auto it = m_values.find(key);
    if (it == m_values.end()) return true;
    m_values.erase(it);
  } else {
    auto it = m_values.find(key);
    // An equal value costs no file write. The comparison is with the stored value, so setting a
    // key to its registered default still stores it.
    if (it != m_values.end() && it->second == value) return true;
    m_values.insert_or_assign(std::string(key), std::move(value));
  }
  m_dirty = true;
  save_locked();
  return true;
}

bool UserDefaults::save_locked() {
  std::string error;
  std::error_code ec;
  // The error code is not looked at: if the directory is missing, the write below fails and is
  // logged.
  std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ec);
  if (!PropertyList::write_file(m_path, Value(m_values), &error)) {
    PlatformLog::write("user defaults: save failed: " + error);
    return false;
  }
  m_dirty = false;
  return true;
}

std::optional<std::string> UserDefaults::string_for_key(std::string_view key) const {
  const Value v = object(key);
  if (auto s = v.if_string()) return *s;
  if (auto i = v.if_int()) return std::to_string(*i);
  if (auto b = v.if_bool()) return std::string(*b ? "1" : "0");
  if (auto d = v.if_double()) {
    char buf[64];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // number, such as 0.1. It adds no terminating null, so the end comes from res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, res.ptr);
  }
  return std::nullopt;
}

std::optional<Array> UserDefaults::array_for_key(std::string_view key) const {
  const Value v = object(key);
  // No conversion, unlike string_for_key: a value of another kind gives nullopt, the same as a
  // missing key.
  if (auto a = v.if_array()) return *a;
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionary_for_key(std::string_view key) const {
  const Value v = object(key);
  if (auto d = v.if_dictionary()) return *d;
  return std::nullopt;
}

std::optional<Data> UserDefaults::data_for_key(std::string_view key) const {
  const Value v = object(key);
  if (auto d = v.if_data()) return *d;
  return std::nullopt;
}

void UserDefaults::register_defaults(const Dictionary& defaults) {
  std::lock_guard lock(m_mutex);
  // Registering a key again replaces its earlier default and leaves other keys alone.
  for (const auto& [k, v] : defaults) m_registered.insert_or_assign(k, v);
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(m_mutex);
  // With nothing unsaved this answers true without touching the file.
  return !m_dirty || save_locked();
}

Dictionary UserDefaults::dictionary_representation() const {
  std::lock_guard lock(m_mutex);
  Dictionary out = m_values;
  // emplace leaves an existing key as it is, so stored values win over registered ones, as in
  // object().
  for (const auto& [k, v] : m_registered) out.emplace(k, v);
  return out;
}

} // namespace platform::foundation
