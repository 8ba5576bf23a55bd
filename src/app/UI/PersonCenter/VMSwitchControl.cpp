#include "app/UI/PersonCenter/VMSwitchControl.h"

#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "platform/ui/GraphicsContext.h"

namespace pui = platform::ui;

VMSwitchControl::VMSwitchControl(const pui::Rect& frame) : pui::Control(frame) {
  add_action(pui::ControlEvent::kTouchUpInside, [this](pui::Control&) {
    m_on = !m_on;
    send_actions(pui::ControlEvent::kValueChanged);
  });
}

void VMSwitchControl::draw_rect(pui::GraphicsContext& ctx, const pui::Rect& rect) {
  ctx.fill_rect(rect, m_on ? vmuc::kOrange : pui::Color::white(0.85));
  const double knob = rect.size.height - 4;
  const double x = m_on ? rect.origin.x + rect.size.width - knob - 2 : rect.origin.x + 2;
  ctx.fill_rect({x, rect.origin.y + 2, knob, knob}, pui::Color::white());
}

void VMSwitchControl::dump_attributes(std::vector<std::string>& out) const {
  out.push_back(m_on ? "on" : "off");
  pui::Control::dump_attributes(out);
}
