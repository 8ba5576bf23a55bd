#pragma once
// The device's main screen: its brightness (0 to 1). Linux has no backlight
// to drive here, so the brightness is the stand-in's own value (a screenshot
// is the same at any brightness, as on the device). A change posts
// kBrightnessDidChangeNotification on the default notification center, on
// the calling thread (no user info; read brightness()). Thread-safe.

#include <mutex>

namespace platform::ui {

class MainScreen {
public:
  static constexpr const char* kBrightnessDidChangeNotification = "UIScreenBrightnessDidChangeNotification";
  static constexpr float kDefaultBrightness = 0.5f;

  static MainScreen& main();

  float brightness() const;
  // Clamped into [0, 1]; NaN is ignored. Posts the notification on a change.
  void set_brightness(float brightness);

  // Back to a fresh process (tests).
  void reset();

private:
  MainScreen() = default;
  mutable std::mutex m_mutex;
  float m_brightness = kDefaultBrightness; // guarded by m_mutex
};

} // namespace platform::ui
