#pragma once
// Draws a view tree into an image, as the screen would show it: the given
// view at the image's origin (its own position ignored), then every visible
// view by its frame, transform, alpha, background, clipping and
// draw_rect(), subviews in order. A layout pass runs first. Hidden views
// and views with alpha 0 draw nothing (the root itself is always drawn). Main thread.

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <string>

namespace platform::ui {

class GraphicsContext;

class Renderer {
public:
  // An image of the view's bounds size (rounded up) over `backdrop`.
  static Image render(View& root, const Color& backdrop = Color::clear());
  // Draws the view tree into `ctx` as render() does into its image: the
  // root's bounds at the context's current origin, nothing clipped but what
  // the views clip.
  static void draw(View& root, GraphicsContext& ctx);
  // render() over white, written as PNG (durably); false with `error` set.
  static bool render_png(View& root, const std::string& path, std::string* error = nullptr);
};

}  // namespace platform::ui
