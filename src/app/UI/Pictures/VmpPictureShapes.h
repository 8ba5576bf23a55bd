#pragma once
// The shapes the picture families draw with: the application's colours,
// rounded boxes, centred text in the CJK-capable face, gradients, the mark,
// the film-frame placeholder and the bar and tab glyphs. Used only by the
// family files.

#include "app/UI/Pictures/VmpPictureTable.h"

#include <cairo.h>

#include <functional>
#include <string>

namespace vmpic {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kBrand{0.09, 0.55, 0.93}; // the application's blue
constexpr Rgb kBrandDark{0.05, 0.33, 0.62};
constexpr Rgb kAccent{0.98, 0.55, 0.13};            // highlights, badges
constexpr Rgb kOrange{247 / 255.0, 110 / 255.0, 0}; // selected texts and marks
constexpr Rgb kGrey{0.62, 0.64, 0.67};
constexpr Rgb kLight{0.92, 0.93, 0.94};
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kDark{0.17, 0.19, 0.22};

// One picture of a family: its name, size in points and how it is drawn.
struct Picture {
  std::string name;
  int width;
  int height;
  std::function<void(cairo_t*, double w, double h)> draw;
};

// A family being listed: a later picture of one name replaces the earlier.
class Pictures {
public:
  void push_back(Picture p);
  VmpPictureMap take() { return std::move(m_pictures); }

private:
  VmpPictureMap m_pictures;
};

using Glyph = std::function<void(cairo_t*, double s, Rgb c)>;

void set(cairo_t* cr, Rgb c, double a = 1);
void rounded(cairo_t* cr, double x, double y, double w, double h, double r);
// Text centred on (cx, cy).
void text(cairo_t* cr, const std::string& s, double cx, double cy, double size, Rgb c,
          bool bold = false);
void vertical_gradient(cairo_t* cr, double w, double h, Rgb top, Rgb bottom);
// The application's mark: a play triangle in a rounded square.
void mark(cairo_t* cr, double x, double y, double s, Rgb back, Rgb fore);
// A film-frame placeholder for pictures still loading.
void placeholder(cairo_t* cr, double w, double h);

// Glyphs drawn on an s-by-s square.
void glyph_home(cairo_t* cr, double s, Rgb c);
void glyph_person(cairo_t* cr, double s, Rgb c);
void glyph_more(cairo_t* cr, double s, Rgb c);
void glyph_star(cairo_t* cr, double s, Rgb c);
void glyph_download(cairo_t* cr, double s, Rgb c);
void glyph_history(cairo_t* cr, double s, Rgb c);
void glyph_search(cairo_t* cr, double s, Rgb c);
void glyph_check(cairo_t* cr, double s, Rgb c);
void glyph_wifi(cairo_t* cr, double s, Rgb c);
void glyph_refresh(cairo_t* cr, double s, Rgb c);
void glyph_arrow_down(cairo_t* cr, double s, Rgb c);
// A chevron pointing left (back buttons) or right (more).
void glyph_chevron(cairo_t* cr, double s, Rgb c, bool left);
// A transport symbol: 0 previous, 1 play, 2 pause, 3 next.
void glyph_transport(cairo_t* cr, double s, Rgb c, int kind);
void glyph_no_network(cairo_t* cr, double s, Rgb c);
void glyph_cellular(cairo_t* cr, double s, Rgb c);

Picture icon(std::string name, int size, Glyph g, Rgb c);
// A tab icon: the glyph alone on a 60-point square, grey or highlighted.
Picture tab(std::string name, Glyph g, bool selected);
Picture guide(std::string name, int page, std::string title, std::string line);
// The screens put their own text under an empty state's picture.
Picture empty_state(std::string name, Glyph g);
Picture button(std::string name, int w, int h, Rgb c, std::string label = {});
// A filled rounded rectangle of one colour (progress tracks, strips).
Picture bar(std::string name, int w, int h, Rgb c, double alpha = 1);
// A coloured corner tab.
Picture rank_badge(std::string name, Rgb c);

} // namespace vmpic
