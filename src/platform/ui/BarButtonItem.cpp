/*
 * Makes the items of a bar through factory functions and keeps a picture item's button in step
 * with its tint. The source picture is kept unchanged beside the button, and apply_tint() derives
 * what the button shows from it, both on creation and whenever the tint is set.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/Device.h"

#include <cmath>
#include <cstdlib>

namespace platform::ui {

namespace {

// Reads only the leading number, so "6.1.3" gives 6 and "10.2" gives 10, which a text comparison
// would sort before 7. Text with no leading number gives 0 and counts as older.
bool bar_item_pictures_as_templates() {
  return std::strtol(foundation::Device::current().system_version().c_str(), nullptr, 10) >= 7;
}

// The picture's shape in `tint`: every pixel takes the tint's colour and
// keeps its own coverage (times the tint's alpha).
Image bar_item_templated(const Image& picture, const Color& tint) {
  Image out(picture.width(), picture.height());
  const Rgba8 colour = Rgba8::from(tint);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const Rgba8 p = picture.pixel(x, y);
      if (p.a == 0) continue;
      Rgba8 q = colour;
      // Coverage 128 under a tint alpha of 128 gives 128 × 128 / 255, rounded to 64.
      q.a = static_cast<std::uint8_t>(std::lround(p.a * colour.a / 255.0));
      out.set_pixel(x, y, q);
    }
  }
  return out;
}

} // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::fixed_space(double width) {
  // Uses new because the constructor is private and std::make_shared could not reach it.
  auto item = std::shared_ptr<BarButtonItem>(new BarButtonItem(Kind::kFixedSpace));
  item->m_width = width;
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::with_image(std::shared_ptr<const Image> image,
                                                         std::function<void()> action) {
  auto item = std::shared_ptr<BarButtonItem>(new BarButtonItem(Kind::kImage));
  item->m_image = std::move(image);
  const double w = item->m_image ? item->m_image->width() : 0;
  const double h = item->m_image ? item->m_image->height() : 0;
  auto button = std::make_shared<Button>(Rect{0, 0, w, h}, "", ButtonType::kCustom);
  // Calling an empty std::function throws, so no handler is added without an action.
  if (action)
    button->add_action(ControlEvent::kTouchUpInside,
                       [action = std::move(action)](Control&) { action(); });
  item->m_view = button;
  item->apply_tint();
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::with_custom_view(std::shared_ptr<View> view) {
  auto item = std::shared_ptr<BarButtonItem>(new BarButtonItem(Kind::kCustomView));
  item->m_view = std::move(view);
  return item;
}

double BarButtonItem::width() const {
  if (m_kind == Kind::kFixedSpace) return m_width;
  return m_view ? m_view->frame().size.width : 0;
}

void BarButtonItem::set_tint_color(const Color& tint) {
  m_tint = tint;
  apply_tint();
}

void BarButtonItem::apply_tint() {
  auto button = std::dynamic_pointer_cast<Button>(m_view);
  // The kind is checked as well, so a caller's own Button used as a custom view keeps its picture.
  if (m_kind != Kind::kImage || !button) return;
  if (m_image && m_tint && bar_item_pictures_as_templates())
    button->set_image(std::make_shared<const Image>(bar_item_templated(*m_image, *m_tint)));
  else
    button->set_image(m_image);
}

} // namespace platform::ui
