/*
 * Keeps titles, colours and pictures per control state, and lays out and draws the ones for the
 * current state. place() is the single source of the layout: image_rect(), title_rect() and
 * draw_rect() all use it, so what they report and what is drawn agree. It works in coordinates
 * that start at the button's own corner, and draw_rect() shifts the result to where it draws.
 * size_that_fits() measures separately and does not go through place().
 */
#include "platform/ui/Button.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// The system button's tint, and its dimmed form when disabled.
const Color kTint = Color::rgba(0, 122 / 255.0, 1);
} // namespace

Button::Button(ButtonType type) : m_type(type) {}

Button::Button(const Rect& frame, std::string title, ButtonType type)
    : Control(frame), m_type(type) {
  set_title(std::move(title));
}

void Button::set_title(std::string title, ControlState state) {
  m_titles[state] = std::move(title);
}
std::string Button::title(ControlState state) const {
  return pick<std::string>(m_titles, state, {});
}

void Button::set_title_color(const Color& c, ControlState state) { m_title_colors[state] = c; }
Color Button::title_color(ControlState state) const {
  Color fallback = m_type == ButtonType::kSystem ? kTint : Color::white();
  // A disabled button without a disabled colour takes the normal colour at half alpha, or grey
  // when no normal colour was set either. The system tint is not used for it.
  if (state == ControlState::kDisabled && !m_title_colors.count(state)) {
    fallback = Color::gray();
    if (!m_title_colors.count(ControlState::kNormal)) return fallback;
    return m_title_colors.at(ControlState::kNormal).with_alpha(0.5);
  }
  return pick<Color>(m_title_colors, state, fallback);
}

void Button::set_image(std::shared_ptr<const Image> image, ControlState state) {
  m_images[state] = std::move(image);
}
std::shared_ptr<const Image> Button::image(ControlState state) const {
  return pick<std::shared_ptr<const Image>>(m_images, state, nullptr);
}

void Button::set_background_image(std::shared_ptr<const Image> image, ControlState state) {
  m_backgrounds[state] = std::move(image);
}
std::shared_ptr<const Image> Button::background_image(ControlState state) const {
  return pick<std::shared_ptr<const Image>>(m_backgrounds, state, nullptr);
}

// Ignores the proposed size. The title's width is rounded up, so text 30.2 wide beside a picture
// 20 wide needs 31 + 20 = 51 plus the content insets. The height is at least one line of the font
// even with no title. Image and title insets do not count.
Size Button::size_that_fits(Size) const {
  const std::string t = current_title();
  const auto img = image(state());
  double w = t.empty() ? 0 : std::ceil(m_font.width_of(t));
  double h = t.empty() ? 0 : m_font.line_height();
  if (img && !img->empty()) {
    w += img->width();
    h = std::max(h, double(img->height()));
  }
  const EdgeInsets& c = m_content_insets;
  return {w + c.left + c.right, std::max(h, m_font.line_height()) + c.top + c.bottom};
}

namespace {

// The start of content `length` long in [start, start + room): a pair that
// does not fit starts at the leading edge, as an overlong title does.
double align_start(double start, double room, double length, int where) {
  // With 40 of content in a room of 100 from 0, the start is 0 for leading, 30 for centred and 60
  // for trailing.
  if (length >= room || where < 0) return start;
  return where > 0 ? start + room - length : start + (room - length) / 2;
}

int horizontal_of(ContentHorizontalAlignment a) {
  return a == ContentHorizontalAlignment::kLeft    ? -1
         : a == ContentHorizontalAlignment::kRight ? 1
                                                   : 0;
}

int vertical_of(ContentVerticalAlignment a) {
  return a == ContentVerticalAlignment::kTop ? -1 : a == ContentVerticalAlignment::kBottom ? 1 : 0;
}

} // namespace

// Lays out the picture and the title as one pair, the picture first. A part that is missing, or a
// picture scaled down to nothing, leaves its rectangle at the default, and draw_rect() skips a
// part whose width is 0.
Button::Placement Button::place(ControlState s) const {
  const Rect content =
      Rect{0, 0, bounds().size.width, bounds().size.height}.inset_by(m_content_insets);
  // Picture and title each get their own room, so their insets can move one without the other.
  const Rect image_room = content.inset_by(m_image_insets);
  const Rect title_room = content.inset_by(m_title_insets);
  const auto img = image(s);
  double img_w = (img && !img->empty()) ? img->width() : 0;
  double img_h = img_w > 0 ? img->height() : 0;
  // Insets may make the room larger than the button; a picture is never
  // drawn larger than the button itself.
  const double max_w = std::min(image_room.size.width, content.size.width);
  const double max_h = std::min(image_room.size.height, content.size.height);
  if (img_w > max_w || img_h > max_h) {
    // One factor for both sides keeps the proportions: 40 by 20 in a room 30 wide and 44 high is
    // scaled by 0.75 to 30 by 15. The lower bound of 0 covers insets that leave negative room.
    const double fit = std::max(0.0, std::min(max_w / img_w, max_h / img_h));
    img_w *= fit;
    img_h *= fit;
  }
  const std::string t = title(s);
  Size text;
  if (!t.empty()) {
    text = TextLayout::make(t, m_font, 0, 1, LineBreakMode::kTruncateTail).size();
    // The picture takes its width first and the title gets the rest: in a room of 60 with a
    // picture of 20, at most 40.
    text.width = std::min(text.width, std::max(0.0, title_room.size.width - img_w));
  }
  // Both parts are aligned with this joint length, which keeps them side by side. Centred in a
  // room of 100, a picture of 20 and a title of 30 start at 25 and 45.
  const double pair = img_w + text.width;
  const int h = horizontal_of(content_horizontal_alignment());
  const int v = vertical_of(content_vertical_alignment());
  Placement p;
  if (img_w > 0)
    p.image =
        Rect{align_start(image_room.origin.x, image_room.size.width, pair, h),
             align_start(image_room.origin.y, image_room.size.height, img_h, v), img_w, img_h};
  if (!t.empty()) {
    // A title taller than its room stays centred on it, as a label's text does.
    const double y = v == 0
                         ? title_room.origin.y + (title_room.size.height - text.height) / 2
                         : align_start(title_room.origin.y, title_room.size.height, text.height, v);
    p.title = Rect{align_start(title_room.origin.x, title_room.size.width, pair, h) + img_w, y,
                   text.width, text.height};
  }
  return p;
}

Rect Button::image_rect() const { return place(state()).image; }
Rect Button::title_rect() const { return place(state()).title; }

void Button::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  const ControlState s = state();
  const bool darken = s == ControlState::kHighlighted && m_adjusts_image_when_highlighted;
  auto draw = [&](const std::map<ControlState, std::shared_ptr<const Image>>& pictures,
                  const Image& img, const Rect& into) {
    // Darkening stands in for a missing highlighted picture; once one has been set for that state,
    // it is drawn as it is. Background and picture are judged separately, each by its own map.
    if (darken && !pictures.count(ControlState::kHighlighted))
      ctx.draw_image_darkened(img, into);
    else
      ctx.draw_image(img, into);
  };
  // Drawn first and over the whole rectangle, so the picture and title lie on top of it.
  if (auto bg = background_image(s)) draw(m_backgrounds, *bg, rect);
  const Placement p = place(s);
  const Point at = rect.origin;
  if (auto img = image(s); img && p.image.size.width > 0)
    draw(m_images, *img,
         Rect{at.x + p.image.origin.x, at.y + p.image.origin.y, p.image.size.width,
              p.image.size.height});
  if (const std::string t = title(s); !t.empty() && p.title.size.width > 0) {
    // Laid out again at the final width, because place() may have narrowed the title after
    // measuring it; this is where an overlong title is cut at its tail.
    const TextLayout fitted =
        TextLayout::make(t, m_font, p.title.size.width, 1, LineBreakMode::kTruncateTail);
    // Left aligned because the rectangle already carries the button's alignment.
    ctx.draw_text(fitted,
                  Rect{at.x + p.title.origin.x, at.y + p.title.origin.y, p.title.size.width,
                       p.title.size.height},
                  title_color(s), TextAlignment::kLeft);
  }
}

void Button::dump_attributes(std::vector<std::string>& out) const {
  const std::string t = current_title();
  if (!t.empty()) out.push_back(quote_text(t));
  if (image(state())) out.push_back("image");
  Control::dump_attributes(out);
}

} // namespace platform::ui
