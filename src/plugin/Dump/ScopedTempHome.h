#pragma once
// Tests only: points $HOME at a fresh temporary directory for the lifetime of
// the object, so that the kernel home directory (and the profile and update
// file in it) belong to the test; restores $HOME and removes the directory
// afterwards. The process profile is dropped on both ends so that it is read
// from the temporary home.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/VmHome.h"
#include "plugin/Dump/VmProfile.h"

class ScopedTempHome {
public:
  ScopedTempHome() {
    if (const char* old = std::getenv("HOME")) m_old_home = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "vmhome.XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) m_dir = made;
    ::setenv("HOME", m_dir.c_str(), 1);
    kernel_home_ensure();
    profile_reset_instance();
  }
  ~ScopedTempHome() {
    profile_reset_instance();
    if (m_old_home) {
      ::setenv("HOME", m_old_home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  ScopedTempHome(const ScopedTempHome&) = delete;
  ScopedTempHome& operator=(const ScopedTempHome&) = delete;

  // The kernel home directory inside the temporary home.
  std::string home() const { return kernel_home_dir_narrow(); }
  std::string path(const std::string& name) const { return home() + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Contents of a file, or nullopt when it does not exist.
  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  std::optional<std::string> m_old_home;
  std::string m_dir;
};
