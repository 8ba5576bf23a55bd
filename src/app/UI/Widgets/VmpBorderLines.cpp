/*
 * Frames a host view with translucent strips that meet at the corners without overlapping, since
 * an overlap would look darker.
 */
#include "app/UI/Widgets/VmpBorderLines.h"

#include "platform/Device.h"

using platform::ui::Rect;

std::shared_ptr<platform::ui::Label> VmpBorderLines::createLineLabelWithFrame(const Rect& frame) {
  auto label = std::make_shared<platform::ui::Label>(frame);
  label->set_background_color(platform::ui::Color::black());
  label->set_alpha(0.1);
  return label;
}

void VmpBorderLines::drawBorder(platform::ui::View& host) {
  // The left line doubles as the mark that the border exists, so a later call does nothing, even
  // for another host.
  if (m_left) return;
  const double t = platform::foundation::Device::current().screen().scale == 2 ? 0.5 : 1;
  const Rect b = host.bounds();
  const double x = b.origin.x, w = b.size.width, h = b.size.height;
  m_left = createLineLabelWithFrame({x, 0, t, h});
  // In 10 by 10 bounds at the origin with t = 1, the left line takes both left corners, the top
  // and bottom lines run from 1 to 10, and the right line from 1 to 9.
  m_top = createLineLabelWithFrame({x + t, 0, w - t, t});
  m_right = createLineLabelWithFrame({w - t, t, t, h - 2 * t});
  m_bottom = createLineLabelWithFrame({x + t, h - t, w - t, t});
  host.add_subview(m_left);
  host.add_subview(m_right);
  host.add_subview(m_top);
  host.add_subview(m_bottom);
}
