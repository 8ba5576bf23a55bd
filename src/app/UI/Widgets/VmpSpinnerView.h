#pragma once
// A small grey activity spinner: visible only while animating. Main thread.
#include "platform/ui/View.h"

class VmpSpinnerView : public platform::ui::View {
public:
  using View::View;
  std::string class_name() const override { return "VmpSpinnerView"; }
  void startAnimating() {
    m_animating = true;
    set_hidden(false);
  }
  void stopAnimating() {
    m_animating = false;
    set_hidden(true);
  }
  bool isAnimating() const { return m_animating; }
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override {
    if (m_animating) out.push_back("animating");
  }

private:
  bool m_animating = false;
};
