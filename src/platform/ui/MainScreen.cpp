/*
 * Holds one process-wide brightness value behind a mutex and announces changes to it.
 */
#include "platform/ui/MainScreen.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

MainScreen& MainScreen::main() {
  static MainScreen screen;
  return screen;
}

float MainScreen::brightness() const {
  std::lock_guard lock(m_mutex);
  return m_brightness;
}

void MainScreen::set_brightness(float brightness) {
  if (std::isnan(brightness)) return;
  brightness = std::clamp(brightness, 0.0f, 1.0f);
  {
    std::lock_guard lock(m_mutex);
    if (m_brightness == brightness) return;
    m_brightness = brightness;
  }
  // Posted after the lock is released: an observer run by this call may read brightness(), which
  // would deadlock on the non-recursive mutex if it were still held.
  foundation::NotificationCenter::default_center().post(kBrightnessDidChangeNotification);
}

void MainScreen::reset() {
  std::lock_guard lock(m_mutex);
  m_brightness = kDefaultBrightness;
}

} // namespace platform::ui
