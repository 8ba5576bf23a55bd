/*
 * Answers version and platform queries from constants; the wide forms are built anew on each call
 * from the narrow texts.
 */
#include "kernel/VmKernelVersion.h"

namespace {
constexpr const char* kVersion = "2.8.8.124";
constexpr const char* kFullVersion = "2.8.8.124Beta";

struct PlatformRow {
  uint32_t client_type;
  const char* name;
};
constexpr PlatformRow kPlatforms[] = {
    {136, "PC"},   {197, "iphone"}, {198, "ipad"}, {199, "aphone"},
    {200, "apad"}, {201, "wphone"}, {202, "wpad"}, {203, "tv"},
};
} // namespace

const char* kernel_version() { return kVersion; }
const char* kernel_full_version() { return kFullVersion; }
std::wstring kernel_version_wide() {
  const std::string s(kVersion);
  // Copying char by char into wide characters is correct because the version text is plain ASCII.
  return std::wstring(s.begin(), s.end());
}
std::wstring kernel_full_version_wide() {
  const std::string s(kFullVersion);
  return std::wstring(s.begin(), s.end());
}

std::string platform_name(uint32_t client_type) {
  for (const PlatformRow& row : kPlatforms)
    if (row.client_type == client_type) return row.name;
  // An unknown type ends here after the whole table has been scanned.
  return std::string();
}
