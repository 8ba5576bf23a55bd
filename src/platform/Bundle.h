#pragma once
// The application bundle: its read-only resource folder and its information
// dictionary. The resource folder is set_resource_path(), else
// $VELMORIN_RESOURCES, else "resources" beside the executable. The
// information dictionary is "Info.plist" of that folder laid over built-in
// values (identifier, version texts, display name). Thread-safe.

#include "platform/Value.h"

#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

class Bundle {
public:
  static Bundle& main();

  std::string resource_path() const;
  void set_resource_path(std::string path);
  // The path of "<name>.<type>" (or "<name>" when type is empty) in the
  // resource folder, when such a file exists. Names with "/" or ".." are
  // refused: resources never leave their folder.
  std::optional<std::string> path_for_resource(const std::string& name, const std::string& type) const;

  Dictionary info_dictionary() const;
  std::string identifier() const { return info_string("CFBundleIdentifier"); }
  std::string short_version() const { return info_string("CFBundleShortVersionString"); }
  std::string version() const { return info_string("CFBundleVersion"); }
  std::string display_name() const { return info_string("CFBundleDisplayName"); }

private:
  Bundle() = default;
  std::string info_string(const char* key) const;
  void load_locked() const;

  mutable std::mutex m_mutex;
  std::string m_resource_path;         // guarded by m_mutex; empty: default
  mutable bool m_loaded = false;       // guarded by m_mutex
  mutable Dictionary m_info;           // guarded by m_mutex
};

} // namespace platform::foundation
