#pragma once
// Test fixtures of the log channel and the condition dump: a temporary HOME
// (so the kernel home directory is fresh), file reading, and the reset of the
// configuration items these tests write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/VmHome.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/VmConfig.h"

namespace vmtest {

inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Points HOME at a fresh folder for one test, creates the kernel home
// directory, and afterwards releases the channels and resets the items.
class DumpFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vmdumpXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_root = tmpl;
    if (const char* home = std::getenv("HOME")) m_old_home = home;
    setenv("HOME", m_root.c_str(), 1);
    ASSERT_EQ(kernel_home_ensure(), 0);
    m_home = kernel_home_dir_narrow();
  }

  void TearDown() override {
    CVmLogManager::destroy_instance();
    CVmConditionDump::destroy_instance();
    for (int item = 206; item <= 240; ++item)
      config_set_int(item, 0);
    config_set_int(240, 3);
    config_set_int(251, 0);
    config_set_string(249, L"F0E1D2C3B4A5");
    config_set_string(252, L"");
    config_set_string(253, L"");
    VM::settings_reset();
    if (m_old_home.empty()) {
      unsetenv("HOME");
    } else {
      setenv("HOME", m_old_home.c_str(), 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

  std::string path(const std::string& name) const { return m_home + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

  std::string m_root;
  std::string m_home;
  std::string m_old_home;
};

} // namespace vmtest
