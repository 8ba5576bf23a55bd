/*
 * Draws pictures as cairo vector shapes and wraps them as named entries. The shape and glyph
 * functions work at once on the context they are given, while the builders, such as icon or guide,
 * paint nothing: they return a Picture whose lambda holds copies of its arguments and paints when
 * it is called later. Pictures gathers these by name into the map that take() hands over. Colour,
 * line width and path live in the shared cairo context and outlast a call, so a shape sets its own
 * colour before it fills or strokes.
 */
#include "app/UI/Pictures/VmpPictureShapes.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace vmpic {

void set(cairo_t* cr, Rgb c, double a) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Only builds the outline; the caller fills it. The radius is cut to half the shorter side so that
// corners cannot overlap: a 100 by 6 box asked for radius 10 gets 3.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  // Without a new sub-path, cairo would join a leftover current point to the first arc with a
  // line.
  cairo_new_sub_path(cr);
  // The arcs run clockwise from the top right corner, and cairo adds the straight edge between one
  // arc and the next.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Text centred on (cx, cy) in the CJK-capable sans face.
void text(cairo_t* cr, const std::string& s, double cx, double cy, double size, Rgb c, bool bold) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font =
      pango_font_description_from_string(bold ? "WenQuanYi Micro Hei Bold" : "WenQuanYi Micro Hei");
  // An absolute size is in the drawing's own units, so the text does not depend on the font
  // resolution.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, s.c_str(), -1);
  int w = 0, h = 0;
  // This measures the logical box, line height included, so centring follows the font's metrics
  // and not the visible ink.
  pango_layout_get_pixel_size(layout, &w, &h);
  set(cr, c);
  cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
  pango_cairo_show_layout(cr, layout);
  // The layout took its own copy of the description, so this one is still ours to free.
  pango_font_description_free(font);
  g_object_unref(layout);
}

void vertical_gradient(cairo_t* cr, double w, double h, Rgb top, Rgb bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  // The context keeps its own reference to the pattern, which remains the source until another
  // colour is set.
  cairo_pattern_destroy(p);
}

// The application's mark: a play triangle in a rounded square.
void mark(cairo_t* cr, double x, double y, double s, Rgb back, Rgb fore) {
  rounded(cr, x, y, s, s, s * 0.22);
  set(cr, back);
  cairo_fill(cr);
  // The triangle's box sits right of the middle, but its centroid is at about 0.507 across and 0.5
  // down, which makes it look centred.
  cairo_move_to(cr, x + s * 0.38, y + s * 0.27);
  cairo_line_to(cr, x + s * 0.38, y + s * 0.73);
  cairo_line_to(cr, x + s * 0.76, y + s * 0.5);
  cairo_close_path(cr);
  set(cr, fore);
  cairo_fill(cr);
}

// A film-frame placeholder for pictures still loading.
void placeholder(cairo_t* cr, double w, double h) {
  set(cr, kLight);
  cairo_paint(cr);
  // The mark takes 36% of the shorter side and is raised to leave room for the name. At 200 by 100
  // it is 36 wide at (82, 26), with the name centred at y 72 in size 10; below a height of 100 the
  // name is left out.
  const double s = std::min(w, h) * 0.36;
  mark(cr, (w - s) / 2, (h - s) / 2 - h * 0.06, s, kGrey, kLight);
  if (h >= 100)
    text(cr, "Velmorin", w / 2, h / 2 + s / 2 + 4, std::max(10.0, h * 0.07), kGrey, true);
}

// Bar and tab glyphs drawn on an s-by-s square.
void glyph_home(cairo_t* cr, double s, Rgb c) {
  // The outline runs clockwise from the roof's tip; the eaves overhang the walls by 0.1 on both
  // sides.
  cairo_move_to(cr, s * 0.5, s * 0.18);
  cairo_line_to(cr, s * 0.85, s * 0.5);
  cairo_line_to(cr, s * 0.75, s * 0.5);
  cairo_line_to(cr, s * 0.75, s * 0.82);
  cairo_line_to(cr, s * 0.25, s * 0.82);
  cairo_line_to(cr, s * 0.25, s * 0.5);
  cairo_line_to(cr, s * 0.15, s * 0.5);
  cairo_close_path(cr);
  set(cr, c);
  cairo_fill(cr);
}

void glyph_person(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_arc(cr, s * 0.5, s * 0.35, s * 0.17, 0, 2 * M_PI);
  cairo_fill(cr);
  // Filling closes the half circle along its flat base. Its top is at 0.57 and the head ends at
  // 0.52, which keeps a thin gap between them.
  cairo_arc(cr, s * 0.5, s * 0.9, s * 0.33, M_PI, 2 * M_PI);
  cairo_fill(cr);
}

void glyph_more(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  for (int i = 0; i < 3; ++i) {
    // Each dot is filled on its own, since arcs sharing a path would be joined by lines.
    cairo_arc(cr, s * (0.25 + 0.25 * i), s * 0.5, s * 0.08, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

void glyph_star(cairo_t* cr, double s, Rgb c) {
  // Ten corners, 36 degrees apart, alternate between the outer radius 0.4 and the inner 0.17.
  // Corner 0 is at -90 degrees, the top point (0.5, 0.13).
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double r = (i % 2 == 0 ? 0.4 : 0.17) * s;
    const double x = s * 0.5 + r * std::cos(a), y = s * 0.53 + r * std::sin(a);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  set(cr, c);
  cairo_fill(cr);
}

void glyph_download(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.1);
  cairo_move_to(cr, s * 0.5, s * 0.15);
  // The shaft stops at 0.62, short of the arrowhead's corner at 0.68, so its square end does not
  // show past the tip.
  cairo_line_to(cr, s * 0.5, s * 0.62);
  cairo_stroke(cr);
  cairo_move_to(cr, s * 0.28, s * 0.45);
  cairo_line_to(cr, s * 0.5, s * 0.68);
  cairo_line_to(cr, s * 0.72, s * 0.45);
  cairo_stroke(cr);
  cairo_move_to(cr, s * 0.2, s * 0.84);
  cairo_line_to(cr, s * 0.8, s * 0.84);
  cairo_stroke(cr);
}

void glyph_history(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.09);
  cairo_arc(cr, s * 0.5, s * 0.5, s * 0.34, 0, 2 * M_PI);
  cairo_stroke(cr);
  // Both hands form one path, so they meet in a proper join.
  cairo_move_to(cr, s * 0.5, s * 0.28);
  cairo_line_to(cr, s * 0.5, s * 0.52);
  cairo_line_to(cr, s * 0.68, s * 0.62);
  cairo_stroke(cr);
}

void glyph_search(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.1);
  cairo_arc(cr, s * 0.43, s * 0.43, s * 0.24, 0, 2 * M_PI);
  cairo_stroke(cr);
  // The handle starts on the lens's rim: 0.43 + 0.24 * cos 45° is about 0.6.
  cairo_move_to(cr, s * 0.6, s * 0.6);
  cairo_line_to(cr, s * 0.84, s * 0.84);
  cairo_stroke(cr);
}

void glyph_check(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.11);
  cairo_move_to(cr, s * 0.22, s * 0.52);
  cairo_line_to(cr, s * 0.43, s * 0.72);
  cairo_line_to(cr, s * 0.8, s * 0.3);
  cairo_stroke(cr);
}

void glyph_wifi(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.08);
  for (int i = 1; i <= 3; ++i) {
    // The three arcs share the dot's centre and span about 101 degrees around straight up, with
    // radii 0.17, 0.34 and 0.51.
    cairo_arc(cr, s * 0.5, s * 0.78, s * 0.17 * i, -M_PI * 0.78, -M_PI * 0.22);
    cairo_stroke(cr);
  }
  cairo_arc(cr, s * 0.5, s * 0.78, s * 0.06, 0, 2 * M_PI);
  cairo_fill(cr);
}

void glyph_refresh(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.1);
  // The sweep of 324 degrees leaves a gap just right of the top; the arrowhead covers the arc's
  // start, near (0.68, 0.26).
  cairo_arc(cr, s * 0.5, s * 0.5, s * 0.3, -M_PI * 0.3, M_PI * 1.5);
  cairo_stroke(cr);
  cairo_move_to(cr, s * 0.62, s * 0.1);
  cairo_line_to(cr, s * 0.82, s * 0.28);
  cairo_line_to(cr, s * 0.56, s * 0.34);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void glyph_arrow_down(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.12);
  cairo_move_to(cr, s * 0.5, s * 0.1);
  cairo_line_to(cr, s * 0.5, s * 0.85);
  cairo_stroke(cr);
  cairo_move_to(cr, s * 0.2, s * 0.6);
  cairo_line_to(cr, s * 0.5, s * 0.9);
  cairo_line_to(cr, s * 0.8, s * 0.6);
  cairo_stroke(cr);
}

// A chevron pointing left (back buttons) or right (more), or a transport
// symbol: previous, play, pause, next.
void glyph_chevron(cairo_t* cr, double s, Rgb c, bool left) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.09);
  // The round cap and join stay set on the context after this call.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The two directions mirror each other about 0.5: 0.6 and 0.35 become 0.4 and 0.65.
  const double x0 = left ? 0.6 : 0.4, x1 = left ? 0.35 : 0.65;
  cairo_move_to(cr, s * x0, s * 0.25);
  cairo_line_to(cr, s * x1, s * 0.5);
  cairo_line_to(cr, s * x0, s * 0.75);
  cairo_stroke(cr);
}

void glyph_transport(cairo_t* cr, double s, Rgb c, int kind) {
  set(cr, c);
  // Points right when tip is greater than base, and left otherwise.
  const auto triangle = [cr, s](double tip, double base) {
    cairo_move_to(cr, s * base, s * 0.25);
    cairo_line_to(cr, s * tip, s * 0.5);
    cairo_line_to(cr, s * base, s * 0.75);
    cairo_close_path(cr);
    cairo_fill(cr);
  };
  if (kind == 0) { // previous
    cairo_rectangle(cr, s * 0.22, s * 0.25, s * 0.08, s * 0.5);
    cairo_fill(cr);
    triangle(0.3, 0.75);
  } else if (kind == 1) { // play
    triangle(0.78, 0.3);
  } else if (kind == 2) { // pause
    cairo_rectangle(cr, s * 0.3, s * 0.25, s * 0.13, s * 0.5);
    cairo_rectangle(cr, s * 0.57, s * 0.25, s * 0.13, s * 0.5);
    cairo_fill(cr);
  } else { // next
    // Mirrors the previous symbol, with the tip touching the bar at 0.7. Any kind other than 0, 1
    // or 2 ends up here.
    triangle(0.7, 0.25);
    cairo_rectangle(cr, s * 0.7, s * 0.25, s * 0.08, s * 0.5);
    cairo_fill(cr);
  }
}

Picture icon(std::string name, int size, Glyph g, Rgb c) {
  // The glyph's square follows the width alone; the height is ignored.
  return {std::move(name), size, size, [g, c](cairo_t* cr, double w, double) { g(cr, w, c); }};
}

// A tab icon: the glyph alone on a 60-point square (the tab button places it
// on its icon canvas and writes the title under it), grey or highlighted.
Picture tab(std::string name, Glyph g, bool selected) {
  return {std::move(name), 60, 60, [g, selected](cairo_t* cr, double w, double) {
            cairo_save(cr);
            // Leaves a tenth of the width free on each side: at 60 the glyph is 48 wide and starts
            // at 6. The restore undoes the shift for later drawing.
            cairo_translate(cr, w * 0.1, w * 0.1);
            g(cr, w * 0.8, selected ? kAccent : kGrey);
            cairo_restore(cr);
          }};
}

// The page picks one of three top colours and must be 0, 1 or 2.
Picture guide(std::string name, int page, std::string title, std::string line) {
  return {std::move(name), 1024, 768, [page, title, line](cairo_t* cr, double w, double h) {
            const Rgb tops[] = {kBrand, {0.16, 0.64, 0.52}, {0.55, 0.36, 0.85}};
            vertical_gradient(cr, w, h, tops[page], kBrandDark);
            for (int i = 0; i < 7; ++i) {
              set(cr, kWhite, 0.06);
              // The circles grow from radius 40 to 148 and cycle through four heights; the page
              // number shifts that cycle. Filling them one by one lets overlaps show brighter.
              cairo_arc(cr, w * (0.1 + 0.14 * i), h * (0.25 + 0.08 * ((i * 5 + page) % 4)),
                        40 + 18 * i, 0, 2 * M_PI);
              cairo_fill(cr);
            }
            mark(cr, w / 2 - 70, h * 0.22, 140, kWhite, tops[page]);
            text(cr, title, w / 2, h * 0.58, 44, kWhite, true);
            text(cr, line, w / 2, h * 0.67, 24, kWhite);
          }};
}

// The screens put their own text under an empty state's picture.
Picture empty_state(std::string name, Glyph g) {
  return {std::move(name), 272, 219, [g](cairo_t* cr, double w, double h) {
            cairo_arc(cr, w / 2, h / 2, 90, 0, 2 * M_PI);
            set(cr, kLight);
            cairo_fill(cr);
            cairo_save(cr);
            // The disc and glyph have fixed sizes, so another picture size only moves their
            // centre. At 272 by 219 the glyph starts at (81, 54.5).
            cairo_translate(cr, (w - 110) / 2, (h - 110) / 2);
            g(cr, 110, kGrey);
            cairo_restore(cr);
          }};
}

void glyph_no_network(cairo_t* cr, double s, Rgb c) {
  // The given colour applies to the waves only; the red stroke must come after them to lie on top.
  glyph_wifi(cr, s, c);
  set(cr, {0.9, 0.3, 0.3});
  cairo_set_line_width(cr, s * 0.08);
  cairo_move_to(cr, s * 0.2, s * 0.2);
  cairo_line_to(cr, s * 0.8, s * 0.85);
  cairo_stroke(cr);
}

void glyph_cellular(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  for (int i = 0; i < 4; ++i) {
    // Bars grow upwards from a common base at 0.85, so the top is the base less the height: the
    // last bar is 0.74 high and starts at 0.11.
    const double bar = s * (0.2 + 0.18 * i);
    cairo_rectangle(cr, s * (0.14 + 0.19 * i), s * 0.85 - bar, s * 0.13, bar);
    cairo_fill(cr);
  }
}

Picture button(std::string name, int w, int h, Rgb c, std::string label) {
  return {std::move(name), w, h, [c, label](cairo_t* cr, double bw, double bh) {
            // The box is inset by one unit, while radius and label follow the full height: at 100
            // by 40 the box is 98 by 38, the radius 10 and the text size 16.8.
            rounded(cr, 1, 1, bw - 2, bh - 2, bh * 0.25);
            set(cr, c);
            cairo_fill(cr);
            if (!label.empty()) text(cr, label, bw / 2, bh / 2, bh * 0.42, kWhite, true);
          }};
}

// A bar: a filled rounded rectangle of one colour (progress tracks, strips).
Picture bar(std::string name, int w, int h, Rgb c, double alpha) {
  return {std::move(name), w, h, [c, alpha](cairo_t* cr, double w, double h) {
            // Half the shorter side as radius gives fully round ends.
            rounded(cr, 0, 0, w, h, std::min(w, h) / 2);
            set(cr, c, alpha);
            cairo_fill(cr);
          }};
}

// A rank badge: a coloured corner tab.
Picture rank_badge(std::string name, Rgb c) {
  return {std::move(name), 40, 40, [c](cairo_t* cr, double w, double h) {
            // The triangle fills the top left half, with its right angle at the origin.
            cairo_move_to(cr, 0, 0);
            cairo_line_to(cr, w, 0);
            cairo_line_to(cr, 0, h);
            cairo_close_path(cr);
            set(cr, c);
            cairo_fill(cr);
          }};
}

void Pictures::push_back(Picture p) {
  // The name becomes the map key, and assigning through it is what lets a later picture replace an
  // earlier one.
  const std::string name = p.name;
  m_pictures[name] = VmpDrawnPicture{p.width, p.height, std::move(p.draw)};
}

} // namespace vmpic
