#pragma once
// The system's volume indicator: whenever the output volume changes (the
// application's own volume drags included), the device shows a dark square
// with a speaker and the level as kSegments marks in the middle of the
// screen, above every window, for kShownSeconds, then fades it out over
// kFadeSeconds. It is the system's, not the application's: no window, no
// touches, nothing in the view dump; the screen draws it over the windows
// (Screen::render). It watches the volume from the first call of shared()
// on, and times itself on the platform clock. Thread-safe: the volume may
// change on any thread; drawing happens on the main thread.

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/GraphicsContext.h"

#include <memory>
#include <mutex>

namespace platform::device {

class VolumeIndicator {
public:
  static constexpr double kShownSeconds = 1.0;
  static constexpr double kFadeSeconds = 0.5;
  static constexpr int kSegments = 16;
  static constexpr double kSide = 160;

  static VolumeIndicator& shared();

  // 1 while shown, falling to 0 over the fade, 0 when not shown.
  double opacity() const;
  // The volume it shows (the last one announced).
  float level() const;
  // Where it is drawn on a screen of `screen` points: centred.
  static ui::Rect frame_on(ui::Size screen);
  // Draws it over whatever `ctx` holds (screen points), when shown.
  void draw(ui::GraphicsContext& ctx, ui::Size screen) const;

  // Not shown, as in a fresh process (tests).
  void reset();

private:
  VolumeIndicator();
  void volume_changed(double level);

  mutable std::mutex m_mutex;
  bool m_shown = false;   // guarded by m_mutex
  TimePoint m_changed_at; // guarded by m_mutex
  float m_level = 0;      // guarded by m_mutex
  foundation::Observation m_observation;
};

} // namespace platform::device
