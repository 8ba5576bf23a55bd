#pragma once
// The mirrored copy of the music screen's cover, drawn under it: the
// cover's picture stretched to the view's bounds inside a 6-point dark-grey
// border, turned upside down and seen through a fading mask, strongest (0.7)
// at its top edge and gone 35 % of the way down. The mask is a gradient from
// clear to white over the lower half of a mask as big as the view, shifted
// down by 15 % of its height, and turns upside down with the picture.
// Main thread.

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

class VMMusicReflectionView : public platform::ui::View {
public:
  static constexpr double kBorderWidth = 6;

  explicit VMMusicReflectionView(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VMMusicReflectionView"; }

  // The picture mirrored (the cover's current contents); null draws the
  // border alone.
  void setContents(std::shared_ptr<const platform::ui::Image> image) { m_contents = std::move(image); }
  const std::shared_ptr<const platform::ui::Image>& contents() const { return m_contents; }

  // How opaque the reflection is `y` points below its top edge as seen, for
  // a view `height` points high.
  static double opacityAt(double y, double height);

  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  std::shared_ptr<const platform::ui::Image> m_contents;
};
