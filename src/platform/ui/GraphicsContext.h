#pragma once
// Drawing into an Image: the context views draw with (View::draw_rect) and
// the renderer walks a tree with. Wraps one cairo context on the image's
// pixels for its lifetime; the image must outlive the context and must not
// be resized while it exists. Co-ordinates are points with y downwards.
// Text is laid out by TextLayout (fixed metrics) and drawn with pango,
// hinting off. One thread at a time.

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform::ui {

class GraphicsContext {
public:
  explicit GraphicsContext(Image& target);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // Saves/restores the transform, clip and layer state.
  void save();
  void restore();
  void translate(double dx, double dy);
  void concat(const AffineTransform& t);
  // Intersects the clip with `rect` (current co-ordinates).
  void clip_to(const Rect& rect);
  // Everything drawn until end_layer() is composited with `alpha`.
  void begin_layer();
  void end_layer(double alpha);

  void fill_rect(const Rect& rect, const Color& color);
  // The outline of `rect`, centred on its edges.
  void stroke_rect(const Rect& rect, const Color& color, double line_width);
  void stroke_line(Point from, Point to, const Color& color, double line_width);
  void fill_ellipse(const Rect& rect, const Color& color);
  // Rounded rectangles: the radius is held to half the shorter side; 0
  // gives the plain rectangle.
  void fill_rounded_rect(const Rect& rect, double radius, const Color& color);
  void stroke_rounded_rect(const Rect& rect, double radius, const Color& color, double line_width);
  void clip_to_rounded_rect(const Rect& rect, double radius);
  // The image scaled into `rect`, filtered bilinearly. A stretchable image
  // (Image::cap_insets) keeps its caps at their size and stretches only its
  // middle; caps wider than `rect` shrink in proportion.
  void draw_image(const Image& image, const Rect& rect);
  // The same, its opaque parts darkened: a pressed button's picture.
  void draw_image_darkened(const Image& image, const Rect& rect);
  // The lines of `layout` from the top of `rect`, each placed by
  // `alignment` inside the rect's width; nothing outside `rect` is drawn.
  void draw_text(const TextLayout& layout, const Rect& rect, const Color& color,
                 TextAlignment alignment);

  // Blurs what is already drawn under `rect` (current co-ordinates, within
  // the clip) with a box blur of `radius` points, three passes each way (a
  // close match of a Gaussian). Only the pixels of the layer being drawn
  // are seen: inside a begin_layer() that is what the layer holds so far.
  void blur_backdrop(const Rect& rect, double radius);

  cairo_t* native() { return m_cr; }

private:
  cairo_surface_t* m_surface = nullptr;
  cairo_t* m_cr = nullptr;
};

} // namespace platform::ui
