#pragma once
// A view showing one image placed by the view's content mode (scale to
// fill by default). Its natural size is the image's. Main thread.

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <memory>

namespace platform::ui {

class ImageView : public View {
public:
  ImageView() = default;
  explicit ImageView(std::shared_ptr<const Image> image);
  ImageView(const Rect& frame, std::shared_ptr<const Image> image = nullptr);
  std::string class_name() const override { return "ImageView"; }

  const std::shared_ptr<const Image>& image() const { return m_image; }
  void set_image(std::shared_ptr<const Image> image) { m_image = std::move(image); }

  // Where the image lands inside `bounds` under `mode`.
  static Rect image_rect(Size image, const Rect& bounds, ContentMode mode);

  Size size_that_fits(Size fitting) const override;
  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  std::shared_ptr<const Image> m_image;
};

}  // namespace platform::ui
