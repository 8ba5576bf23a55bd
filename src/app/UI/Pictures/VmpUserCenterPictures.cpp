#include "app/UI/Pictures/VmpPictureFamilies.h"

#include "app/UI/Pictures/VmpPictureShapes.h"

#include <cmath>
#include <string>
#include <utility>

// Named, so a unity batch can hold this file beside the other families.
namespace vmp_user_center_pictures {

using namespace vmpic;

constexpr Rgb kMenuGrey{0.333, 0.333, 0.333}; // the menu row's text colour
constexpr Rgb kLine{0.85, 0.85, 0.85};

// A heart: the guess-you-like row.
void glyph_heart(cairo_t* cr, double s, Rgb c) {
  cairo_move_to(cr, s * 0.5, s * 0.85);
  cairo_curve_to(cr, s * 0.05, s * 0.55, s * 0.1, s * 0.12, s * 0.5, s * 0.32);
  cairo_curve_to(cr, s * 0.9, s * 0.12, s * 0.95, s * 0.55, s * 0.5, s * 0.85);
  cairo_close_path(cr);
  set(cr, c);
  cairo_fill(cr);
}

// A gear: the settings row.
void glyph_gear(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  const double cx = s / 2, cy = s / 2;
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, a);
    cairo_rectangle(cr, -s * 0.07, -s * 0.44, s * 0.14, s * 0.16);
    cairo_restore(cr);
  }
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, s * 0.3, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, s * 0.12, 0, 2 * M_PI);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// A light field with a grey edge, stretched between 10-point caps behind
// the login and feedback forms' fields.
void field(cairo_t* cr, double w, double h) {
  rounded(cr, 0.5, 0.5, w - 1, h - 1, 6);
  set(cr, kWhite);
  cairo_fill_preserve(cr);
  set(cr, Rgb{0.78, 0.78, 0.8});
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

} // namespace vmp_user_center_pictures

VmpPictureMap VmpUserCenterPictureFamily() {
  using namespace vmpic;
  using namespace vmp_user_center_pictures;
  Pictures p;
  // The user centre's menu rows: a 35-point glyph, grey, and orange for the
  // selected row.
  const std::pair<const char*, Glyph> rows[] = {{"user_center_guessulike", glyph_heart},
                                                {"user_center_history", glyph_history},
                                                {"user_center_collect", glyph_star},
                                                {"user_center_download", glyph_download},
                                                {"user_center_setting", glyph_gear}};
  for (const auto& [name, glyph] : rows) {
    p.push_back(icon(name, 35, glyph, kMenuGrey));
    p.push_back(icon(std::string(name) + "_h", 35, glyph, kOrange));
  }
  // Title bars of the user centre's pages and the scanner: light, with a
  // grey line at the foot; stretched between 12-point caps.
  p.push_back({"titleBackGround", 772, 47, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, kWhite, Rgb{0.94, 0.94, 0.95});
                 set(cr, Rgb{0.8, 0.8, 0.8});
                 cairo_rectangle(cr, 0, h - 1, w, 1);
                 cairo_fill(cr);
               }});
  // Settings: the row's disclosure arrow; the simultaneous-download choice's
  // tick.
  p.push_back({"NewArrow", 9, 15, [](cairo_t* cr, double w, double h) {
                 set(cr, kGrey);
                 cairo_set_line_width(cr, 2);
                 cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                 cairo_move_to(cr, 1.5, 1.5);
                 cairo_line_to(cr, w - 2, h / 2);
                 cairo_line_to(cr, 1.5, h - 1.5);
                 cairo_stroke(cr);
               }});
  p.push_back(icon("download_num", 20, glyph_check, kOrange));
  // Login and feedback forms: the fields' background and the divider
  // between two fields.
  p.push_back({"ListImage", 21, 21, field});
  p.push_back({"Setting_line", 300, 1, [](cairo_t* cr, double w, double h) {
                 set(cr, kLine);
                 cairo_rectangle(cr, 0, 0, w, h);
                 cairo_fill(cr);
               }});
  // The about page's update button, pressed.
  p.push_back({"AboutcheckUpdate_press", 200, 44, [](cairo_t* cr, double w, double h) {
                 rounded(cr, 1, 1, w - 2, h - 2, 8);
                 set(cr, kLight);
                 cairo_fill_preserve(cr);
                 cairo_set_line_width(cr, 1);
                 set(cr, Rgb{0.7, 0.7, 0.7});
                 cairo_stroke(cr);
                 glyph_refresh(cr, h, kBrandDark);
               }});
  // Favourites tiles: the "new" mark on the picture's top right corner.
  p.push_back({"media_is_new", 40, 40, [](cairo_t* cr, double w, double h) {
                 cairo_move_to(cr, 0, 0);
                 cairo_line_to(cr, w, 0);
                 cairo_line_to(cr, w, h);
                 cairo_close_path(cr);
                 set(cr, Rgb{0.9, 0.2, 0.2});
                 cairo_fill(cr);
                 text(cr, "新", w * 0.68, h * 0.3, 12, kWhite, true);
               }});
  return p.take();
}
