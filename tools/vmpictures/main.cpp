// vmpictures: draws the application's bundled pictures (launch picture,
// guide pages, tab and bar icons, placeholders, prompt and alert pictures)
// into a resource folder at build time. Every picture is drawn here from
// shapes and text, so the repository holds no binary pictures.
//
//   vmpictures OUT_DIR        writes every picture as OUT_DIR/NAME.png
//   vmpictures --list         prints the picture names, one a line
//
// Pictures are written to a temporary file and renamed, so an interrupted
// build never leaves half a picture behind. Exit status 1 on any failure.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kBrand{0.09, 0.55, 0.93};    // the application's blue
constexpr Rgb kBrandDark{0.05, 0.33, 0.62};
constexpr Rgb kAccent{0.98, 0.55, 0.13};   // highlights, badges
constexpr Rgb kGrey{0.62, 0.64, 0.67};
constexpr Rgb kLight{0.92, 0.93, 0.94};
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kDark{0.17, 0.19, 0.22};

void set(cairo_t* cr, Rgb c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Text centred on (cx, cy) in the CJK-capable sans face.
void text(cairo_t* cr, const std::string& s, double cx, double cy, double size, Rgb c, bool bold = false) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(bold ? "WenQuanYi Micro Hei Bold" : "WenQuanYi Micro Hei");
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, s.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  set(cr, c);
  cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
  pango_cairo_show_layout(cr, layout);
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
  cairo_pattern_destroy(p);
}

// The application's mark: a play triangle in a rounded square.
void mark(cairo_t* cr, double x, double y, double s, Rgb back, Rgb fore) {
  rounded(cr, x, y, s, s, s * 0.22);
  set(cr, back);
  cairo_fill(cr);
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
  const double s = std::min(w, h) * 0.36;
  mark(cr, (w - s) / 2, (h - s) / 2 - h * 0.06, s, kGrey, kLight);
  if (h >= 100) text(cr, "Velmorin", w / 2, h / 2 + s / 2 + 4, std::max(10.0, h * 0.07), kGrey, true);
}

using Glyph = std::function<void(cairo_t*, double s, Rgb c)>;

// Bar and tab glyphs drawn on an s-by-s square.
void glyph_home(cairo_t* cr, double s, Rgb c) {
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
  cairo_arc(cr, s * 0.5, s * 0.9, s * 0.33, M_PI, 2 * M_PI);
  cairo_fill(cr);
}

void glyph_more(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, s * (0.25 + 0.25 * i), s * 0.5, s * 0.08, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

void glyph_star(cairo_t* cr, double s, Rgb c) {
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
    cairo_arc(cr, s * 0.5, s * 0.78, s * 0.17 * i, -M_PI * 0.78, -M_PI * 0.22);
    cairo_stroke(cr);
  }
  cairo_arc(cr, s * 0.5, s * 0.78, s * 0.06, 0, 2 * M_PI);
  cairo_fill(cr);
}

void glyph_refresh(cairo_t* cr, double s, Rgb c) {
  set(cr, c);
  cairo_set_line_width(cr, s * 0.1);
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
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const double x0 = left ? 0.6 : 0.4, x1 = left ? 0.35 : 0.65;
  cairo_move_to(cr, s * x0, s * 0.25);
  cairo_line_to(cr, s * x1, s * 0.5);
  cairo_line_to(cr, s * x0, s * 0.75);
  cairo_stroke(cr);
}

void glyph_transport(cairo_t* cr, double s, Rgb c, int kind) {
  set(cr, c);
  const auto triangle = [cr, s](double tip, double base) {
    cairo_move_to(cr, s * base, s * 0.25);
    cairo_line_to(cr, s * tip, s * 0.5);
    cairo_line_to(cr, s * base, s * 0.75);
    cairo_close_path(cr);
    cairo_fill(cr);
  };
  if (kind == 0) {  // previous
    cairo_rectangle(cr, s * 0.22, s * 0.25, s * 0.08, s * 0.5);
    cairo_fill(cr);
    triangle(0.3, 0.75);
  } else if (kind == 1) {  // play
    triangle(0.78, 0.3);
  } else if (kind == 2) {  // pause
    cairo_rectangle(cr, s * 0.3, s * 0.25, s * 0.13, s * 0.5);
    cairo_rectangle(cr, s * 0.57, s * 0.25, s * 0.13, s * 0.5);
    cairo_fill(cr);
  } else {  // next
    triangle(0.7, 0.25);
    cairo_rectangle(cr, s * 0.7, s * 0.25, s * 0.08, s * 0.5);
    cairo_fill(cr);
  }
}

struct Picture {
  std::string name;
  int width;
  int height;
  std::function<void(cairo_t*, double w, double h)> draw;
};

Picture icon(std::string name, int size, Glyph g, Rgb c) {
  return {std::move(name), size, size, [g, c](cairo_t* cr, double w, double) { g(cr, w, c); }};
}

// A tab icon: the glyph alone on a 60-point square (the tab button places it
// on its icon canvas and writes the title under it), grey or highlighted.
Picture tab(std::string name, Glyph g, bool selected) {
  return {std::move(name), 60, 60, [g, selected](cairo_t* cr, double w, double) {
            cairo_save(cr);
            cairo_translate(cr, w * 0.1, w * 0.1);
            g(cr, w * 0.8, selected ? kAccent : kGrey);
            cairo_restore(cr);
          }};
}

Picture guide(std::string name, int page, std::string title, std::string line) {
  return {std::move(name), 1024, 768, [page, title, line](cairo_t* cr, double w, double h) {
            const Rgb tops[] = {kBrand, {0.16, 0.64, 0.52}, {0.55, 0.36, 0.85}};
            vertical_gradient(cr, w, h, tops[page], kBrandDark);
            for (int i = 0; i < 7; ++i) {
              set(cr, kWhite, 0.06);
              cairo_arc(cr, w * (0.1 + 0.14 * i), h * (0.25 + 0.08 * ((i * 5 + page) % 4)), 40 + 18 * i, 0, 2 * M_PI);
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
            cairo_translate(cr, (w - 110) / 2, (h - 110) / 2);
            g(cr, 110, kGrey);
            cairo_restore(cr);
          }};
}

void glyph_no_network(cairo_t* cr, double s, Rgb c) {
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
    const double bar = s * (0.2 + 0.18 * i);
    cairo_rectangle(cr, s * (0.14 + 0.19 * i), s * 0.85 - bar, s * 0.13, bar);
    cairo_fill(cr);
  }
}

Picture button(std::string name, int w, int h, Rgb c, std::string label = {}) {
  return {std::move(name), w, h, [c, label](cairo_t* cr, double bw, double bh) {
            rounded(cr, 1, 1, bw - 2, bh - 2, bh * 0.25);
            set(cr, c);
            cairo_fill(cr);
            if (!label.empty()) text(cr, label, bw / 2, bh / 2, bh * 0.42, kWhite, true);
          }};
}

// A bar: a filled rounded rectangle of one colour (progress tracks, strips).
Picture bar(std::string name, int w, int h, Rgb c, double alpha = 1) {
  return {std::move(name), w, h, [c, alpha](cairo_t* cr, double w, double h) {
            rounded(cr, 0, 0, w, h, std::min(w, h) / 2);
            set(cr, c, alpha);
            cairo_fill(cr);
          }};
}

// A rank badge: a coloured corner tab.
Picture rank_badge(std::string name, Rgb c) {
  return {std::move(name), 40, 40, [c](cairo_t* cr, double w, double h) {
            cairo_move_to(cr, 0, 0);
            cairo_line_to(cr, w, 0);
            cairo_line_to(cr, 0, h);
            cairo_close_path(cr);
            set(cr, c);
            cairo_fill(cr);
          }};
}

// The pictures of the media page: its bars, the episode buttons and rows.
void media_page_pictures(std::vector<Picture>& p) {
  const Rgb orange{247 / 255.0, 110 / 255.0, 0};
  const Rgb line{0.8, 0.8, 0.8};
  // Episode buttons: a framed square; the edge variants are drawn alike.
  const auto square = [](Rgb fill, Rgb edge, double alpha) {
    return [fill, edge, alpha](cairo_t* cr, double w, double h) {
      rounded(cr, 3, 3, w - 6, h - 6, 3);
      set(cr, fill, alpha);
      cairo_fill_preserve(cr);
      set(cr, edge);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    };
  };
  for (const char* prefix : {"episode_", "download_"}) {
    const int size = std::string(prefix) == "episode_" ? 55 : 65;
    for (const char* edge : {"", "_t", "_l", "_lt"}) {
      p.push_back({std::string(prefix) + "normal" + edge, size, size, square(kWhite, line, 1)});
      p.push_back({std::string(prefix) + (std::string(prefix) == "episode_" ? "disable" : "bg_disable") + edge, size,
                   size, square(kLight, line, 1)});
    }
    p.push_back({std::string(prefix) + "highted", size, size, square(orange, orange, 1)});
  }
  p.push_back({"episode_select", 7, 7, [orange](cairo_t* cr, double w, double h) {
                 cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * M_PI);
                 set(cr, orange);
                 cairo_fill(cr);
               }});
  p.push_back({"episode_movie", 20, 20, square(kWhite, line, 1)});
  p.push_back({"player_prevue", 20, 12, [orange](cairo_t* cr, double w, double h) {
                 rounded(cr, 0, 0, w, h, 2);
                 set(cr, orange);
                 cairo_fill(cr);
                 text(cr, "预", w / 2, h / 2, h * 0.8, kWhite, true);
               }});
  p.push_back({"bit_select", 16, 12, [orange](cairo_t* cr, double w, double h) { glyph_check(cr, std::min(w, h), orange); }});
  p.push_back({"download_disable", 16, 12, [](cairo_t* cr, double w, double h) { glyph_check(cr, std::min(w, h), kGrey); }});
  p.push_back(icon("bar_download", 28, glyph_download, {0.35, 0.35, 0.35}));
  p.push_back(icon("bar_download_select", 28, glyph_download, orange));
  p.push_back(icon("bar_fav", 28, glyph_star, {0.35, 0.35, 0.35}));
  p.push_back(icon("bar_fav_select", 28, glyph_star, orange));
  const auto back = [](Rgb c) {
    return [c](cairo_t* cr, double, double h) {
      set(cr, c);
      cairo_set_line_width(cr, 3);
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
}

// The pictures of the channel, search, live, music, scan and user-centre
// screens.
void screen_pictures(std::vector<Picture>& p) {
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
  for (const auto& [name, colour] : {std::pair<const char*, Rgb>{"shutdownbtn", kGrey}, {"shutdownbtn-press", kBrandDark}}) {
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
  p.push_back({"user_icon_placeholder", 80, 80, [](cairo_t* cr, double w, double) { glyph_person(cr, w, kGrey); }});
  p.push_back({"logo", 120, 120, [](cairo_t* cr, double w, double) { mark(cr, 0, 0, w, kBrand, kWhite); }});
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
  for (const auto& [name, colour] : {std::pair{"delete_img", kAccent}, std::pair{"delete_img_press", Rgb{0.85, 0.45, 0.08}}}) {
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
  for (const auto& [name, colour] : {std::pair{"navigationBackView_", kDark},
                                     std::pair{"navigationBackViewPress_", kGrey}, std::pair{"history_goback", kDark}}) {
    p.push_back({name, 44, 44, [c = colour](cairo_t* cr, double w, double) { glyph_chevron(cr, w, c, true); }});
  }
  // The album list's back button is this picture alone, 80 x 47, its arrow
  // in the left part clear of the title that starts at x 46.
  p.push_back({"navigationBackView", 80, 47, [](cairo_t* cr, double, double h) {
                 cairo_translate(cr, 0, (h - 44) / 2);
                 glyph_chevron(cr, 44, kDark, true);
               }});
  // The music player's transport buttons, white on its dark bar.
  const std::pair<const char*, int> transport[] = {{"prevBtn", 0}, {"playBtn", 1}, {"pauseBtn", 2}, {"nextBtn", 3}};
  for (const auto& [name, kind] : transport) {
    p.push_back({name, 44, 44, [k = kind](cairo_t* cr, double w, double) { glyph_transport(cr, w, kWhite, k); }});
    p.push_back({std::string(name) + "_down", 44, 44,
                 [k = kind](cairo_t* cr, double w, double) { glyph_transport(cr, w, kAccent, k); }});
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
  for (const auto& [name, colour] : {std::pair{"more_normal_image", kGrey}, std::pair{"more_select_image", kAccent}}) {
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
  p.push_back(icon("search_media", 24, glyph_star, kBrand));
  p.push_back(icon("search_video", 24, glyph_history, kBrand));
  p.push_back(empty_state("search-no-result", glyph_search));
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
  p.push_back(bar("history_addressBg", 300, 36, kLight));
  p.push_back(bar("segment_pressed", 100, 32, kBrand));
  p.push_back(bar("media_album_press", 100, 60, kBrand, 0.3));
  p.push_back(bar("video_press", 100, 60, kBrand, 0.3));
  p.push_back(bar("media_press", 100, 60, kBrand, 0.3));
  p.push_back(bar("progressBarBg", 200, 6, kGrey, 0.5));
  p.push_back(bar("progressBarBody", 200, 6, kBrand));
  p.push_back(bar("progressBtnLarge", 22, 22, kWhite));
  p.push_back(bar("scanline", 300, 4, kBrand));
  // Booking states: the row writes the state in orange ("预约") or grey over these.
  for (const auto& [name, fill, edge] : {std::tuple{"live_order_no", kWhite, kAccent}, std::tuple{"live_order_ed", kLight, kGrey}}) {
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
    p.push_back({name, 30, 30, [dark = std::string(name) == "paused_button_press"](cairo_t* cr, double w, double h) {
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
}

// The pop-up history's pointer, timeline ring and delete button; the stars
// of the score view.
void history_and_score_pictures(std::vector<Picture>& p) {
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
}

std::vector<Picture> pictures() {
  std::vector<Picture> p;
  // Launch picture and first-run guide.
  p.push_back({"Default-Landscape", 1024, 768, [](cairo_t* cr, double w, double h) {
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
  p.push_back(tab("tabBar_homePage_h@2x", glyph_home, true));
  p.push_back(tab("tabBar_person@2x", glyph_person, false));
  p.push_back(tab("tabBar_person_h@2x", glyph_person, true));
  p.push_back(tab("tabBar_more@2x", glyph_more, false));
  p.push_back(tab("tabBar_more_h@2x", glyph_more, true));
  p.push_back({"tabBar_more_arrow", 14, 7, [](cairo_t* cr, double w, double h) {
                 cairo_move_to(cr, 0, 0);
                 cairo_line_to(cr, w, 0);
                 cairo_line_to(cr, w / 2, h);
                 cairo_close_path(cr);
                 set(cr, kDark, 0.85);
                 cairo_fill(cr);
               }});
  // Home page bar.
  p.push_back({"nav_top_icon", 28, 28, [](cairo_t* cr, double w, double) { mark(cr, 0, 0, w, kBrand, kWhite); }});
  const std::pair<const char*, Glyph> bar[] = {{"nav_top_collection", glyph_star},
                                               {"nav_top_download", glyph_download},
                                               {"nav_top_history", glyph_history},
                                               {"nav_top_search", glyph_search}};
  // A bar button is 44 by 39 with its title along the bottom 11 points: the
  // glyph sits in the upper part of a picture of the button's width.
  for (const auto& [name, g] : bar) {
    for (const bool light : {false, true}) {
      const Glyph glyph = g;
      p.push_back({std::string(name) + (light ? "_h" : ""), 44, 28, [glyph, light](cairo_t* cr, double w, double) {
                     cairo_save(cr);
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
  for (const auto& [name, colour] : {std::pair{"home_more", kGrey}, std::pair{"home_press_more", kAccent}}) {
    p.push_back({name, 134, 39, [c = colour](cairo_t* cr, double w, double h) {
                   text(cr, "更多", w - 52, h / 2, 16, c);
                   cairo_save(cr);
                   cairo_translate(cr, w - 36, (h - 16) / 2);
                   glyph_chevron(cr, 16, c, false);
                   cairo_restore(cr);
                 }});
  }
  p.push_back({"album_budge", 45, 45, [](cairo_t* cr, double w, double h) {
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
                 cairo_fill_preserve(cr);
                 set(cr, kGrey, 0.8);
                 cairo_set_line_width(cr, 1);
                 cairo_stroke(cr);
               }});
  p.push_back({"relate_media", 127, 178, placeholder});
  p.push_back({"relate_video", 127, 72, placeholder});
  p.push_back({"photo_default", 68, 68, placeholder});
  p.push_back(button("publish_btn_enable_img", 80, 32, kBrand));
  p.push_back(button("media_score_submit", 80, 32, kAccent));
  // Empty states and retry.
  p.push_back(empty_state("default_noCollect", glyph_star));
  p.push_back(empty_state("default_noComment", glyph_more));
  p.push_back(empty_state("default_noDownload", glyph_download));
  p.push_back(empty_state("default_noNetwork", glyph_wifi));
  p.push_back(empty_state("default_noNetwork_Relate", glyph_wifi));
  p.push_back(empty_state("default_noPlay", glyph_history));
  p.push_back(empty_state("default_noPlay_Relate", glyph_history));
  p.push_back(empty_state("noQuery", glyph_search));
  // The cover's retry button, stretched between 12-point caps; the button writes "重试".
  p.push_back({"default_retryButton", 25, 25, [](cairo_t* cr, double w, double h) {
                 rounded(cr, 0.5, 0.5, w - 1, h - 1, 8);
                 set(cr, kWhite);
                 cairo_fill_preserve(cr);
                 set(cr, kGrey);
                 cairo_set_line_width(cr, 1);
                 cairo_stroke(cr);
               }});
  screen_pictures(p);
  media_page_pictures(p);
  history_and_score_pictures(p);
  return p;
}

bool write(const Picture& pic, const std::filesystem::path& dir) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pic.width, pic.height);
  cairo_t* cr = cairo_create(surface);
  pic.draw(cr, pic.width, pic.height);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto final_path = dir / (pic.name + ".png");
  const auto temp_path = dir / (pic.name + ".png.tmp");
  const cairo_status_t status = cairo_surface_write_to_png(surface, temp_path.c_str());
  cairo_surface_destroy(surface);
  std::error_code ec;
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "vmpictures: cannot write %s: %s\n", temp_path.c_str(), cairo_status_to_string(status));
    std::filesystem::remove(temp_path, ec);
    return false;
  }
  std::filesystem::rename(temp_path, final_path, ec);
  if (ec) {
    std::fprintf(stderr, "vmpictures: cannot rename %s: %s\n", temp_path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vmpictures OUT_DIR | --list\n");
    return 2;
  }
  const std::string arg = argv[1];
  const auto all = pictures();
  if (arg == "--list") {
    for (const auto& pic : all) std::printf("%s\n", pic.name.c_str());
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(arg, ec);
  if (ec) {
    std::fprintf(stderr, "vmpictures: cannot create %s: %s\n", arg.c_str(), ec.message().c_str());
    return 1;
  }
  int failures = 0;
  for (const auto& pic : all) failures += write(pic, arg) ? 0 : 1;
  return failures == 0 ? 0 : 1;
}
