#pragma once
// A fresh folder under $TMPDIR (or /tmp) that lives as long as this object.
// The destructor removes it with everything in it, unless keep() was called;
// removal errors are ignored (a test's cleanup must not throw).

#include <filesystem>
#include <string_view>

namespace VM {

class VmTempDir {
public:
  // Creates "<tmp>/<prefix>XXXXXX"; throws std::runtime_error when it cannot.
  explicit VmTempDir(std::string_view prefix = "vm.");
  ~VmTempDir();
  VmTempDir(const VmTempDir&) = delete;
  VmTempDir& operator=(const VmTempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // Leaves the folder in place at destruction (for looking at it after a run).
  void keep() { m_keep = true; }

private:
  std::filesystem::path m_path;
  bool m_keep = false;
};

} // namespace VM
