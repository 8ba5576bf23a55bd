/*
 * Keeps a page count and a current page, draws them as a centred row of dots and turns taps into
 * single steps. Both setters hold the current page within 0 to count - 1, or at 0 when there are
 * no pages. Only a tap sends an event; setting values from code is silent.
 */
#include "app/UI/Widgets/VmpPageControl.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

using platform::ui::Rect;

std::shared_ptr<VmpPageControl> VmpPageControl::create(const Rect& frame) {
  auto control = std::make_shared<VmpPageControl>(frame);
  auto tap = std::make_shared<platform::ui::TapGestureRecognizer>();
  // The control owns the recognizer, so a strong capture in its action would keep both alive for
  // good.
  std::weak_ptr<VmpPageControl> weak = control;
  tap->add_action([weak](platform::ui::GestureRecognizer& g) {
    if (auto me = weak.lock()) me->tapped(g.location_in_view(me.get()));
  });
  control->add_gesture_recognizer(tap);
  return control;
}

void VmpPageControl::setNumberOfPages(std::int64_t n) {
  m_pages = std::max<std::int64_t>(n, 0);
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires. Going
  // from 5 pages to 3 while on page 4 moves the current page to 2.
  m_current = std::clamp<std::int64_t>(m_current, 0, std::max<std::int64_t>(m_pages - 1, 0));
}

void VmpPageControl::setCurrentPage(std::int64_t p) {
  m_current = std::clamp<std::int64_t>(p, 0, std::max<std::int64_t>(m_pages - 1, 0));
}

void VmpPageControl::setDotImages(std::shared_ptr<const platform::ui::Image> dot,
                                  std::shared_ptr<const platform::ui::Image> current) {
  m_dot = std::move(dot);
  m_current_dot = std::move(current);
}

void VmpPageControl::tapped(platform::ui::Point p) {
  if (!enabled()) return;
  // A touch exactly on the middle counts as a step back. At either end the page stays the same,
  // yet the event is still sent and m_increase tells the side touched.
  m_increase = p.x > bounds().mid_x();
  setCurrentPage(m_current + (m_increase ? 1 : -1));
  send_actions(platform::ui::ControlEvent::kValueChanged);
}

void VmpPageControl::draw_rect(platform::ui::GraphicsContext& ctx, const Rect& rect) {
  constexpr double kDot = 7, kGap = 9;
  // Five pages take 5 * 7 + 4 * 9 = 71 points, so the first dot starts 35.5 left of the middle and
  // each next one 16 further on.
  const double total = double(m_pages) * kDot + double(std::max<std::int64_t>(m_pages - 1, 0)) * kGap;
  double x = rect.mid_x() - total / 2;
  const double y = rect.mid_y() - kDot / 2;
  for (std::int64_t i = 0; i < m_pages; ++i, x += kDot + kGap) {
    const auto& image = i == m_current ? m_current_dot : m_dot;
    const Rect dot{x, y, kDot, kDot};
    if (image)
      ctx.draw_image(*image, dot);
    else
      ctx.fill_ellipse(dot, i == m_current ? platform::ui::Color::white() : platform::ui::Color::gray());
  }
}

void VmpPageControl::dump_attributes(std::vector<std::string>& out) const {
  // The page is counted from 0: the first of five prints as "page=0/5".
  out.push_back("page=" + std::to_string(m_current) + "/" + std::to_string(m_pages));
  Control::dump_attributes(out);
}
