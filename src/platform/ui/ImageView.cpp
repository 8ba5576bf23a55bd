/*
 * Draws an optional shared image into the rectangle that the content mode yields, and reports the
 * image's size as the natural size, or an empty size without an image.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace platform::ui {

ImageView::ImageView(std::shared_ptr<const Image> image) : m_image(std::move(image)) {
  if (m_image) set_frame(Rect{Point{}, m_image->size()});
}

ImageView::ImageView(const Rect& frame, std::shared_ptr<const Image> image) : View(frame), m_image(std::move(image)) {}

Rect ImageView::image_rect(Size image, const Rect& b, ContentMode mode) {
  // Also keeps the divisions below from dividing by zero.
  if (image.empty()) return {};
  switch (mode) {
    case ContentMode::kScaleToFill:
      return b;
    case ContentMode::kScaleAspectFit:
    case ContentMode::kScaleAspectFill: {
      const double sx = b.size.width / image.width, sy = b.size.height / image.height;
      // The smaller scale fits all of the image, the larger one covers all of `b`. For 100x50 in
      // 200x200 the scales are 2 and 4: fit gives 200x100, fill gives 400x200, centred and so
      // reaching 100 beyond each side.
      const double s = mode == ContentMode::kScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      const Size sz{image.width * s, image.height * s};
      return {b.mid_x() - sz.width / 2, b.mid_y() - sz.height / 2, sz.width, sz.height};
    }
    case ContentMode::kCenter:
      return {b.mid_x() - image.width / 2, b.mid_y() - image.height / 2, image.width, image.height};
    case ContentMode::kTopLeft:
      return {b.origin, image};
  }
  return b;
}

Size ImageView::size_that_fits(Size) const { return m_image ? m_image->size() : Size{}; }

void ImageView::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  if (!m_image || m_image->empty()) return;
  ctx.draw_image(*m_image, image_rect(m_image->size(), rect, content_mode()));
}

void ImageView::dump_attributes(std::vector<std::string>& out) const {
  out.push_back(m_image ? "image=" + to_string(m_image->size()) : "image=none");
}

}  // namespace platform::ui
