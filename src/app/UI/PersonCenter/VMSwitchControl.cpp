#include "app/UI/PersonCenter/VMSwitchControl.h"

#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace pui = platform::ui;

VMSwitchControl::VMSwitchControl(const pui::Rect& frame) : pui::Control(frame) {
  add_action(pui::ControlEvent::kTouchUpInside, [this](pui::Control&) {
    m_on = !m_on;
    send_actions(pui::ControlEvent::kValueChanged);
  });
}

void VMSwitchControl::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& /*rect*/) {
  // A rounded track (orange when on, light grey when off) and a round white
  // knob at the side the switch is set to, as a tablet's switches look.
  const pui::Rect b = bounds();
  const double h = b.size.height, w = std::max(b.size.width, h);
  const pui::Color track = m_on ? vmuc::kOrange : pui::Color::white(0.85);
  ctx.fill_ellipse({0, 0, h, h}, track);
  ctx.fill_ellipse({w - h, 0, h, h}, track);
  ctx.fill_rect({h / 2, 0, w - h, h}, track);
  const double knob = h - 4;
  const double x = m_on ? w - knob - 2 : 2;
  ctx.fill_ellipse({x, 2, knob, knob}, pui::Color::white());
}

void VMSwitchControl::dump_attributes(std::vector<std::string>& out) const {
  out.push_back(m_on ? "on" : "off");
  pui::Control::dump_attributes(out);
}
