#pragma once
// The device's status bar over the top 20 points of the screen: a window of
// the status-bar level that the application does not draw into. A touch on
// it goes to the application's handler as the touches-began of the status
// bar (one touch, the window's level, the touched view's frame), which is
// how an application learns of a status-bar tap. Main thread.

#include "platform/ui/Window.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace platform::ui {

class StatusBar {
public:
  static constexpr double kHeight = 20;
  using TouchesBegan = std::function<void(std::size_t touches, double windowLevel, const Rect& viewFrame)>;

  // Shows the status bar across the screen's width (once) and sends its
  // touches to `handler` (the latest given).
  static void install(TouchesBegan handler);
  // The status bar's window, null before install().
  static std::shared_ptr<Window> window();

  // Hidden or shown by the application (before or after install()).
  static void set_hidden(bool hidden);
  static bool hidden();
  // 0 dark text (default), 1 light text.
  static void set_style(int style);
  static int style();
};

}  // namespace platform::ui
