#pragma once
// A thin progress bar: a background picture across the whole bar and a
// foreground picture from its left edge, as wide as the progress (0 to 1)
// of the width. Colour bars use 1 x 1 pictures of each colour. Main thread.

#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"

#include <memory>

class VMProgressBarView : public platform::ui::View {
public:
  static std::shared_ptr<VMProgressBarView> make(const platform::ui::Rect& frame,
                                                 const platform::ui::Color& background,
                                                 const platform::ui::Color& foreground);
  static std::shared_ptr<VMProgressBarView>
  make(const platform::ui::Rect& frame, std::shared_ptr<const platform::ui::Image> background,
       std::shared_ptr<const platform::ui::Image> foreground);
  using View::View;
  std::string class_name() const override { return "VMProgressBarView"; }

  // The foreground's width is availableWidth * p rounded to whole points
  // (halves away from zero). Values outside 0..1 are kept within the bar.
  void setProgress(double p);
  double progress() const { return m_progress; }
  double foregroundWidth() const { return m_foregroundImageView->frame().size.width; }

  static std::shared_ptr<const platform::ui::Image>
  createImageWithColor(const platform::ui::Color& color);

private:
  std::shared_ptr<platform::ui::ImageView> m_backgroundImageView, m_foregroundImageView;
  double m_minimumForegroundWidth = 0;
  double m_availableWidth = 0;
  double m_progress = 0;
};
