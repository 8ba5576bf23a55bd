/*
 * Builds a two-picture bar and turns a progress value into the foreground's width: both make
 * overloads end in the picture one, which creates the image views and sets the available width
 * before setProgress first uses them.
 */
#include "app/UI/Download/VMProgressBarView.h"

#include <algorithm>
#include <cmath>

namespace pui = platform::ui;

std::shared_ptr<const pui::Image> VMProgressBarView::createImageWithColor(const pui::Color& color) {
  return std::make_shared<const pui::Image>(pui::Image::filled(1, 1, color));
}

std::shared_ptr<VMProgressBarView> VMProgressBarView::make(const pui::Rect& frame,
                                                           const pui::Color& background,
                                                           const pui::Color& foreground) {
  return make(frame, createImageWithColor(background), createImageWithColor(foreground));
}

std::shared_ptr<VMProgressBarView>
VMProgressBarView::make(const pui::Rect& frame, std::shared_ptr<const pui::Image> background,
                        std::shared_ptr<const pui::Image> foreground) {
  auto bar = std::make_shared<VMProgressBarView>(frame);
  const pui::Rect bounds{0, 0, frame.size.width, frame.size.height};
  bar->m_backgroundImageView = std::make_shared<pui::ImageView>(bounds, std::move(background));
  bar->m_foregroundImageView = std::make_shared<pui::ImageView>(bounds, std::move(foreground));
  bar->add_subview(bar->m_backgroundImageView);
  bar->add_subview(bar->m_foregroundImageView);
  // Pictures here have no caps: the foreground may shrink to nothing.
  bar->m_minimumForegroundWidth = 0;
  bar->m_availableWidth = frame.size.width - bar->m_minimumForegroundWidth;
  // Needs the foreground view and the available width set above. A bar 200 wide starts with a
  // foreground of 100 until the caller sets a progress.
  bar->setProgress(0.5);
  return bar;
}

void VMProgressBarView::setProgress(double p) {
  // The raw value is kept, so after 1.7 progress() returns 1.7 while the bar is merely full. NaN
  // and both infinities draw an empty bar; clamp alone would let NaN through to the width.
  m_progress = p;
  // A progress past either end would draw outside the bar (or a negative width).
  const double shown = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
  auto f = m_foregroundImageView->frame();
  f.size.width = std::round(m_minimumForegroundWidth + m_availableWidth * shown);
  m_foregroundImageView->set_frame(f);
}
