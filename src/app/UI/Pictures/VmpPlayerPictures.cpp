/*
 * Builds the player screen's table of pictures: for each name, a size in points and a function
 * that paints it with cairo. Nothing is painted while the table is built; the functions run later,
 * when given a context and its width and height. Most of them choose a colour, then call a shared
 * shape helper with a centre and a size. The helpers paint with whatever source is current, so
 * colour comes first, except in the logo, which sets its own. Fill and stroke empty the path,
 * which lets the next shape start from nothing.
 */
#include "app/UI/Pictures/VmpPictureFamilies.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>

// Named, so a unity batch can hold this file beside the other families.
namespace vmp_player_pictures {
namespace {

using Picture = VmpDrawnPicture;

void rgba(cairo_t* cr, double r, double g, double b, double a = 1) {
  cairo_set_source_rgba(cr, r, g, b, a);
}
// The shared colour pair of the buttons: opaque orange when pressed, otherwise white at 95%
// opacity. It only sets the source, so call it before the shape is filled or stroked.
void white(cairo_t* cr, bool pressed) {
  pressed ? rgba(cr, 0.97, 0.43, 0) : rgba(cr, 1, 1, 1, 0.95);
}

// A play sign pointing right, s high and 0.95 s wide. It reaches further right of cx than left: at
// s = 28 it runs from cx - 11.2 to cx + 15.4. The fill takes in the whole current path, so a
// caller must not leave unfinished lines behind.
void triangle(cairo_t* cr, double cx, double cy, double s) {
  cairo_move_to(cr, cx - s * 0.4, cy - s * 0.5);
  cairo_line_to(cr, cx + s * 0.55, cy);
  cairo_line_to(cr, cx - s * 0.4, cy + s * 0.5);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A pause sign: two bars 0.28 s wide with a gap of 0.24 s, even about cx. At s = 26 the bars are
// 7.28 wide and 6.24 apart.
void bars(cairo_t* cr, double cx, double cy, double s) {
  cairo_rectangle(cr, cx - s * 0.4, cy - s * 0.5, s * 0.28, s);
  cairo_rectangle(cr, cx + s * 0.12, cy - s * 0.5, s * 0.28, s);
  cairo_fill(cr);
}

void corners(cairo_t* cr, double cx, double cy, double s, bool outwards) {
  // Four corner arrows: pointing out (to full screen) or in (to small).
  cairo_set_line_width(cr, 2.5);
  // sx and sy pick the corner, and multiplying each offset by them mirrors one arrow into all
  // four.
  for (int sx : {-1, 1}) {
    for (int sy : {-1, 1}) {
      const double ox = cx + sx * s * 0.5, oy = cy + sy * s * 0.5;
      const double ix = cx + sx * s * 0.12, iy = cy + sy * s * 0.12;
      // The tip is the outer end of the diagonal when pointing out, the inner end when pointing
      // in. The sign of d turns the barbs back along the shaft: with s = 22 outwards the tip is 11
      // from the centre and the barbs end at 6.16; with s = 26 inwards the tip is at 3.12 and they
      // end at 8.84.
      const double tx = outwards ? ox : ix, ty = outwards ? oy : iy;
      const double d = (outwards ? -1 : 1) * s * 0.22;
      cairo_move_to(cr, ox, oy);
      cairo_line_to(cr, ix, iy);
      cairo_move_to(cr, tx + sx * d, ty);
      cairo_line_to(cr, tx, ty);
      cairo_line_to(cr, tx, ty + sy * d);
    }
  }
  // One stroke for all four arrows: where shaft and barbs overlap, the translucent white is laid
  // down once and shows no darker or brighter joints.
  cairo_stroke(cr);
}

// The body is filled, then either the waves or the cross is stroked in the same colour. Both
// variants reach 0.55 s right of cx, so switching between them does not change the mark's extent.
void speaker(cairo_t* cr, double cx, double cy, double s, bool muted) {
  // A loudspeaker with sound waves, or crossed out.
  cairo_move_to(cr, cx - s * 0.5, cy - s * 0.18);
  cairo_line_to(cr, cx - s * 0.25, cy - s * 0.18);
  cairo_line_to(cr, cx + s * 0.05, cy - s * 0.45);
  cairo_line_to(cr, cx + s * 0.05, cy + s * 0.45);
  cairo_line_to(cr, cx - s * 0.25, cy + s * 0.18);
  cairo_line_to(cr, cx - s * 0.5, cy + s * 0.18);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2);
  if (muted) {
    cairo_move_to(cr, cx + s * 0.2, cy - s * 0.2);
    cairo_line_to(cr, cx + s * 0.55, cy + s * 0.2);
    cairo_move_to(cr, cx + s * 0.55, cy - s * 0.2);
    cairo_line_to(cr, cx + s * 0.2, cy + s * 0.2);
  } else {
    cairo_arc(cr, cx + s * 0.05, cy, s * 0.3, -0.8, 0.8);
    // Without a new sub-path cairo would join the end of the first wave to the start of the second
    // with a straight line. The first arc needs none, as the fill above emptied the path.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx + s * 0.05, cy, s * 0.5, -0.8, 0.8);
  }
  cairo_stroke(cr);
}

// A disc of radius 0.22 s and eight rays, 45 degrees apart, from 0.33 s to 0.5 s. At s = 24 the
// disc is 5.28 in radius and the rays run from 7.92 to 12, leaving a ring clear between them. The
// disc's arc expects an empty path, or a line would lead into it.
void sun(cairo_t* cr, double cx, double cy, double s) {
  cairo_arc(cr, cx, cy, s * 0.22, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2);
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    cairo_move_to(cr, cx + std::cos(a) * s * 0.33, cy + std::sin(a) * s * 0.33);
    cairo_line_to(cr, cx + std::cos(a) * s * 0.5, cy + std::sin(a) * s * 0.5);
  }
  cairo_stroke(cr);
}

void screenWithTriangle(cairo_t* cr, double cx, double cy, double s) {
  // The output-route mark: a screen with a triangle at its foot.
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, cx - s * 0.5, cy - s * 0.45, s, s * 0.62);
  cairo_stroke(cr);
  // The triangle's tip rises to 0.12 s below the centre, just above the screen's lower edge at
  // 0.17 s, so the two shapes meet.
  cairo_move_to(cr, cx - s * 0.28, cy + s * 0.5);
  cairo_line_to(cr, cx + s * 0.28, cy + s * 0.5);
  cairo_line_to(cr, cx, cy + s * 0.12);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void sliders(cairo_t* cr, double cx, double cy, double s) {
  // The brightness-and-volume mark: two vertical sliders.
  cairo_set_line_width(cr, 2);
  for (int i : {-1, 1}) {
    cairo_move_to(cr, cx + i * s * 0.25, cy - s * 0.5);
    cairo_line_to(cr, cx + i * s * 0.25, cy + s * 0.5);
    // Stroke each line before adding its knob: the stroke empties the path, and otherwise the arc
    // would be joined to the line's lower end.
    cairo_stroke(cr);
    // i places the knob as well as the line: the left one sits 0.2 s above the middle, the right
    // one 0.2 s below. At s = 22 that is 4.4 points each way.
    cairo_arc(cr, cx + i * s * 0.25, cy + i * s * 0.2, s * 0.14, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

void logo(cairo_t* cr, double w, double h) {
  // The service's mark: a rounded blue square with a play sign, and a wordmark.
  const double s = h * 0.8;
  // The shift of 70 to the left makes room for the wordmark. At 440 x 80 the square is 64 wide and
  // starts at x = 118, y = 8. The 70 and the 14-point gap before the text are fixed, while the
  // square and the font follow h.
  const double x = w / 2 - s / 2 - 70, y = (h - s) / 2;
  rgba(cr, 0.09, 0.55, 0.93);
  cairo_new_sub_path(cr);
  const double r = s * 0.22;
  // Four quarter circles, clockwise from the top right corner; cairo adds the straight edges
  // itself by joining each arc to the end of the last.
  cairo_arc(cr, x + s - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + s - r, y + s - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  rgba(cr, 1, 1, 1);
  triangle(cr, x + s / 2, y + s / 2, s * 0.45);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, h * 0.55);
  // Text starts at the current point, taken as the left end of its baseline. At height 80 that is
  // x = 196, y = 54.08, with a 44-point font.
  cairo_move_to(cr, x + s + 14, y + s * 0.72);
  cairo_show_text(cr, "Velmorin");
}

// Keys carry no ".png", in the form the table's key() yields. Assigning a name twice would
// silently keep only the later picture, so names must be unique.
std::map<std::string, Picture> pictures() {
  std::map<std::string, Picture> p;
  // Each name in this loop gets a normal and a "_press" picture of the same size. The lambdas
  // capture pressed by value because they run after the loop variable is gone.
  for (bool pressed : {false, true}) {
    const std::string sfx = pressed ? "_press" : "";
    // Only the centre follows w and h; the sign keeps its 28 points when drawn at another size.
    // The buttons below work alike unless they use w or h for a length.
    p["pui_playbtn_b" + sfx] = {94, 70, [pressed](cairo_t* cr, double w, double h) {
                                  white(cr, pressed);
                                  triangle(cr, w / 2, h / 2, 28);
                                }};
    p["pui_pausebtn_b" + sfx] = {94, 70, [pressed](cairo_t* cr, double w, double h) {
                                   white(cr, pressed);
                                   bars(cr, w / 2, h / 2, 26);
                                 }};
    p["pui_playbtn_s" + sfx] = {90, 54, [pressed](cairo_t* cr, double w, double h) {
                                  white(cr, pressed);
                                  triangle(cr, w / 2, h / 2, 22);
                                }};
    p["pui_pausebtn_s" + sfx] = {90, 54, [pressed](cairo_t* cr, double w, double h) {
                                   white(cr, pressed);
                                   bars(cr, w / 2, h / 2, 20);
                                 }};
    p["pui_nextbtn" + sfx] = {70, 70, [pressed](cairo_t* cr, double w, double h) {
                                white(cr, pressed);
                                triangle(cr, w / 2 - 4, h / 2, 22);
                                // The bar is as high as the triangle, 22. At width 70 the
                                // triangle's tip ends at x = 43.1 and the bar begins at 44.
                                cairo_rectangle(cr, w / 2 + 9, h / 2 - 11, 4, 22);
                                cairo_fill(cr);
                              }};
    p["pui_zoomoutbtn" + sfx] = {72, 70, [pressed](cairo_t* cr, double w, double h) {
                                   white(cr, pressed);
                                   corners(cr, w / 2, h / 2, 26, false);
                                 }};
    p["pui_zoominbtn" + sfx] = {65, 54, [pressed](cairo_t* cr, double w, double h) {
                                  white(cr, pressed);
                                  corners(cr, w / 2, h / 2, 22, true);
                                }};
    p["pui_downloadbtn" + sfx] = {57, 70, [pressed](cairo_t* cr, double w, double h) {
                                    white(cr, pressed);
                                    cairo_set_line_width(cr, 2.5);
                                    // Shaft, arrowhead and tray line form one path and one stroke.
                                    // The head's wings meet at the shaft's lower end, 6 below the
                                    // middle, and the tray lies 6 lower still.
                                    cairo_move_to(cr, w / 2, h / 2 - 12);
                                    cairo_line_to(cr, w / 2, h / 2 + 6);
                                    cairo_move_to(cr, w / 2 - 8, h / 2 - 2);
                                    cairo_line_to(cr, w / 2, h / 2 + 6);
                                    cairo_line_to(cr, w / 2 + 8, h / 2 - 2);
                                    cairo_move_to(cr, w / 2 - 12, h / 2 + 12);
                                    cairo_line_to(cr, w / 2 + 12, h / 2 + 12);
                                    cairo_stroke(cr);
                                  }};
    p["pui_collectionbtn" + sfx] = {57, 70, [pressed](cairo_t* cr, double w, double h) {
                                      white(cr, pressed);
                                      for (int i = 0; i < 10; ++i) {
                                        // A five-pointed star from ten vertices 36 degrees apart,
                                        // alternating between radius 14 and 6. Starting at -90
                                        // degrees puts the first point straight up, since y grows
                                        // downwards: in 57 x 70 it is at (28.5, 21).
                                        const double a = -M_PI / 2 + i * M_PI / 5;
                                        const double r = i % 2 ? 6 : 14;
                                        const double x = w / 2 + r * std::cos(a),
                                                     y = h / 2 + r * std::sin(a);
                                        i ? cairo_line_to(cr, x, y) : cairo_move_to(cr, x, y);
                                      }
                                      cairo_close_path(cr);
                                      cairo_fill(cr);
                                    }};
    p["pui_praisebtn" + sfx] = {57, 70, [pressed](cairo_t* cr, double w, double h) {
                                  // A heart.
                                  white(cr, pressed);
                                  const double cx = w / 2, cy = h / 2 - 3;
                                  // Two arcs of radius 6.5 with centres 12 apart overlap by a
                                  // point at the middle. The left one starts at its lower left and
                                  // the right one ends at its lower right, so the line to the tip
                                  // and the closing line form the two slanted sides.
                                  cairo_arc(cr, cx - 6, cy, 6.5, M_PI * 0.75, M_PI * 2);
                                  cairo_arc(cr, cx + 6, cy, 6.5, M_PI, M_PI * 2.25);
                                  cairo_line_to(cr, cx, cy + 15);
                                  cairo_close_path(cr);
                                  cairo_fill(cr);
                                }};
    p["pui_message_retrybtn" + sfx] = {140, 44, [pressed](cairo_t* cr, double w, double h) {
                                         pressed ? rgba(cr, 0.8, 0.35, 0) : rgba(cr, 0.97, 0.43, 0);
                                         cairo_rectangle(cr, 0, 0, w, h);
                                         cairo_fill(cr);
                                         rgba(cr, 1, 1, 1);
                                         cairo_set_line_width(cr, 3);
                                         // Leaves a gap of 0.6 radians at the right. The arc ends
                                         // just above the middle, about 10.5 right and 3.3 up,
                                         // where the small triangle below is set as its arrowhead.
                                         cairo_arc(cr, w / 2, h / 2, 11, 0.3, 2 * M_PI - 0.3);
                                         cairo_stroke(cr);
                                         triangle(cr, w / 2 + 11, h / 2 - 3, 9);
                                       }};
  }
  p["pui_backbtn_b"] = {45, 46, [](cairo_t* cr, double w, double h) {
                          white(cr, false);
                          cairo_set_line_width(cr, 3);
                          cairo_move_to(cr, w / 2 + 5, h / 2 - 11);
                          cairo_line_to(cr, w / 2 - 6, h / 2);
                          cairo_line_to(cr, w / 2 + 5, h / 2 + 11);
                          cairo_stroke(cr);
                        }};
  p["pui_sliderblock"] = {22, 22, [](cairo_t* cr, double w, double h) {
                            rgba(cr, 1, 1, 1);
                            cairo_arc(cr, w / 2, h / 2, 7, 0, 2 * M_PI);
                            cairo_fill(cr);
                          }};
  p["pui_sliderblock_press"] = {30, 30, [](cairo_t* cr, double w, double h) {
                                  // The translucent halo, radius 14, goes first; painted after the
                                  // knob it would tint the white disc. The picture is 30 points
                                  // against 22 for the normal knob, to hold the halo.
                                  rgba(cr, 1, 0.39, 0, 0.35);
                                  cairo_arc(cr, w / 2, h / 2, 14, 0, 2 * M_PI);
                                  cairo_fill(cr);
                                  rgba(cr, 1, 1, 1);
                                  cairo_arc(cr, w / 2, h / 2, 8, 0, 2 * M_PI);
                                  cairo_fill(cr);
                                }};
  p["pui_message_logo"] = {440, 80, [](cairo_t* cr, double w, double h) { logo(cr, w, h); }};
  p["pui_unlockscreenbtn"] = {46, 46, [](cairo_t* cr, double w, double h) {
                                white(cr, false);
                                cairo_set_line_width(cr, 3);
                                // From pi to 2 pi is the upper half, as y grows downwards. At 46 x
                                // 46 the shackle spans x 22 to 36 and the body x 12 to 30, so the
                                // right end hangs past the body and the lock reads as open.
                                cairo_arc(cr, w / 2 + 6, h / 2 - 6, 7, M_PI, 2 * M_PI);
                                cairo_stroke(cr);
                                cairo_rectangle(cr, w / 2 - 11, h / 2 - 3, 18, 15);
                                cairo_fill(cr);
                              }};
  p["pui_bitratebtn"] = {12, 46, [](cairo_t* cr, double w, double h) {
                           white(cr, false);
                           cairo_move_to(cr, 1, h / 2 - 3);
                           cairo_line_to(cr, w - 1, h / 2 - 3);
                           cairo_line_to(cr, w / 2, h / 2 + 4);
                           cairo_close_path(cr);
                           cairo_fill(cr);
                         }};
  p["pui_bitratebtn_press"] = {12, 46, [](cairo_t* cr, double w, double h) {
                                 rgba(cr, 0.97, 0.43, 0);
                                 // The normal arrow turned over: base and tip swap heights within
                                 // the same band, y 20 to 27 at height 46, so the mark flips
                                 // upwards without shifting.
                                 cairo_move_to(cr, 1, h / 2 + 4);
                                 cairo_line_to(cr, w - 1, h / 2 + 4);
                                 cairo_line_to(cr, w / 2, h / 2 - 3);
                                 cairo_close_path(cr);
                                 cairo_fill(cr);
                               }};
  for (bool pressed : {false, true}) {
    const std::string sfx = pressed ? "_press" : "";
    p["pui_settingbtn" + sfx] = {70, 46, [pressed](cairo_t* cr, double w, double h) {
                                   white(cr, pressed);
                                   sliders(cr, w / 2, h / 2, 22);
                                 }};
  }
  p["pui_airplaybtn"] = {70, 46, [](cairo_t* cr, double w, double h) {
                           white(cr, false);
                           screenWithTriangle(cr, w / 2, h / 2, 24);
                         }};
  p["pui_airplaybtn_disable"] = {70, 46, [](cairo_t* cr, double w, double h) {
                                   // The same mark in white at 35% opacity; the helper leaves the
                                   // colour to its caller, so only this line sets the disabled
                                   // look apart.
                                   rgba(cr, 1, 1, 1, 0.35);
                                   screenWithTriangle(cr, w / 2, h / 2, 24);
                                 }};
  p["pui_sliderblock_sound"] = {26, 26, [](cairo_t* cr, double w, double h) {
                                  rgba(cr, 1, 1, 1);
                                  cairo_arc(cr, w / 2, h / 2, 9, 0, 2 * M_PI);
                                  cairo_fill(cr);
                                }};
  p["pui_setting_lighticon"] = {30, 30, [](cairo_t* cr, double w, double h) {
                                  white(cr, false);
                                  sun(cr, w / 2, h / 2, 24);
                                }};
  p["pui_setting_soundbtn"] = {30, 30, [](cairo_t* cr, double w, double h) {
                                 white(cr, false);
                                 // Moved 2 left because the waves reach further right than the
                                 // body does left: at 30 points the shapes run from x = 2 to about
                                 // 25, before line width.
                                 speaker(cr, w / 2 - 2, h / 2, 22, false);
                               }};
  p["pui_setting_nosoundbtn"] = {30, 30, [](cairo_t* cr, double w, double h) {
                                   // Orange here marks the muted state, not a press.
                                   rgba(cr, 0.97, 0.43, 0);
                                   speaker(cr, w / 2 - 2, h / 2, 22, true);
                                 }};
  // The loading line's light: a soft white glow, brightest in the middle,
  // and the mask that rounds the line's ends and shades its lower half.
  p["pui_animation_light"] = {500, 2, [](cairo_t* cr, double w, double h) {
                                // The gradient's axis is the full width, so the glow spreads with
                                // the picture. Opacity climbs from 0 to 0.95 at the centre and
                                // falls again: at x = 125 of 500 it is about 0.475.
                                cairo_pattern_t* glow = cairo_pattern_create_linear(0, 0, w, 0);
                                cairo_pattern_add_color_stop_rgba(glow, 0.0, 1, 0.95, 0.75, 0);
                                cairo_pattern_add_color_stop_rgba(glow, 0.5, 1, 0.95, 0.75, 0.95);
                                cairo_pattern_add_color_stop_rgba(glow, 1.0, 1, 0.95, 0.75, 0);
                                cairo_set_source(cr, glow);
                                cairo_rectangle(cr, 0, 0, w, h);
                                cairo_fill(cr);
                                // The context holds its own reference to the pattern, so this
                                // drops only the one from creation. Left out, each drawing would
                                // leak a pattern.
                                cairo_pattern_destroy(glow);
                              }};
  p["pui_animation_mask"] = {500, 2, [](cairo_t* cr, double w, double h) {
                               cairo_pattern_t* ends = cairo_pattern_create_linear(0, 0, w, 0);
                               // Black at 60% on both ends, fading to clear over 6% of the width:
                               // 30 points at width 500, leaving x 30 to 470 untouched.
                               cairo_pattern_add_color_stop_rgba(ends, 0.0, 0, 0, 0, 0.6);
                               cairo_pattern_add_color_stop_rgba(ends, 0.06, 0, 0, 0, 0);
                               cairo_pattern_add_color_stop_rgba(ends, 0.94, 0, 0, 0, 0);
                               cairo_pattern_add_color_stop_rgba(ends, 1.0, 0, 0, 0, 0.6);
                               cairo_set_source(cr, ends);
                               cairo_rectangle(cr, 0, 0, w, h);
                               cairo_fill(cr);
                               cairo_pattern_destroy(ends);
                               // Laid over the end shading, so the two add up: at the very ends
                               // the lower half reaches 1 - 0.4 x 0.85 = 66% black.
                               rgba(cr, 0, 0, 0, 0.15);
                               cairo_rectangle(cr, 0, h / 2, w, h / 2);
                               cairo_fill(cr);
                             }};
  p["player_touch_right"] = {244, 120, [](cairo_t* cr, double w, double h) {
                               rgba(cr, 1, 1, 1, 0.9);
                               // Two play signs in a row as a fast-forward mark. At width 244 they
                               // span x 93.6 to 127.8 and 125.6 to 159.8, the first tip just
                               // reaching into the second.
                               triangle(cr, w / 2 - 14, h / 2 + 4, 36);
                               triangle(cr, w / 2 + 18, h / 2 + 4, 36);
                             }};
  p["pui_guidepic"] = {600, 300, [](cairo_t* cr, double w, double h) {
                         rgba(cr, 1, 1, 1, 0.9);
                         cairo_set_line_width(cr, 3);
                         // The margins are fixed, 60 at the sides and 40 above and below, so the
                         // lines grow with the picture. Only the horizontal line has an arrowhead;
                         // centred on its end at x = 540, it covers that end.
                         cairo_move_to(cr, 60, h / 2);
                         cairo_line_to(cr, w - 60, h / 2);
                         cairo_stroke(cr);
                         triangle(cr, w - 60, h / 2, 30);
                         cairo_move_to(cr, w / 2, 40);
                         cairo_line_to(cr, w / 2, h - 40);
                         cairo_stroke(cr);
                       }};
  return p;
}

} // namespace
} // namespace vmp_player_pictures

// The family's way out of the unnamed namespace. Each call builds a fresh map, which the caller
// owns.
VmpPictureMap VmpPlayerPictureFamily() { return vmp_player_pictures::pictures(); }
