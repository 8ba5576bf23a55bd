/*
 * Creates a uniquely named folder with mkdtemp and removes the whole tree on destruction unless it
 * is to be kept.
 */
#include "testbed/support/VmTempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace VM {

VmTempDir::VmTempDir(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  pattern += "/";
  pattern += prefix;
  pattern += "XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it gets a writable, null-terminated copy, and
  // the pattern stays intact for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("cannot create a folder like " + pattern + ": " +
                             std::strerror(errno));
  m_path = buffer.data();
}

VmTempDir::~VmTempDir() {
  if (m_keep) return;
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

} // namespace VM
