#pragma once
// What the application asks of the device's display besides drawing on it:
// the idle timer (the screen dims after a while of no touches unless the
// application turns that off, as a playing film does) and the orientation
// it asks the device to turn to (the platform's orientation codes; 0, the
// unknown one, until asked). Nothing on this stand-in dims or turns; the
// requests are kept for whoever looks. Any thread.

#include <cstdint>

namespace platform::ui {

class DeviceDisplay {
public:
  static void set_idle_timer_disabled(bool disabled);
  static bool idle_timer_disabled();
  static void set_orientation(std::int32_t orientation);
  static std::int32_t orientation();
};

}  // namespace platform::ui
