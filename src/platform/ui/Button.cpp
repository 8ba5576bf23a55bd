#include "platform/ui/Button.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// The system button's tint, and its dimmed form when disabled.
const Color kTint = Color::rgba(0, 122 / 255.0, 1);
}  // namespace

Button::Button(ButtonType type) : m_type(type) {}

Button::Button(const Rect& frame, std::string title, ButtonType type) : Control(frame), m_type(type) {
  set_title(std::move(title));
}

void Button::set_title(std::string title, ControlState state) { m_titles[state] = std::move(title); }
std::string Button::title(ControlState state) const { return pick<std::string>(m_titles, state, {}); }

void Button::set_title_color(const Color& c, ControlState state) { m_title_colors[state] = c; }
Color Button::title_color(ControlState state) const {
  Color fallback = m_type == ButtonType::kSystem ? kTint : Color::white();
  if (state == ControlState::kDisabled && !m_title_colors.count(state)) {
    fallback = Color::gray();
    if (!m_title_colors.count(ControlState::kNormal)) return fallback;
    return m_title_colors.at(ControlState::kNormal).with_alpha(0.5);
  }
  return pick<Color>(m_title_colors, state, fallback);
}

void Button::set_image(std::shared_ptr<const Image> image, ControlState state) { m_images[state] = std::move(image); }
std::shared_ptr<const Image> Button::image(ControlState state) const {
  return pick<std::shared_ptr<const Image>>(m_images, state, nullptr);
}

void Button::set_background_image(std::shared_ptr<const Image> image, ControlState state) {
  m_backgrounds[state] = std::move(image);
}
std::shared_ptr<const Image> Button::background_image(ControlState state) const {
  return pick<std::shared_ptr<const Image>>(m_backgrounds, state, nullptr);
}

Size Button::size_that_fits(Size) const {
  const std::string t = current_title();
  const auto img = image(state());
  double w = t.empty() ? 0 : std::ceil(m_font.width_of(t));
  double h = t.empty() ? 0 : m_font.line_height();
  if (img && !img->empty()) {
    w += img->width() + (t.empty() ? 0 : kImageTitleGap);
    h = std::max(h, double(img->height()));
  }
  return {w, std::max(h, m_font.line_height())};
}

void Button::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  const ControlState s = state();
  if (auto bg = background_image(s)) ctx.draw_image(*bg, rect);
  const std::string t = title(s);
  const auto img = image(s);
  const TextLayout layout = TextLayout::make(t, m_font, 0, 1, LineBreakMode::kTruncateTail);
  const Size text = layout.size();
  // An image larger than the button is shrunk to fit, keeping its aspect,
  // as the device does with a double-resolution picture on its screen.
  double img_w = (img && !img->empty()) ? img->width() : 0;
  double img_h = img_w > 0 ? img->height() : 0;
  if (img_w > rect.size.width || img_h > rect.size.height) {
    const double fit = std::min(rect.size.width / img_w, rect.size.height / img_h);
    img_w *= fit;
    img_h *= fit;
  }
  const double gap = (img_w > 0 && !t.empty()) ? kImageTitleGap : 0;
  double x = rect.origin.x + (rect.size.width - (img_w + gap + text.width)) / 2;
  if (img_w > 0) {
    const double y = rect.origin.y + (rect.size.height - img_h) / 2;
    const double dx = (m_image_insets.left - m_image_insets.right) / 2;
    const double dy = (m_image_insets.top - m_image_insets.bottom) / 2;
    ctx.draw_image(*img, Rect{x + dx, y + dy, img_w, img_h});
    x += img_w + gap;
  }
  if (!t.empty()) {
    const double avail = std::max(0.0, rect.max_x() - x);
    const TextLayout fitted = TextLayout::make(t, m_font, avail, 1, LineBreakMode::kTruncateTail);
    const double y = rect.origin.y + (rect.size.height - text.height) / 2;
    const double dx = (m_title_insets.left - m_title_insets.right) / 2;
    const double dy = (m_title_insets.top - m_title_insets.bottom) / 2;
    ctx.draw_text(fitted, Rect{x + dx, y + dy, avail, text.height}, title_color(s), TextAlignment::kLeft);
  }
}

void Button::dump_attributes(std::vector<std::string>& out) const {
  const std::string t = current_title();
  if (!t.empty()) out.push_back(quote_text(t));
  if (image(state())) out.push_back("image");
  Control::dump_attributes(out);
}

}  // namespace platform::ui
