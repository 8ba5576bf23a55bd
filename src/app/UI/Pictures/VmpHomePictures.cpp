/*
 * Lists the pictures of the launch screen, guide, tab bar, home page, prompts, alerts and empty
 * states, and some of the media page. Common looks come from shape helpers that return a finished
 * entry; the rest are written in place as a name, a size and a drawing function. Entries collect
 * in one list, which is handed over at the end. The drawing functions run later than this code, so
 * they hold what they need by value. Screens look pictures up by these exact strings, so a
 * respelled name is no longer found.
 */
#include "app/UI/Pictures/VmpPictureFamilies.h"

#include "app/UI/Pictures/VmpPictureShapes.h"

#include <cmath>
#include <string>
#include <tuple>
#include <utility>

VmpPictureMap VmpHomePictureFamily() {
  using namespace vmpic;
  Pictures p;
  // Launch picture and first-run guide.
  p.push_back({"Default-Landscape", 1024, 768, [](cairo_t* cr, double w, double h) {
                 // The gradient goes first because it covers the whole picture. The mark is 160
                 // wide and starts at w / 2 - 80, which centres it: at 1024 by 768 it runs from x
                 // = 432 to 592 with its top at 254, above the two lines of text at 474 and 534.
                 vertical_gradient(cr, w, h, kBrand, kBrandDark);
                 mark(cr, w / 2 - 80, h / 2 - 130, 160, kWhite, kBrand);
                 text(cr, "Velmorin", w / 2, h / 2 + 90, 56, kWhite, true);
                 text(cr, "影视 · 下载 · 直播", w / 2, h / 2 + 150, 26, kWhite);
               }});
  p.push_back(guide("home_guide1", 0, "海量影视，随时观看", "电影、剧集、综艺与动漫，一处看全"));
  p.push_back(guide("home_guide2", 1, "边下边播，离线也能看", "下载到本地，没有网络时照样播放"));
  p.push_back(guide("home_guide3", 2, "直播与节目单", "预约节目，开播前提醒你"));
  p.push_back(button("home_guide_enter", 240, 64, kAccent, "立即体验"));
  // Tab bar.
  p.push_back(tab("tabBar_homePage@2x", glyph_home, false));
  // The "_h" twin passes true and is otherwise the same call, so a change of glyph has to be made
  // in both lines of a pair.
  p.push_back(tab("tabBar_homePage_h@2x", glyph_home, true));
  p.push_back(tab("tabBar_person@2x", glyph_person, false));
  p.push_back(tab("tabBar_person_h@2x", glyph_person, true));
  p.push_back(tab("tabBar_more@2x", glyph_more, false));
  p.push_back(tab("tabBar_more_h@2x", glyph_more, true));
  p.push_back({"tabBar_more_arrow", 14, 7, [](cairo_t* cr, double w, double h) {
                 // Flat edge on top, tip at the bottom middle: (0, 0), (14, 0), (7, 7). The colour
                 // may follow the path, since cairo keeps the two apart until the fill.
                 cairo_move_to(cr, 0, 0);
                 cairo_line_to(cr, w, 0);
                 cairo_line_to(cr, w / 2, h);
                 cairo_close_path(cr);
                 set(cr, kDark, 0.85);
                 cairo_fill(cr);
               }});
  // Home page bar.
  p.push_back({"nav_top_icon", 28, 28,
               [](cairo_t* cr, double w, double) { mark(cr, 0, 0, w, kBrand, kWhite); }});
  const std::pair<const char*, Glyph> bar[] = {{"nav_top_collection", glyph_star},
                                               {"nav_top_download", glyph_download},
                                               {"nav_top_history", glyph_history},
                                               {"nav_top_search", glyph_search}};
  // A bar button is 44 by 39 with its title along the bottom 11 points: the
  // glyph sits in the upper part of a picture of the button's width.
  for (const auto& [name, g] : bar) {
    // Two pictures per name: the plain name in dark and the name with "_h" in the accent colour,
    // eight in all.
    for (const bool light : {false, true}) {
      // A structured binding cannot be captured by a C++17 lambda, so the glyph is first copied
      // into an ordinary variable.
      const Glyph glyph = g;
      p.push_back({std::string(name) + (light ? "_h" : ""), 44, 28,
                   [glyph, light](cairo_t* cr, double w, double) {
                     cairo_save(cr);
                     // Glyphs draw from the origin, so the origin is moved instead: (44 - 24) / 2
                     // = 10 from the left and 2 down, which leaves 2 below the 24-high glyph in a
                     // height of 28. The restore undoes the move.
                     cairo_translate(cr, (w - 24) / 2, 2);
                     glyph(cr, 24, light ? kAccent : kDark);
                     cairo_restore(cr);
                   }});
    }
  }
  // Home page tiles and banner.
  p.push_back({"home_focus_default", 799, 325, placeholder});
  p.push_back({"scroll_focus_default", 799, 325, placeholder});
  p.push_back({"home_cover_default", 230, 128, placeholder});
  p.push_back({"home_poster_default", 146, 202, placeholder});
  p.push_back({"focusTopicBg", 225, 325, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, kDark, {0.3, 0.32, 0.36});
               }});
  p.push_back({"home_Indicator", 10, 10, [](cairo_t* cr, double w, double) {
                 // Both centre coordinates come from w, which fits a square picture. At 10 by 10
                 // the dot is centred on 5 with radius 4, leaving 1 clear on each side. The
                 // current-page dot below has the same geometry, so the two can be swapped without
                 // a shift.
                 cairo_arc(cr, w / 2, w / 2, w * 0.4, 0, 2 * M_PI);
                 set(cr, kWhite, 0.6);
                 cairo_fill(cr);
               }});
  p.push_back({"home_CurIndicator", 10, 10, [](cairo_t* cr, double w, double) {
                 cairo_arc(cr, w / 2, w / 2, w * 0.4, 0, 2 * M_PI);
                 set(cr, kAccent);
                 cairo_fill(cr);
               }});
  p.push_back({"home_icon", 6, 22, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, kBrand, kBrandDark);
               }});
  p.push_back({"home_imageline", 8, 1, [](cairo_t* cr, double w, double h) {
                 cairo_rectangle(cr, 0, 0, w, h);
                 set(cr, kLight);
                 cairo_fill(cr);
               }});
  // A block title's "更多", at the button's own size (134 x 39).
  for (const auto& [name, colour] :
       {std::pair{"home_more", kGrey}, std::pair{"home_press_more", kAccent}}) {
    // The capture makes its own copy of the colour, because the bound name belongs to the loop and
    // cannot be captured directly in C++17.
    p.push_back({name, 134, 39, [c = colour](cairo_t* cr, double w, double h) {
                   // Both parts are placed from the right edge: at width 134 the text is at x = 82
                   // and the 16-wide chevron runs from 98 to 114, with 20 left free after it. A
                   // wider picture gains its room on the left.
                   text(cr, "更多", w - 52, h / 2, 16, c);
                   cairo_save(cr);
                   cairo_translate(cr, w - 36, (h - 16) / 2);
                   glyph_chevron(cr, 16, c, false);
                   cairo_restore(cr);
                 }});
  }
  p.push_back({"album_budge", 45, 45, [](cairo_t* cr, double w, double h) {
                 // Fills the half above the diagonal from top left to bottom right. The label's
                 // point, (30.6, 13.5) at 45 by 45, lies inside that half because its y is smaller
                 // than its x.
                 cairo_move_to(cr, 0, 0);
                 cairo_line_to(cr, w, 0);
                 cairo_line_to(cr, w, h);
                 cairo_close_path(cr);
                 set(cr, kAccent);
                 cairo_fill(cr);
                 text(cr, "专题", w * 0.68, h * 0.3, 11, kWhite, true);
               }});
  // The icon ad's "new" badge: a red dot.
  p.push_back({"advt_icon_point", 5, 5, [](cairo_t* cr, double w, double h) {
                 cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * M_PI);
                 set(cr, {0.9, 0.2, 0.2});
                 cairo_fill(cr);
               }});
  p.push_back(button("personalRefreshBk", 120, 40, kBrand));
  p.push_back(icon("personalRefreshIcon", 20, glyph_refresh, kWhite));
  // Pull-down arrow, badges, prompts and alerts.
  p.push_back(icon("grayArrow", 15, glyph_arrow_down, kGrey));
  // The count badge: stretched between 6-point caps, its count written over it.
  p.push_back({"update_img", 13, 16, [](cairo_t* cr, double w, double h) {
                 // The corner radius equals the 6-point cap, so the rounding stays out of the part
                 // that stretches: 13 - 6 - 6 leaves one column.
                 rounded(cr, 0, 0, w, h, 6);
                 set(cr, {0.9, 0.2, 0.2});
                 cairo_fill(cr);
               }});
  p.push_back(icon("wifi", 60, glyph_wifi, kWhite));
  p.push_back(icon("succeed", 60, glyph_check, kWhite));
  p.push_back(icon("NetworkUnavilable", 60, glyph_no_network, kWhite));
  p.push_back(icon("IsUsing3GWLAN", 60, glyph_cellular, kWhite));
  p.push_back({"promptBg", 200, 120, [](cairo_t* cr, double w, double h) {
                 rounded(cr, 0, 0, w, h, 12);
                 set(cr, kDark, 0.85);
                 cairo_fill(cr);
               }});
  // The alert's face, stretched between 5-point caps (the alert rounds its corners).
  p.push_back({"vm_alert_bg", 11, 11, [](cairo_t* cr, double w, double h) {
                 set(cr, kWhite);
                 cairo_paint(cr);
                 set(cr, kGrey, 0.5);
                 cairo_set_line_width(cr, 1);
                 cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
                 cairo_stroke(cr);
               }});
  p.push_back(button("ok_btn_press", 200, 44, kBrandDark));
  p.push_back(button("cancel_btn_press", 200, 44, kGrey));
  // The media page's score panel, comments bar, related cells and stills.
  p.push_back(button("cancel_btn_img", 200, 44, kGrey));
  p.push_back(button("cancel_btn_press_img", 200, 44, kBrandDark));
  // The comments' write bar: a light field, so its grey prompt reads.
  p.push_back({"submmitbg", 120, 40, [](cairo_t* cr, double w, double h) {
                 rounded(cr, 1, 1, w - 2, h - 2, 6);
                 set(cr, kLight);
                 // Keeps the path, so the stroke below follows the same outline. The fill comes
                 // first, or it would cover the inner half of the line.
                 cairo_fill_preserve(cr);
                 set(cr, kGrey, 0.8);
                 cairo_set_line_width(cr, 1);
                 cairo_stroke(cr);
               }});
  p.push_back({"relate_media", 127, 178, placeholder});
  p.push_back({"relate_video", 127, 72, placeholder});
  p.push_back({"photo_default", 68, 68, placeholder});
  p.push_back(button("publish_btn_enable_img", 80, 32, kBrand));
  // Disabled until there is text: the same button, greyed.
  p.push_back(button("publish_btn_disable_img", 80, 32, Rgb{0.78, 0.79, 0.8}));
  p.push_back(button("media_score_submit", 80, 32, kAccent));
  // Empty states and retry.
  p.push_back(empty_state("default_noCollect", glyph_star));
  p.push_back(empty_state("default_noComment", glyph_more));
  p.push_back(empty_state("default_noDownload", glyph_download));
  p.push_back(empty_state("default_noNetwork", glyph_wifi));
  // The "_Relate" entries repeat the glyph of their base name; a new look for one needs the same
  // edit in the other.
  p.push_back(empty_state("default_noNetwork_Relate", glyph_wifi));
  p.push_back(empty_state("default_noPlay", glyph_history));
  p.push_back(empty_state("default_noPlay_Relate", glyph_history));
  p.push_back(empty_state("noQuery", glyph_search));
  // The cover's retry button, stretched between 12-point caps; the button writes "重试".
  p.push_back({"default_retryButton", 25, 25, [](cairo_t* cr, double w, double h) {
                 // The corners end 0.5 + 8 = 8.5 points in, inside the 12-point caps, so only the
                 // straight middle column (25 - 24 = 1) is stretched.
                 rounded(cr, 0.5, 0.5, w - 1, h - 1, 8);
                 set(cr, kWhite);
                 cairo_fill_preserve(cr);
                 set(cr, kGrey);
                 cairo_set_line_width(cr, 1);
                 cairo_stroke(cr);
               }});
  return p.take();
}
