#include "app/UI/Pictures/VmpPictureFamilies.h"

#include "app/UI/Pictures/VmpPictureShapes.h"

#include <cmath>
#include <string>
#include <tuple>
#include <utility>

VmpPictureMap VmpScreenPictureFamily() {
  using namespace vmpic;
  Pictures p;
  p.push_back({"227-128", 227, 128, placeholder});
  p.push_back({"live_default", 230, 128, placeholder});
  p.push_back({"musicDefault", 300, 300, placeholder});
  p.push_back({"noSearchResult_image", 182, 103, placeholder});
  // The dark strip under a poster's caption: clear at its top, dim at its foot.
  p.push_back({"shade_image", 182, 37, [](cairo_t* cr, double w, double h) {
                 cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, h);
                 cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.0);
                 cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0.6);
                 cairo_rectangle(cr, 0, 0, w, h);
                 cairo_set_source(cr, shade);
                 cairo_fill(cr);
                 cairo_pattern_destroy(shade);
               }});
  // The frame around the music cover: a light edge, dark inside (the cover
  // sits 7 points in).
  p.push_back({"musicMiddleImageBorder", 292, 192, [](cairo_t* cr, double w, double h) {
                 rounded(cr, 0, 0, w, h, 6);
                 set(cr, Rgb{0.85, 0.86, 0.88});
                 cairo_fill(cr);
                 cairo_rectangle(cr, 6, 6, w - 12, h - 12);
                 set(cr, kDark);
                 cairo_fill(cr);
               }});
  // The music screen's volume icon: a speaker, white on the dark bar.
  p.push_back({"vol", 22, 22, [](cairo_t* cr, double w, double h) {
                 set(cr, kWhite);
                 cairo_rectangle(cr, w * 0.1, h * 0.38, w * 0.2, h * 0.24);
                 cairo_fill(cr);
                 cairo_move_to(cr, w * 0.3, h * 0.38);
                 cairo_line_to(cr, w * 0.55, h * 0.15);
                 cairo_line_to(cr, w * 0.55, h * 0.85);
                 cairo_line_to(cr, w * 0.3, h * 0.62);
                 cairo_close_path(cr);
                 cairo_fill(cr);
                 cairo_set_line_width(cr, 1.5);
                 cairo_arc(cr, w * 0.55, h * 0.5, w * 0.25, -0.8, 0.8);
                 cairo_stroke(cr);
               }});
  p.push_back({"music_topBg", 768, 48, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, kDark, Rgb{0.08, 0.09, 0.1});
               }});
  // The in-app web page's bar: its background, the close button (normal and
  // pressed) and the upright separator after it.
  p.push_back({"advtWebBackImage", 1024, 46, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, kWhite, kLight);
                 set(cr, kGrey, 0.7);
                 cairo_rectangle(cr, 0, h - 1, w, 1);
                 cairo_fill(cr);
               }});
  for (const auto& [name, colour] :
       {std::pair<const char*, Rgb>{"shutdownbtn", kGrey}, {"shutdownbtn-press", kBrandDark}}) {
    p.push_back({name, 62, 45, [c = colour](cairo_t* cr, double w, double h) {
                   const double s = h * 0.36;
                   set(cr, c);
                   cairo_set_line_width(cr, 3);
                   cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                   cairo_move_to(cr, w / 2 - s / 2, h / 2 - s / 2);
                   cairo_line_to(cr, w / 2 + s / 2, h / 2 + s / 2);
                   cairo_move_to(cr, w / 2 + s / 2, h / 2 - s / 2);
                   cairo_line_to(cr, w / 2 - s / 2, h / 2 + s / 2);
                   cairo_stroke(cr);
                 }});
  }
  p.push_back({"standlinebutton", 2, 46, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, kLight, kGrey);
               }});
  p.push_back(button("music_back", 63, 48, kDark, "返回"));
  p.push_back(button("music_back_down", 63, 48, kBrandDark, "返回"));
  p.push_back({"user_icon_placeholder", 80, 80,
               [](cairo_t* cr, double w, double) { glyph_person(cr, w, kGrey); }});
  p.push_back(
      {"logo", 120, 120, [](cairo_t* cr, double w, double) { mark(cr, 0, 0, w, kBrand, kWhite); }});
  // A light button: the about page writes its title on it in grey.
  p.push_back({"AboutcheckUpdate", 200, 44, [](cairo_t* cr, double w, double h) {
                 rounded(cr, 1, 1, w - 2, h - 2, 8);
                 set(cr, kWhite);
                 cairo_fill_preserve(cr);
                 cairo_set_line_width(cr, 1);
                 set(cr, {0.8, 0.8, 0.8});
                 cairo_stroke(cr);
                 glyph_refresh(cr, h, kBrand);
               }});
  p.push_back({"FeedBackThanksImage", 240, 160, [](cairo_t* cr, double w, double h) {
                 set(cr, kLight);
                 cairo_paint(cr);
                 cairo_save(cr);
                 cairo_translate(cr, (w - h * 0.5) / 2, h * 0.15);
                 glyph_check(cr, h * 0.5, kBrand);
                 cairo_restore(cr);
                 text(cr, "感谢您的反馈", w / 2, h * 0.82, 16, kDark, true);
               }});
  p.push_back(button("Submit_Image", 120, 40, kAccent));
  p.push_back(button("Submit_Image_Press", 120, 40, {0.85, 0.45, 0.08}));
  p.push_back(button("vel_login", 200, 44, kAccent));
  p.push_back({"vel_login_bg_img", 400, 300, [](cairo_t* cr, double w, double h) {
                 vertical_gradient(cr, w, h, kWhite, kLight);
               }});
  p.push_back(icon("user_icon", 24, glyph_person, kGrey));
  p.push_back({"pwd_icon", 24, 24, [](cairo_t* cr, double w, double h) {
                 rounded(cr, w * 0.2, h * 0.45, w * 0.6, h * 0.45, 3);
                 set(cr, kGrey);
                 cairo_fill(cr);
                 cairo_arc(cr, w / 2, h * 0.45, w * 0.2, M_PI, 2 * M_PI);
                 cairo_set_line_width(cr, 2.5);
                 cairo_stroke(cr);
               }});
  for (const auto& [name, colour] :
       {std::pair{"delete_img", kAccent}, std::pair{"delete_img_press", Rgb{0.85, 0.45, 0.08}}}) {
    p.push_back({name, 30, 30, [c = colour](cairo_t* cr, double w, double h) {
                   cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
                   set(cr, c);
                   cairo_fill(cr);
                   set(cr, kWhite);
                   cairo_set_line_width(cr, 2.5);
                   cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                   cairo_move_to(cr, w * 0.33, h * 0.33);
                   cairo_line_to(cr, w * 0.67, h * 0.67);
                   cairo_move_to(cr, w * 0.67, h * 0.33);
                   cairo_line_to(cr, w * 0.33, h * 0.67);
                   cairo_stroke(cr);
                 }});
  }
  // Back buttons: a chevron on the bar, darker when pressed.
  for (const auto& [name, colour] :
       {std::pair{"navigationBackView_", kDark}, std::pair{"navigationBackViewPress_", kGrey},
        std::pair{"history_goback", kDark}}) {
    p.push_back({name, 44, 44,
                 [c = colour](cairo_t* cr, double w, double) { glyph_chevron(cr, w, c, true); }});
  }
  // The album list's back button is this picture alone, 80 x 47, its arrow
  // in the left part clear of the title that starts at x 46.
  p.push_back({"navigationBackView", 80, 47, [](cairo_t* cr, double, double h) {
                 cairo_translate(cr, 0, (h - 44) / 2);
                 glyph_chevron(cr, 44, kDark, true);
               }});
  // The music player's transport buttons, white on its dark bar.
  const std::pair<const char*, int> transport[] = {
      {"prevBtn", 0}, {"playBtn", 1}, {"pauseBtn", 2}, {"nextBtn", 3}};
  for (const auto& [name, kind] : transport) {
    p.push_back({name, 44, 44,
                 [k = kind](cairo_t* cr, double w, double) { glyph_transport(cr, w, kWhite, k); }});
    p.push_back({std::string(name) + "_down", 44, 44, [k = kind](cairo_t* cr, double w, double) {
                   glyph_transport(cr, w, kAccent, k);
                 }});
  }
  p.push_back(rank_badge("black_rank@2x", kDark));
  p.push_back(rank_badge("orange_rank@2x", kAccent));
  p.push_back({"filte_image", 71, 29, [](cairo_t* cr, double w, double h) {
                 rounded(cr, 0, 0, w, h, 4);
                 set(cr, kAccent);
                 cairo_fill(cr);
                 cairo_move_to(cr, w - 17, h * 0.42);
                 cairo_line_to(cr, w - 7, h * 0.42);
                 cairo_line_to(cr, w - 12, h * 0.62);
                 cairo_close_path(cr);
                 set(cr, kWhite);
                 cairo_fill(cr);
               }});
  // The short-video bar's "更多" button, at its size: a separator on its
  // left and a chevron at its right (the title sits between).
  for (const auto& [name, colour] :
       {std::pair{"more_normal_image", kGrey}, std::pair{"more_select_image", kAccent}}) {
    p.push_back({name, 112, 49, [c = colour](cairo_t* cr, double w, double h) {
                   set(cr, kWhite);
                   cairo_paint(cr);
                   set(cr, kLight);
                   cairo_rectangle(cr, 0, h * 0.2, 1, h * 0.6);
                   cairo_fill(cr);
                   cairo_save(cr);
                   cairo_translate(cr, w - 30, (h - 16) / 2);
                   glyph_chevron(cr, 16, c, false);
                   cairo_restore(cr);
                 }});
  }
  p.push_back(icon("search_icon", 24, glyph_search, kGrey));
  // The bookings' empty state puts its two lines at 112 and 133 points
  // under the top of this picture: it must end above them.
  p.push_back({"order_no_data", 110, 108, [](cairo_t* cr, double w, double h) {
                 cairo_arc(cr, w / 2, h / 2, 52, 0, 2 * M_PI);
                 set(cr, kLight);
                 cairo_fill(cr);
                 cairo_save(cr);
                 cairo_translate(cr, (w - 64) / 2, (h - 64) / 2);
                 glyph_history(cr, 64, kGrey);
                 cairo_restore(cr);
               }});
  p.push_back(bar("devide_line", 8, 1, kGrey, 0.6));
  p.push_back(bar("search_line", 8, 1, kGrey, 0.6));
  p.push_back(bar("shadow_white", 20, 40, kWhite, 0.8));
  // The search box's background, stretched from a 6-point left and top cap
  // over the 357 x 29 box: its rounded corners must sit inside those caps
  // and it must be no higher than the box, or the stretched middle column
  // cuts a pill end in two and the box shows two overlapping pills.
  p.push_back({"history_addressBg", 300, 29, [](cairo_t* cr, double w, double h) {
                 rounded(cr, 0, 0, w, h, 6);
                 set(cr, kLight);
                 cairo_fill(cr);
               }});
  p.push_back(bar("segment_pressed", 100, 32, kBrand));
  p.push_back(bar("media_album_press", 100, 60, kBrand, 0.3));
  p.push_back(bar("video_press", 100, 60, kBrand, 0.3));
  p.push_back(bar("media_press", 100, 60, kBrand, 0.3));
  // The music sliders' track and fill, stretched from their centre along
  // tracks 134 and 150 points long: narrower than any track, so the rounded
  // ends stay whole in the caps and one straight column stretches between.
  p.push_back(bar("progressBarBg", 12, 6, kGrey, 0.5));
  p.push_back(bar("progressBarBody", 12, 6, kBrand));
  p.push_back(bar("progressBtnLarge", 22, 22, kWhite));
  p.push_back(bar("scanline", 300, 4, kBrand));
  // The scanner's corner marks: an L of two 4-point strokes along the
  // corner's own two edges of a 22-point square.
  for (const auto& [name, right, bottom] :
       {std::tuple{"lefttop", false, false}, std::tuple{"righttop", true, false},
        std::tuple{"leftbottom", false, true}, std::tuple{"rightbottom", true, true}}) {
    p.push_back({name, 22, 22, [r = right, b = bottom](cairo_t* cr, double w, double h) {
                   constexpr double kStroke = 4;
                   set(cr, kBrand);
                   cairo_rectangle(cr, 0, b ? h - kStroke : 0, w, kStroke);
                   cairo_rectangle(cr, r ? w - kStroke : 0, 0, kStroke, h);
                   cairo_fill(cr);
                 }});
  }
  // Booking states: the row writes the state in orange ("预约") or grey over these.
  for (const auto& [name, fill, edge] :
       {std::tuple{"live_order_no", kWhite, kAccent}, std::tuple{"live_order_ed", kLight, kGrey}}) {
    p.push_back({name, 60, 28, [f = fill, e = edge](cairo_t* cr, double w, double h) {
                   rounded(cr, 1, 1, w - 2, h - 2, h * 0.25);
                   set(cr, f);
                   cairo_fill_preserve(cr);
                   set(cr, e);
                   cairo_set_line_width(cr, 1.5);
                   cairo_stroke(cr);
                 }});
  }
  p.push_back(button("live_playing", 60, 28, kAccent));
  // Download screens: the tile's start and pause buttons, the episode screen's back.
  p.push_back({"user_center_download_task_start", 30, 30, [](cairo_t* cr, double w, double h) {
                 cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
                 set(cr, kBrand, 0.9);
                 cairo_fill(cr);
                 cairo_move_to(cr, w * 0.38, h * 0.28);
                 cairo_line_to(cr, w * 0.74, h * 0.5);
                 cairo_line_to(cr, w * 0.38, h * 0.72);
                 cairo_close_path(cr);
                 set(cr, kWhite);
                 cairo_fill(cr);
               }});
  for (const char* name : {"user_center_download_task_pause", "paused_button_press"})
    p.push_back(
        {name, 30, 30,
         [dark = std::string(name) == "paused_button_press"](cairo_t* cr, double w, double h) {
           cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
           set(cr, dark ? kBrandDark : kBrand, 0.9);
           cairo_fill(cr);
           set(cr, kWhite);
           cairo_rectangle(cr, w * 0.33, h * 0.28, w * 0.12, h * 0.44);
           cairo_rectangle(cr, w * 0.55, h * 0.28, w * 0.12, h * 0.44);
           cairo_fill(cr);
         }});
  p.push_back({"bar_back", 46, 46, [](cairo_t* cr, double w, double h) {
                 cairo_move_to(cr, w * 0.58, h * 0.26);
                 cairo_line_to(cr, w * 0.36, h * 0.5);
                 cairo_line_to(cr, w * 0.58, h * 0.74);
                 cairo_set_line_width(cr, 3);
                 set(cr, kAccent);
                 cairo_stroke(cr);
               }});
  // The pop-up history's pointer, timeline ring and delete button; the stars
  // of the score view.
  constexpr Rgb orange{247 / 255.0, 110 / 255.0, 0};
  p.push_back({"triangle", 17, 8, [](cairo_t* cr, double w, double h) {
                 cairo_move_to(cr, 0, h);
                 cairo_line_to(cr, w / 2, 0);
                 cairo_line_to(cr, w, h);
                 cairo_close_path(cr);
                 set(cr, kWhite);
                 cairo_fill(cr);
               }});
  p.push_back({"history_ring", 10, 10, [orange](cairo_t* cr, double w, double h) {
                 cairo_arc(cr, w / 2, h / 2, w / 2 - 1.5, 0, 2 * M_PI);
                 set(cr, kWhite);
                 cairo_fill_preserve(cr);
                 set(cr, orange);
                 cairo_set_line_width(cr, 2);
                 cairo_stroke(cr);
               }});
  p.push_back({"history_delete", 30, 30, [](cairo_t* cr, double w, double h) {
                 cairo_arc(cr, w / 2, h / 2, w / 2 - 3, 0, 2 * M_PI);
                 set(cr, {0.85, 0.24, 0.2});
                 cairo_fill(cr);
                 set(cr, kWhite);
                 cairo_set_line_width(cr, 2.5);
                 cairo_move_to(cr, w * 0.35, h * 0.35);
                 cairo_line_to(cr, w * 0.65, h * 0.65);
                 cairo_move_to(cr, w * 0.65, h * 0.35);
                 cairo_line_to(cr, w * 0.35, h * 0.65);
                 cairo_stroke(cr);
               }});
  p.push_back(icon("media_score_star", 24, glyph_star, orange));
  p.push_back(icon("media_score_star_gray", 24, glyph_star, kLight));
  return p.take();
}
