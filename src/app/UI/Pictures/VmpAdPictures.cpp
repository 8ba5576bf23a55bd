/*
 * Draws the buttons of the player's ads with cairo: sound on and off, a detail arrow and two close
 * crosses. The map pairs a name with a size and a function that draws at whatever width and height
 * it is handed. The two shared shapes work on the colour, line width and path held in the context,
 * so the order of calls within a picture matters.
 */
#include "app/UI/Pictures/VmpPictureFamilies.h"

#include <cairo.h>

#include <cmath>
#include <functional>
#include <map>

// Named, so a unity batch can hold this file beside the other families.
namespace vmp_ad_pictures {
namespace {

using Picture = VmpDrawnPicture;

// Leaves the source at white 0.95; the waves and the cross drawn after it set no colour of their
// own and rely on that.
void speaker(cairo_t* cr, double w, double h) {
  cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
  cairo_move_to(cr, w * 0.15, h * 0.38);
  cairo_line_to(cr, w * 0.32, h * 0.38);
  cairo_line_to(cr, w * 0.52, h * 0.18);
  cairo_line_to(cr, w * 0.52, h * 0.82);
  cairo_line_to(cr, w * 0.32, h * 0.62);
  cairo_line_to(cr, w * 0.15, h * 0.62);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Strokes in the colour the caller has set. s is half the side: 0.1 of 30 gives arms from -3 to 3.
// Both diagonals form one path, so a translucent colour is not laid twice where they meet.
void cross(cairo_t* cr, double cx, double cy, double s, double width) {
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, cx - s, cy - s);
  cairo_line_to(cr, cx + s, cy + s);
  cairo_move_to(cr, cx + s, cy - s);
  cairo_line_to(cr, cx - s, cy + s);
  cairo_stroke(cr);
}

std::map<std::string, Picture> pictures() {
  std::map<std::string, Picture> p;
  p["pui_advt_sound"] = {30, 30, [](cairo_t* cr, double w, double h) {
                           speaker(cr, w, h);
                           cairo_set_line_width(cr, 2);
                           for (double r : {0.18, 0.3}) {
                             // Radii 5.4 and 9 at width 30. Stroking inside the loop empties the
                             // path; otherwise cairo would join the second arc to the first by a
                             // line.
                             cairo_arc(cr, w * 0.52, h * 0.5, w * r, -M_PI / 4, M_PI / 4);
                             cairo_stroke(cr);
                           }
                         }};
  p["pui_advt_nosound"] = {30, 30, [](cairo_t* cr, double w, double h) {
                             speaker(cr, w, h);
                             cross(cr, w * 0.74, h * 0.5, w * 0.1, 2);
                           }};
  p["pui_advt_detailbtn"] = {16, 24, [](cairo_t* cr, double w, double h) {
                               cairo_set_source_rgba(cr, 0.97, 0.43, 0, 1);
                               cairo_set_line_width(cr, 3);
                               cairo_move_to(cr, w * 0.25, h * 0.2);
                               cairo_line_to(cr, w * 0.75, h * 0.5);
                               cairo_line_to(cr, w * 0.25, h * 0.8);
                               cairo_stroke(cr);
                             }};
  p["pui_pauseadvt_closebtn"] = {38, 38, [](cairo_t* cr, double w, double h) {
                                   cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
                                   cairo_arc(cr, w / 2, h / 2, w * 0.4, 0, 2 * M_PI);
                                   cairo_fill(cr);
                                   cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
                                   cross(cr, w / 2, h / 2, w * 0.15, 2.5);
                                 }};
  p["pui_innerweb_close"] = {50, 44, [](cairo_t* cr, double w, double h) {
                               cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
                               // The 9 is absolute, so the cross stays 18 wide at any drawn size.
                               cross(cr, w / 2, h / 2, 9, 2.5);
                             }};
  return p;
}

} // namespace
} // namespace vmp_ad_pictures

VmpPictureMap VmpAdPictureFamily() { return vmp_ad_pictures::pictures(); }
