#include "platform/AppHome.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace platform::foundation {
namespace {

struct State {
  std::mutex mutex;
  std::string root;        // guarded by mutex; empty until resolved
  std::string shared_root; // guarded by mutex; empty: derived
};

State& state() {
  static auto* s = new State();
  return *s;
}

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The home holds the user's login token, history and downloads: it is the
// user's alone. Folders made with the process's umask (0755) let every local
// account read the token, so the home and every folder made in it are 0700;
// an existing home from before is closed on first use.
void make_private_folders(const std::string& home, const std::string& relative) {
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all, ec);
  std::filesystem::path path(home);
  for (const auto& part : std::filesystem::path(relative)) {
    path /= part;
    if (std::filesystem::create_directory(path, ec))
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
  }
}

std::string folder(const std::string& relative) {
  const std::string home = AppHome::root();
  make_private_folders(home, relative);
  return home + "/" + relative;
}

} // namespace

std::string AppHome::default_root(const char* velmorin_home, const char* xdg_data_home, const char* home) {
  if (velmorin_home && *velmorin_home) return strip_trailing_slashes(velmorin_home);
  if (xdg_data_home && *xdg_data_home) return strip_trailing_slashes(xdg_data_home) + "/velmorin";
  const std::string base = home && *home ? strip_trailing_slashes(home) : std::string(".");
  return base + "/.local/share/velmorin";
}

std::string AppHome::root() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.root.empty()) s.root = default_root(std::getenv("VELMORIN_HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  return s.root;
}

void AppHome::set_root(std::string path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.root = strip_trailing_slashes(std::move(path));
}

std::string AppHome::shared_root() {
  std::string derived;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.shared_root.empty()) derived = s.shared_root;
  }
  if (derived.empty()) {
    const char* env = std::getenv("VELMORIN_SHARED_HOME");
    derived = env && *env ? strip_trailing_slashes(env) : root() + "-shared";
  }
  make_private_folders(derived, {});
  return derived;
}

void AppHome::set_shared_root(std::string path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.shared_root = strip_trailing_slashes(std::move(path));
}

std::string AppHome::documents() { return folder("Documents"); }
std::string AppHome::library() { return folder("Library"); }
std::string AppHome::caches() { return folder("Library/Caches"); }
std::string AppHome::preferences() { return folder("Library/Preferences"); }
std::string AppHome::tmp() { return folder("tmp"); }

} // namespace platform::foundation
