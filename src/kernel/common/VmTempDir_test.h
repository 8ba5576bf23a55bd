#pragma once
// Test support: a fresh temporary directory removed at the end of the test,
// file read/write and shell commands with captured output.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace VM::test {

class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vmk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  std::wstring wfile(const std::string& name) const {
    const std::string narrow = file(name);
    return std::wstring(narrow.begin(), narrow.end()); // test paths are ASCII
  }

private:
  std::string m_path;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string run_command(const std::string& command, int* status = nullptr) {
  struct Closer {
    int* status;
    void operator()(std::FILE* f) const {
      const int rc = ::pclose(f);
      if (status != nullptr) *status = rc;
    }
  };
  std::string out;
  {
    std::unique_ptr<std::FILE, Closer> pipe(::popen(command.c_str(), "r"), Closer{status});
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
      out.append(buffer.data(), n);
  }
  return out;
}

} // namespace VM::test
