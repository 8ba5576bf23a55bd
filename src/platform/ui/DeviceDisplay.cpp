/*
 * Holds both requests in process-wide atomics, so one thread can set a value while another reads
 * it without a lock; neither value affects the other.
 */
#include "platform/ui/DeviceDisplay.h"

#include <atomic>

namespace platform::ui {

namespace {
std::atomic<bool> g_idle_timer_disabled{false};
std::atomic<std::int32_t> g_orientation{0};
}  // namespace

void DeviceDisplay::set_idle_timer_disabled(bool disabled) { g_idle_timer_disabled = disabled; }
bool DeviceDisplay::idle_timer_disabled() { return g_idle_timer_disabled; }
void DeviceDisplay::set_orientation(std::int32_t orientation) { g_orientation = orientation; }
std::int32_t DeviceDisplay::orientation() { return g_orientation; }

}  // namespace platform::ui
