/*
 * Derives the kernel home path from the environment on each call and creates it on request.
 */
#include "foundation/VmHome.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/VmUtf.h"

std::string kernel_home_dir_narrow() {
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/Documents";
}

std::wstring kernel_home_dir() { return string_to_wstring(kernel_home_dir_narrow()); }

std::string kernel_home_dir_narrow_from_wide() { return wstring_to_string(kernel_home_dir()); }

int kernel_home_ensure() {
  std::error_code ec;
  std::filesystem::create_directories(kernel_home_dir_narrow(), ec);
  // create_directories returns false for an existing directory, so the error code and is_directory
  // decide.
  return (!ec && std::filesystem::is_directory(kernel_home_dir_narrow(), ec)) ? 0 : -1;
}
