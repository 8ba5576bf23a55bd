/*
 * Builds the media page's picture entries: framed squares, ticks, bar icons, back arrows and a
 * thin line. Two local factories return drawing functions with their colours bound in, and a
 * nested loop joins prefixes and edge suffixes into the square names.
 */
#include "app/UI/Pictures/VmpPictureFamilies.h"

#include "app/UI/Pictures/VmpPictureShapes.h"

#include <cmath>
#include <string>
#include <tuple>
#include <utility>

// The pictures of the media page: its bars, the episode buttons and rows.
VmpPictureMap VmpMediaPagePictureFamily() {
  using namespace vmpic;
  Pictures p;
  const Rgb orange{247 / 255.0, 110 / 255.0, 0};
  const Rgb line{0.8, 0.8, 0.8};
  // Episode buttons: a framed square; the edge variants are drawn alike.
  const auto square = [](Rgb fill, Rgb edge, double alpha) {
    // Captured by value: the returned function is called after these parameters are gone.
    return [fill, edge, alpha](cairo_t* cr, double w, double h) {
      rounded(cr, 3, 3, w - 6, h - 6, 3);
      set(cr, fill, alpha);
      cairo_fill_preserve(cr);
      set(cr, edge);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    };
  };
  // Nine pictures per prefix: normal and disabled with four edge suffixes each, plus one
  // highlighted without a suffix.
  for (const char* prefix : {"episode_", "download_"}) {
    const int size = std::string(prefix) == "episode_" ? 55 : 65;
    for (const char* edge : {"", "_t", "_l", "_lt"}) {
      p.push_back({std::string(prefix) + "normal" + edge, size, size, square(kWhite, line, 1)});
      // The disabled names differ by prefix: "episode_disable" but "download_bg_disable", since
      // plain "download_disable" is the grey tick added below.
      p.push_back({std::string(prefix) +
                       (std::string(prefix) == "episode_" ? "disable" : "bg_disable") + edge,
                   size, size, square(kLight, line, 1)});
    }
    p.push_back({std::string(prefix) + "highted", size, size, square(orange, orange, 1)});
  }
  p.push_back({"bit_select", 16, 12, [orange](cairo_t* cr, double w, double h) {
                 // The smaller side sizes the tick: 12 in a 16 by 12 picture.
                 glyph_check(cr, std::min(w, h), orange);
               }});
  p.push_back({"download_disable", 16, 12,
               [](cairo_t* cr, double w, double h) { glyph_check(cr, std::min(w, h), kGrey); }});
  p.push_back(icon("bar_download", 28, glyph_download, {0.35, 0.35, 0.35}));
  p.push_back(icon("bar_download_select", 28, glyph_download, orange));
  p.push_back(icon("bar_fav", 28, glyph_star, {0.35, 0.35, 0.35}));
  p.push_back(icon("bar_fav_select", 28, glyph_star, orange));
  const auto back = [](Rgb c) {
    return [c](cairo_t* cr, double, double h) {
      set(cr, c);
      cairo_set_line_width(cr, 3);
      // Only the heights scale; x stays at 28 and 16. At height 44 the arrow runs through y =
      // 12.3, 22 and 31.7.
      cairo_move_to(cr, 28, h * 0.28);
      cairo_line_to(cr, 16, h * 0.5);
      cairo_line_to(cr, 28, h * 0.72);
      cairo_stroke(cr);
    };
  };
  p.push_back({"mediapage_bar_back_press", 50, 44, back({0.35, 0.35, 0.35})});
  p.push_back({"mediapage_bar_back", 50, 44, back(orange)});
  p.push_back({"photo_line", 333, 1, [line](cairo_t* cr, double w, double h) {
                 cairo_rectangle(cr, 0, 0, w, h);
                 set(cr, line);
                 cairo_fill(cr);
               }});
  return p.take();
}
