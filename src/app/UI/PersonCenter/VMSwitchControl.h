#pragma once
// An on/off switch: a tap flips it and sends kValueChanged; set_on() from
// code sends nothing. Dumps "on" or "off". Main thread; std::make_shared.

#include "platform/ui/Control.h"

class VMSwitchControl : public platform::ui::Control {
public:
  explicit VMSwitchControl(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VMSwitchControl"; }
  bool is_on() const { return m_on; }
  void set_on(bool on) { m_on = on; }
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  bool m_on = true;
};
