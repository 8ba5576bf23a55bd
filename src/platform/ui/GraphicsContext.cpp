#include "platform/ui/GraphicsContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::ui {

namespace {

// How much a pressed button's picture is darkened (black at this alpha).
constexpr double kPressedDarkening = 0.3;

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
  if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0)
    return;
  cairo_surface_t* piece = cairo_surface_create_for_rectangle(image, src.origin.x, src.origin.y,
                                                              src.size.width, src.size.height);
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
  return {{0, cap_start, image_length - cap_end, image_length},
          {origin, origin + a, origin + length - b, origin + length}};
}

// One pass of a box blur of `radius` pixels along `count` pixels that lie
// `step` bytes apart from `first`, all four premultiplied channels; pixels
// beyond the ends repeat the end ones. `line` is scratch of `count` pixels.
void box_blur_line(unsigned char* first, int count, int step, int radius,
                   std::vector<uint32_t>& line) {
  line.resize(size_t(count));
  for (int i = 0; i < count; ++i)
    std::memcpy(&line[size_t(i)], first + ptrdiff_t(i) * step, 4);
  const int window = 2 * radius + 1;
  auto at = [&](int i) { return line[size_t(std::clamp(i, 0, count - 1))]; };
  uint32_t sum[4] = {0, 0, 0, 0};
  for (int i = -radius; i <= radius; ++i) {
    const uint32_t px = at(i);
    for (int c = 0; c < 4; ++c)
      sum[c] += (px >> (8 * c)) & 0xff;
  }
  for (int i = 0; i < count; ++i) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= ((sum[c] + uint32_t(window / 2)) / uint32_t(window)) << (8 * c);
    std::memcpy(first + ptrdiff_t(i) * step, &out, 4);
    const uint32_t in = at(i + radius + 1), gone = at(i - radius);
    for (int c = 0; c < 4; ++c)
      sum[c] += ((in >> (8 * c)) & 0xff) - ((gone >> (8 * c)) & 0xff);
  }
}

} // namespace

GraphicsContext::GraphicsContext(Image& target) {
  m_surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(target.native_data()), CAIRO_FORMAT_ARGB32, target.width(),
      target.height(), target.native_stride());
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

void GraphicsContext::blur_backdrop(const Rect& rect, double radius) {
  cairo_surface_t* target = cairo_get_group_target(m_cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) {
    return;
  }
  // The rect within the clip, as a box of device pixels.
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(m_cr, &cx0, &cy0, &cx1, &cy1);
  const Rect r = rect.standardized();
  const double ux0 = std::max(r.min_x(), cx0), uy0 = std::max(r.min_y(), cy0);
  const double ux1 = std::min(r.max_x(), cx1), uy1 = std::min(r.max_y(), cy1);
  if (ux1 <= ux0 || uy1 <= uy0) return;
  double dx0 = INFINITY, dy0 = INFINITY, dx1 = -INFINITY, dy1 = -INFINITY;
  for (auto [x, y] : {std::pair{ux0, uy0}, {ux1, uy0}, {ux0, uy1}, {ux1, uy1}}) {
    cairo_user_to_device(m_cr, &x, &y);
    dx0 = std::min(dx0, x), dy0 = std::min(dy0, y), dx1 = std::max(dx1, x), dy1 = std::max(dy1, y);
  }
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  const int width = cairo_image_surface_get_width(target),
            height = cairo_image_surface_get_height(target);
  const int x0 = std::clamp(int(std::floor(dx0 + ox)), 0, width),
            x1 = std::clamp(int(std::ceil(dx1 + ox)), 0, width);
  const int y0 = std::clamp(int(std::floor(dy0 + oy)), 0, height),
            y1 = std::clamp(int(std::ceil(dy1 + oy)), 0, height);
  if (x1 <= x0 || y1 <= y0) return;
  // Points to pixels by the transform's scale.
  cairo_matrix_t m;
  cairo_get_matrix(m_cr, &m);
  const int pixels = int(std::lround(radius * std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx))));
  if (pixels <= 0) return;

  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  std::vector<uint32_t> line;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = y0; y < y1; ++y)
      box_blur_line(data + ptrdiff_t(y) * stride + ptrdiff_t(x0) * 4, x1 - x0, 4, pixels, line);
    for (int x = x0; x < x1; ++x)
      box_blur_line(data + ptrdiff_t(y0) * stride + ptrdiff_t(x) * 4, y1 - y0, stride, pixels,
                    line);
  }
  cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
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

void GraphicsContext::stroke_rounded_rect(const Rect& rect, double radius, const Color& color,
                                          double line_width) {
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
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.native_data())),
      CAIRO_FORMAT_ARGB32, image.width(), image.height(), image.native_stride());
  const EdgeInsets caps = image.cap_insets();
  if (caps != EdgeInsets{}) {
    const Spans xs = spans(image.width(), caps.left, caps.right, r.origin.x, r.size.width);
    const Spans ys = spans(image.height(), caps.top, caps.bottom, r.origin.y, r.size.height);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        draw_piece(m_cr, src,
                   Rect{xs.src[col], ys.src[row], xs.src[col + 1] - xs.src[col],
                        ys.src[row + 1] - ys.src[row]},
                   Rect{xs.dst[col], ys.dst[row], xs.dst[col + 1] - xs.dst[col],
                        ys.dst[row + 1] - ys.dst[row]});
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

void GraphicsContext::draw_image_darkened(const Image& image, const Rect& rect) {
  const Rect r = rect.standardized();
  if (image.empty() || r.empty()) return;
  cairo_push_group(m_cr);
  draw_image(image, r);
  // Only where the picture has ink: a transparent corner stays transparent.
  cairo_set_operator(m_cr, CAIRO_OPERATOR_ATOP);
  cairo_set_source_rgba(m_cr, 0, 0, 0, kPressedDarkening);
  cairo_rectangle(m_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(m_cr);
  cairo_pop_group_to_source(m_cr);
  cairo_paint(m_cr);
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
  pango_font_description_set_weight(
      desc.get(), font.weight() == FontWeight::kBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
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

} // namespace platform::ui
