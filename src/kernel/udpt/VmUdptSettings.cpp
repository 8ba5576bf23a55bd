#include "kernel/udpt/VmUdptSettings.h"

#include <cstdint>

#include "foundation/VmSettings.h"

namespace udpt {
namespace {

constexpr int32_t kDefaultFloor = 40000;
constexpr uint32_t kDefaultStartRate = 2500;
// Room for the limit's growth step within the signed 32-bit limit.
constexpr long long kMaxRate = INT32_MAX - 5120;

long long clamped(const char* name, long long fallback, long long lowest) {
  const long long v = VM::setting_int(name, fallback);
  return v >= lowest && v <= kMaxRate ? v : fallback;
}

} // namespace

int32_t upload_floor() {
  static const auto s_value = static_cast<int32_t>(clamped("udpt_upload_floor", kDefaultFloor, kDefaultFloor));
  return s_value;
}

uint32_t connection_start_rate() {
  static const auto s_value =
      static_cast<uint32_t>(clamped("udpt_connection_start_rate", kDefaultStartRate, 1));
  return s_value;
}

int32_t min_window() {
  static const auto s_value = static_cast<int32_t>(clamped("udpt_min_window", 13, 13));
  return s_value;
}

int32_t announce_per_tick() {
  static const auto s_value = static_cast<int32_t>(clamped("udpt_announce_per_tick", 1, 1));
  return s_value;
}

int32_t receive_buffers() {
  // Read at every link's start (not cached), so a test can change it.
  return static_cast<int32_t>(clamped("udpt_receive_buffers", 1, 1));
}

int64_t busy_pause_ms() {
  static const auto s_value = static_cast<int64_t>(clamped("udpt_busy_pause_ms", 20, 1));
  return s_value > 100 ? 20 : s_value;
}

} // namespace udpt
