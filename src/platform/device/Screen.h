#pragma once
// The device's display as the touch screen and the pictures see it: every
// visible window, lowest level first (equal levels in the order they were
// made), drawn over one another at their frames; a point belongs to the
// topmost visible window containing it. Also finds views by what they show,
// as a person reading the screen would. Main thread.

#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::device {

class Screen {
public:
  // The screen's size in points (the device's screen).
  static ui::Size size();
  // Visible windows, bottom first.
  static std::vector<std::shared_ptr<ui::Window>> visible_windows();
  // The topmost visible window containing `p` (screen points), or null.
  static std::shared_ptr<ui::Window> window_at(ui::Point p);
  // Every visible window drawn over white, at the screen's size.
  static ui::Image render();
  // render() into `out`, whose memory is reused when it has the screen's
  // size; every pixel is drawn afresh. The system's volume indicator, while
  // shown, lies over every window.
  static void render_into(ui::Image& out);

  // The light the display gives a drawn picture at the main screen's
  // brightness (0 to 1), as a factor on each colour: the stand-in's default
  // brightness shows the picture as drawn, darker settings dim it down to
  // kDimmestLight at 0 and brighter ones lift it up to kBrightestLight at 1.
  // Pictures (render(), a script's png) are taken before the light, as a
  // device's screenshots are; the frames a person watches carry it.
  static constexpr double kDimmestLight = 0.2;
  static constexpr double kBrightestLight = 1.25;
  static double light_for_brightness(float brightness);
  // Multiplies every colour of `picture` by `light` (channels stop at full).
  static void apply_light(ui::Image& picture, double light);
  // The view trees of the visible windows (top first) and their controllers.
  static std::string dump();

  // The text a view shows: a label's text, a button's current title, a text
  // field's text or, while empty, its placeholder; "" for other views.
  static std::string text_of(const ui::View& view);
  // The visible part of `view` in screen points; empty when it is hidden,
  // transparent, clipped away, off screen or (its middle) under a window of
  // a higher level.
  static ui::Rect visible_rect(const ui::View& view);
  // The topmost visible view whose text or name (identifier) is `text`; when
  // none is equal, the topmost one whose text contains it. Null when none.
  static std::shared_ptr<ui::View> find(const std::string& text);
  // The quarter-turns (0 to 3, clockwise) at which the topmost view filling
  // the screen shows its content: 1 when a screen laid out upright stands on
  // its side with its top along the right edge. A person turns the device
  // the other way to read it. 0 while that view is turned by other than a
  // quarter (an animation under way).
  static int quarter_turns();

  // The back button of the page on top: a visible view named "back", or the
  // leftmost button of the topmost visible navigation bar. Null when none.
  static std::shared_ptr<ui::View> find_back();
};

} // namespace platform::device
