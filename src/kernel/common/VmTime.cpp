/*
 * Formats the kernel clock's wall time as local or UTC text, cut to whole seconds.
 */
#include "kernel/common/VmTime.h"

#include <ctime>

#include "foundation/VmClock.h"

namespace {

std::time_t wall_seconds() { return static_cast<std::time_t>(now_ms_absolute() / 1000); }

std::string format_tm(const std::tm& tm, const char* pattern) {
  char buffer[80];
  // strftime returns 0 when the text does not fit, which gives an empty string here; 80 bytes
  // leave ample room for both patterns.
  const size_t n = std::strftime(buffer, sizeof(buffer), pattern, &tm);
  return std::string(buffer, n);
}

} // namespace

std::string local_time_string() {
  const std::time_t t = wall_seconds();
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::string();
  return format_tm(tm, "%Y/%m/%d %H:%M:%S");
}

std::string gmt_time_string() {
  const std::time_t t = wall_seconds();
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return std::string();
  return format_tm(tm, "%a %b %d %X %Y");
}
