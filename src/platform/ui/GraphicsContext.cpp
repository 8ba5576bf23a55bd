#include "platform/ui/GraphicsContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace platform::ui {

namespace {

void set_color(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

struct GObjectDeleter {
  void operator()(void* p) const { g_object_unref(p); }
};
struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* p) const { pango_font_description_free(p); }
};
struct FontOptionsDeleter {
  void operator()(cairo_font_options_t* p) const { cairo_font_options_destroy(p); }
};

// Pango and fontconfig keep process-wide caches (font maps, the font
// configuration loaded on first use) that are not safe to fill from two
// threads at once; windows draw on the main thread, but pictures and tests
// may render elsewhere. All text drawing takes this lock, so the font
// libraries only ever run on one thread at a time.
std::mutex& text_mutex() {
  static auto* mutex = new std::mutex; // lives for the process: a late draw may run during exit
  return *mutex;
}

void rounded_path(cairo_t* cr, const Rect& rect, double radius) {
  const Rect r = rect.standardized();
  radius = std::clamp(radius, 0.0, std::min(r.size.width, r.size.height) / 2);
  if (radius <= 0) {
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    return;
  }
  const double x0 = r.min_x(), y0 = r.min_y(), x1 = r.max_x(), y1 = r.max_y();
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// One piece of a picture, `src` (pixels) scaled into `dst` (points); the
// piece is a sub-surface padded at its own edges, so scaling does not blend
// in its neighbours' pixels.
void draw_piece(cairo_t* cr, cairo_surface_t* image, const Rect& src, const Rect& dst) {
  if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
  cairo_surface_t* piece =
      cairo_surface_create_for_rectangle(image, src.origin.x, src.origin.y, src.size.width, src.size.height);
  cairo_save(cr);
  cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
  cairo_clip(cr);
  cairo_translate(cr, dst.origin.x, dst.origin.y);
  cairo_scale(cr, dst.size.width / src.size.width, dst.size.height / src.size.height);
  cairo_set_source_surface(cr, piece, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(piece);
}

// Where the three pieces of one axis go: the caps keep their length (both
// shrink in proportion when the target is shorter than they are together),
// the middle takes the rest.
struct Spans {
  double src[4];
  double dst[4];
};

Spans spans(double image_length, double cap_start, double cap_end, double origin, double length) {
  cap_start = std::clamp(cap_start, 0.0, image_length);
  cap_end = std::clamp(cap_end, 0.0, image_length - cap_start);
  double a = cap_start, b = cap_end;
  if (a + b > length && a + b > 0) {
    const double k = length / (a + b);
    a *= k;
    b *= k;
  }
  return {{0, cap_start, image_length - cap_end, image_length}, {origin, origin + a, origin + length - b, origin + length}};
}

}  // namespace

GraphicsContext::GraphicsContext(Image& target) {
  m_surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target.native_data()),
                                                  CAIRO_FORMAT_ARGB32, target.width(), target.height(),
                                                  target.native_stride());
  m_cr = cairo_create(m_surface);
}

GraphicsContext::~GraphicsContext() {
  cairo_destroy(m_cr);
  cairo_surface_flush(m_surface);
  cairo_surface_destroy(m_surface);
}

void GraphicsContext::save() { cairo_save(m_cr); }
void GraphicsContext::restore() { cairo_restore(m_cr); }
void GraphicsContext::translate(double dx, double dy) { cairo_translate(m_cr, dx, dy); }

void GraphicsContext::concat(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(m_cr, &m);
}

void GraphicsContext::clip_to(const Rect& rect) {
  const Rect r = rect.standardized();
  cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_clip(m_cr);
}

void GraphicsContext::begin_layer() { cairo_push_group(m_cr); }

void GraphicsContext::end_layer(double alpha) {
  cairo_pop_group_to_source(m_cr);
  cairo_paint_with_alpha(m_cr, alpha);
}

void GraphicsContext::fill_rect(const Rect& rect, const Color& color) {
  const Rect r = rect.standardized();
  set_color(m_cr, color);
  cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(m_cr);
}

void GraphicsContext::stroke_rect(const Rect& rect, const Color& color, double line_width) {
  const Rect r = rect.standardized();
  set_color(m_cr, color);
  cairo_set_line_width(m_cr, line_width);
  cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_stroke(m_cr);
}

void GraphicsContext::stroke_line(Point from, Point to, const Color& color, double line_width) {
  set_color(m_cr, color);
  cairo_set_line_width(m_cr, line_width);
  cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(m_cr, from.x, from.y);
  cairo_line_to(m_cr, to.x, to.y);
  cairo_stroke(m_cr);
}

void GraphicsContext::fill_ellipse(const Rect& rect, const Color& color) {
  const Rect r = rect.standardized();
  if (r.empty()) return;
  set_color(m_cr, color);
  cairo_save(m_cr);
  cairo_translate(m_cr, r.mid_x(), r.mid_y());
  cairo_scale(m_cr, r.size.width / 2, r.size.height / 2);
  cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(m_cr);
  cairo_fill(m_cr);
}

void GraphicsContext::fill_rounded_rect(const Rect& rect, double radius, const Color& color) {
  set_color(m_cr, color);
  rounded_path(m_cr, rect, radius);
  cairo_fill(m_cr);
}

void GraphicsContext::stroke_rounded_rect(const Rect& rect, double radius, const Color& color, double line_width) {
  set_color(m_cr, color);
  cairo_set_line_width(m_cr, line_width);
  rounded_path(m_cr, rect, radius);
  cairo_stroke(m_cr);
}

void GraphicsContext::clip_to_rounded_rect(const Rect& rect, double radius) {
  rounded_path(m_cr, rect, radius);
  cairo_clip(m_cr);
}

void GraphicsContext::draw_image(const Image& image, const Rect& rect) {
  const Rect r = rect.standardized();
  if (image.empty() || r.empty()) return;
  cairo_surface_t* src = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.native_data())), CAIRO_FORMAT_ARGB32,
      image.width(), image.height(), image.native_stride());
  const EdgeInsets caps = image.cap_insets();
  if (caps != EdgeInsets{}) {
    const Spans xs = spans(image.width(), caps.left, caps.right, r.origin.x, r.size.width);
    const Spans ys = spans(image.height(), caps.top, caps.bottom, r.origin.y, r.size.height);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        draw_piece(m_cr, src, Rect{xs.src[col], ys.src[row], xs.src[col + 1] - xs.src[col], ys.src[row + 1] - ys.src[row]},
                   Rect{xs.dst[col], ys.dst[row], xs.dst[col + 1] - xs.dst[col], ys.dst[row + 1] - ys.dst[row]});
      }
    }
    cairo_surface_destroy(src);
    return;
  }
  cairo_save(m_cr);
  cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_clip(m_cr);
  cairo_translate(m_cr, r.origin.x, r.origin.y);
  cairo_scale(m_cr, r.size.width / image.width(), r.size.height / image.height());
  cairo_set_source_surface(m_cr, src, 0, 0);
  // Pad so that edge pixels are not blended with transparency when scaling.
  cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(m_cr);
  cairo_restore(m_cr);
  cairo_surface_destroy(src);
}

void GraphicsContext::draw_text(const TextLayout& layout, const Rect& rect, const Color& color,
                                TextAlignment alignment) {
  if (layout.lines().empty() || color.is_clear()) return;
  const Font& font = layout.font();
  const std::lock_guard<std::mutex> text_lock(text_mutex());
  std::unique_ptr<PangoLayout, GObjectDeleter> pl(pango_cairo_create_layout(m_cr));
  std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> options(cairo_font_options_create());
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(pl.get()), options.get());
  pango_layout_context_changed(pl.get());
  std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), font.family().c_str());
  pango_font_description_set_absolute_size(desc.get(), font.size() * PANGO_SCALE);
  pango_font_description_set_weight(desc.get(),
                                    font.weight() == FontWeight::kBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(pl.get(), desc.get());

  const Rect r = rect.standardized();
  cairo_save(m_cr);
  cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_clip(m_cr);
  set_color(m_cr, color);
  const double line_height = font.line_height();
  const double pitch = layout.line_pitch();
  double top = r.origin.y;
  for (const TextLine& line : layout.lines()) {
    if (top >= r.max_y()) break;
    double x = r.origin.x;
    if (alignment == TextAlignment::kCenter) x += (r.size.width - line.width) / 2;
    if (alignment == TextAlignment::kRight) x += r.size.width - line.width;
    pango_layout_set_text(pl.get(), line.text.data(), static_cast<int>(line.text.size()));
    // Pango's own line box is centred in the model's line box.
    PangoRectangle logical;
    pango_layout_get_extents(pl.get(), nullptr, &logical);
    const double pango_height = double(logical.height) / PANGO_SCALE;
    const double pango_width = double(logical.width) / PANGO_SCALE;
    // The model's widths place and cut the text; a drawn line wider than
    // its model width (another face stands in for the named one) is
    // narrowed to it, so an aligned text is not cut at the label's edge.
    const bool narrow = line.width > 0 && pango_width > line.width;
    cairo_save(m_cr);
    cairo_translate(m_cr, x, top + (line_height - pango_height) / 2);
    if (narrow) cairo_scale(m_cr, line.width / pango_width, 1);
    cairo_move_to(m_cr, 0, 0);
    pango_cairo_show_layout(m_cr, pl.get());
    cairo_restore(m_cr);
    top += pitch;
  }
  cairo_restore(m_cr);
}

}  // namespace platform::ui
