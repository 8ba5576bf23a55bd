#include "app/UI/Pictures/VmpPictureFamilies.h"

#include "app/UI/Pictures/VmpPictureShapes.h"

#include <cairo.h>

#include <cmath>

// Named, so a unity batch can hold this file beside the other families.
namespace vmp_episode_panel_pictures {
namespace {

void rgba(cairo_t* cr, double r, double g, double b, double a = 1) {
  cairo_set_source_rgba(cr, r, g, b, a);
}

// A cell: a grey-edged rounded box, or an orange-edged one when selected;
// the same pictures frame the episode rows of the player (dark) and of the
// media page (light), so the edge reads on both.
VmpDrawnPicture box(int w, int h, bool selected) {
  return {w, h, [selected](cairo_t* cr, double pw, double ph) {
            vmpic::rounded(cr, 0.5, 0.5, pw - 1, ph - 1, 3);
            selected ? rgba(cr, 247 / 255.0, 110 / 255.0, 0, 0.22) : rgba(cr, 0.6, 0.6, 0.62, 0.14);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 1);
            selected ? rgba(cr, 247 / 255.0, 110 / 255.0, 0) : rgba(cr, 0.62, 0.62, 0.64, 0.7);
            cairo_stroke(cr);
          }};
}

VmpPictureMap pictures() {
  VmpPictureMap p;
  p["player_episode_cell_normal"] = box(47, 47, false);
  p["player_episode_cell_selected"] = box(47, 47, true);
  p["episode_movie"] = box(293, 45, false);
  p["episode_movie_select"] = box(293, 45, true);
  // The trailer mark: an orange tab with a white play sign.
  p["player_prevue"] = {20, 13, [](cairo_t* cr, double w, double h) {
                          vmpic::rounded(cr, 0, 0, w, h, 2);
                          rgba(cr, 247 / 255.0, 110 / 255.0, 0);
                          cairo_fill(cr);
                          rgba(cr, 1, 1, 1);
                          cairo_move_to(cr, w / 2 - 3, 3);
                          cairo_line_to(cr, w / 2 + 4, h / 2);
                          cairo_line_to(cr, w / 2 - 3, h - 3);
                          cairo_close_path(cr);
                          cairo_fill(cr);
                        }};
  p["episode_select"] = {7, 7, [](cairo_t* cr, double w, double h) {
                           rgba(cr, 247 / 255.0, 110 / 255.0, 0);
                           cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * M_PI);
                           cairo_fill(cr);
                         }};
  // Chosen for download: an orange disc with a white tick.
  p["player_download_selected"] = {16, 16, [](cairo_t* cr, double w, double h) {
                                     rgba(cr, 247 / 255.0, 110 / 255.0, 0);
                                     cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * M_PI);
                                     cairo_fill(cr);
                                     rgba(cr, 1, 1, 1);
                                     cairo_set_line_width(cr, 2);
                                     cairo_move_to(cr, w * 0.25, h * 0.52);
                                     cairo_line_to(cr, w * 0.44, h * 0.7);
                                     cairo_line_to(cr, w * 0.76, h * 0.32);
                                     cairo_stroke(cr);
                                   }};
  // Downloaded already: a grey disc with a white arrow down to a bar.
  p["player_already_download"] = {16, 16, [](cairo_t* cr, double w, double h) {
                                    rgba(cr, 0.55, 0.55, 0.56);
                                    cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * M_PI);
                                    cairo_fill(cr);
                                    rgba(cr, 1, 1, 1);
                                    cairo_set_line_width(cr, 1.6);
                                    cairo_move_to(cr, w / 2, h * 0.2);
                                    cairo_line_to(cr, w / 2, h * 0.62);
                                    cairo_move_to(cr, w * 0.32, h * 0.45);
                                    cairo_line_to(cr, w / 2, h * 0.64);
                                    cairo_line_to(cr, w * 0.68, h * 0.45);
                                    cairo_move_to(cr, w * 0.28, h * 0.78);
                                    cairo_line_to(cr, w * 0.72, h * 0.78);
                                    cairo_stroke(cr);
                                  }};
  // The download dialog's clarity box and the clarity chooser's frame.
  p["player_download_bitrate_backgroud"] = {64, 29, [](cairo_t* cr, double w, double h) {
                                              vmpic::rounded(cr, 0.5, 0.5, w - 1, h - 1, 4);
                                              rgba(cr, 45 / 255.0, 45 / 255.0, 45 / 255.0);
                                              cairo_fill_preserve(cr);
                                              cairo_set_line_width(cr, 1);
                                              rgba(cr, 100 / 255.0, 103 / 255.0, 106 / 255.0);
                                              cairo_stroke(cr);
                                            }};
  // The clarity box's arrow, pointing down as drawn.
  p["player_download_bitrate_direction"] = {7, 6, [](cairo_t* cr, double w, double h) {
                                              rgba(cr, 247 / 255.0, 100 / 255.0, 0);
                                              cairo_move_to(cr, 0, 0);
                                              cairo_line_to(cr, w, 0);
                                              cairo_line_to(cr, w / 2, h);
                                              cairo_close_path(cr);
                                              cairo_fill(cr);
                                            }};
  return p;
}

} // namespace
} // namespace vmp_episode_panel_pictures

VmpPictureMap VmpEpisodePanelPictureFamily() { return vmp_episode_panel_pictures::pictures(); }
