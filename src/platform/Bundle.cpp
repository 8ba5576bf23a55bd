/*
 * Locates resource files and answers queries on an information dictionary that is built on first
 * use and then cached. A query locks, calls load_locked() and reads m_info; changing the resource
 * folder only clears the loaded flag, so the next query rebuilds the dictionary from the new
 * folder.
 */
#include "platform/Bundle.h"

#include "platform/PlatformLog.h"
#include "platform/PropertyList.h"

#include <cstdlib>
#include <filesystem>

namespace platform::foundation {
namespace {

std::string default_resource_path() {
  // An empty variable counts as unset.
  if (const char* env = std::getenv("VELMORIN_RESOURCES"); env && *env) return env;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "resources";
  return (exe.parent_path() / "resources").string();
}

Dictionary built_in_info() {
  return {
      {"CFBundleIdentifier", "com.velmorin.client"},
      {"CFBundleShortVersionString", "2.0.9.2"},
      {"CFBundleVersion", "2.0.9.2"},
      {"CFBundleDisplayName", "Velmorin"},
      {"CFBundleName", "Velmorin"},
  };
}

} // namespace

Bundle& Bundle::main() {
  static auto* bundle = new Bundle();
  return *bundle;
}

std::string Bundle::resource_path() const {
  std::lock_guard lock(m_mutex);
  return m_resource_path.empty() ? default_resource_path() : m_resource_path;
}

void Bundle::set_resource_path(std::string path) {
  std::lock_guard lock(m_mutex);
  m_resource_path = std::move(path);
  m_loaded = false;
}

std::optional<std::string> Bundle::path_for_resource(const std::string& name, const std::string& type) const {
  const std::string file = type.empty() ? name : name + "." + type;
  // Tested on the joined name, as an empty name with type "." would otherwise give "..". An
  // embedded NUL would cut the path short at the system call.
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == ".." ||
      file.find('\0') != std::string::npos)
    return std::nullopt;
  const std::string path = resource_path() + "/" + file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

// The caller holds m_mutex, so the folder is worked out inline: calling resource_path() would lock
// the mutex twice.
void Bundle::load_locked() const {
  if (m_loaded) return;
  // Set before the file is tried, so a missing or rejected Info.plist leaves the built-in values
  // and is not retried on each query.
  m_loaded = true;
  m_info = built_in_info();
  const std::string dir = m_resource_path.empty() ? default_resource_path() : m_resource_path;
  const std::string path = dir + "/Info.plist";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  std::string error;
  auto info = PropertyList::read_file(path, &error);
  if (!info || !info->if_dictionary()) {
    PlatformLog::write("bundle: ignoring " + path + ": " + (info ? "not a dictionary" : error));
    return;
  }
  // Keys from the file win; built-in keys it lacks stay.
  for (const auto& [k, v] : *info->if_dictionary()) m_info.insert_or_assign(k, v);
}

Dictionary Bundle::info_dictionary() const {
  std::lock_guard lock(m_mutex);
  load_locked();
  return m_info;
}

std::string Bundle::info_string(const char* key) const {
  std::lock_guard lock(m_mutex);
  load_locked();
  auto it = m_info.find(key);
  return it == m_info.end() ? std::string() : it->second.to_string();
}

} // namespace platform::foundation
