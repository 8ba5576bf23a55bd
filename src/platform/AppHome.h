#pragma once
// The application's home folder and the standard folders under it:
//   <root>/Documents, <root>/Library, <root>/Library/Caches,
//   <root>/Library/Preferences, <root>/tmp.
// The root is, first found: the folder given to set_root() (the host's
// --home), $VELMORIN_HOME, $XDG_DATA_HOME/velmorin, $HOME/.local/share/velmorin.
//
// The shared root holds what outlives the application's folder (the
// pasteboard, the advertising identifier): set_shared_root(), else
// $VELMORIN_SHARED_HOME, else "<root>-shared" beside the root.
//
// Folders are created when first asked for. Thread-safe.

#include <string>

namespace platform::foundation {

class AppHome {
public:
  static std::string root();
  static void set_root(std::string path);
  static std::string shared_root();
  static void set_shared_root(std::string path);

  static std::string documents();
  static std::string library();
  static std::string caches();
  static std::string preferences();
  static std::string tmp();

  // The default root from these environment values (any may be null).
  static std::string default_root(const char* velmorin_home, const char* xdg_data_home, const char* home);
};

} // namespace platform::foundation
