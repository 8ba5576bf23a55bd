/*
 * Paints the countdown in layers: grey track, translucent disc, orange arc, then the digits. The
 * arc comes from the stored seconds but the digits come from the label's text, so the owner must
 * update both together.
 */
#include "app/UI/AdvtScreens/VmpAdvtTimeCounter.h"

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>

namespace pui = platform::ui;

VmpAdvtTimeCounter::VmpAdvtTimeCounter(const pui::Rect& frame) : Label(frame) {
  set_background_color(pui::Color::clear());
  set_font(pui::Font::system(22));
  set_text_color(pui::Color::white(30.0 / 255));
}

double VmpAdvtTimeCounter::progressFraction() const {
  if (m_totalTime == 0) return 0;
  // Converting before subtracting keeps a remaining time above the total from wrapping round as an
  // unsigned number.
  return (static_cast<double>(m_totalTime) - static_cast<double>(m_currentTime) + 1) /
         static_cast<double>(m_totalTime);
}

void VmpAdvtTimeCounter::draw_rect(pui::GraphicsContext& ctx, const pui::Rect&) {
  cairo_t* cr = ctx.native();
  const double w = bounds().size.width;
  const double c = w / 2;
  // The ring draws straight onto what lies under it (the view has no
  // backing store of its own to clear first).
  cairo_set_line_width(cr, 4);
  cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, 0.5);
  cairo_new_path(cr);
  cairo_arc(cr, c, c, c - 2, 0, 2 * M_PI);
  cairo_stroke(cr);

  cairo_new_path(cr);
  cairo_arc(cr, c, c, c - 4, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
  // Keeps the path, so the stroke below outlines the same circle.
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, 0.5);
  cairo_stroke(cr);

  const double f = progressFraction();
  if (f > 0) {
    double degrees = f * 360;
    // With 0 of 5 seconds left the fraction is 6 / 5, or 432 degrees, which becomes 72. Exactly
    // 360 is left alone and draws the full circle.
    if (degrees > 360) degrees -= 360;
    const auto rad = [](double d) { return d * M_PI / 180; };
    cairo_new_path(cr);
    // 270 degrees is the top of the circle, and angles grow clockwise because y points down.
    cairo_arc(cr, c, c, c - 2, rad(270), rad(degrees + 270));
    cairo_set_line_width(cr, 4);
    cairo_set_source_rgba(cr, 247.0 / 255, 95.0 / 255, 0, 1);
    cairo_stroke(cr);
  }

  const std::string& label = text();
  // Empty or non-numeric text parses as 0 and so takes the one-digit box.
  const bool small = std::strtol(label.c_str(), nullptr, 10) < 10;
  const pui::Rect box = small ? pui::Rect{17, 10, 24, 22} : pui::Rect{11, 10, 34, 22};
  const auto layout = pui::TextLayout::make(label, font(), box.size.width, 1, pui::LineBreakMode::kClip);
  ctx.draw_text(layout, box, text_color(), pui::TextAlignment::kLeft);
}
