#include "app/UI/Pictures/VmpPictureFamilies.h"

#include "app/UI/Pictures/VmpPictureShapes.h"

#include <cmath>
#include <string>
#include <utility>

VmpPictureMap VmpTilePictureFamily() {
  using namespace vmpic;
  Pictures p;
  // Tiles' placeholders, named after their size: shown until the network
  // picture comes, and kept when it fails.
  for (const auto& [w, h] :
       {std::pair{144, 201}, std::pair{177, 248}, std::pair{310, 174}, std::pair{182, 103},
        std::pair{140, 90}, std::pair{476, 302}, std::pair{984, 204}})
    p.push_back({std::to_string(w) + "-" + std::to_string(h), w, h, placeholder});
  p.push_back({"search_media", 119, 160, placeholder});
  p.push_back({"search_video", 182, 103, placeholder});
  // The launch picture of systems whose status bar takes 20 points.
  p.push_back({"1024-748", 1024, 748, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, kBrand, kBrandDark);
                 mark(cr, w / 2 - 80, h / 2 - 130, 160, kWhite, kBrand);
                 text(cr, "Velmorin", w / 2, h / 2 + 90, 56, kWhite, true);
               }});
  // The live channel list's mark of the chosen channel: an orange pointer.
  p.push_back({"arrow_live_selected", 8, 13, [](cairo_t* cr, double w, double h) {
                 cairo_move_to(cr, 0, 0);
                 cairo_line_to(cr, w, h / 2);
                 cairo_line_to(cr, 0, h);
                 cairo_close_path(cr);
                 set(cr, kOrange);
                 cairo_fill(cr);
               }});
  // The music screen's play bar, stretched from its centre.
  p.push_back({"t1_bottom_bar_bg", 20, 100, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, Rgb{0.2, 0.21, 0.23}, Rgb{0.06, 0.06, 0.07});
                 set(cr, kWhite, 0.12);
                 cairo_rectangle(cr, 0, 0, w, 1);
                 cairo_fill(cr);
               }});
  // The search page's "no result" picture.
  p.push_back({"search-no-result", 178, 166, [](cairo_t* cr, double w, double h) {
                 cairo_arc(cr, w / 2, h / 2, 76, 0, 2 * M_PI);
                 set(cr, kLight);
                 cairo_fill(cr);
                 cairo_save(cr);
                 cairo_translate(cr, (w - 96) / 2, (h - 96) / 2);
                 glyph_search(cr, 96, kGrey);
                 cairo_restore(cr);
               }});
  return p.take();
}
