#pragma once
// A small grey activity spinner: twelve spokes round an empty middle, the
// brightest one stepping on clockwise every 1/12 s while it animates and
// is in a window; visible only while animating. Main thread.
#include "platform/Timer.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

#include <memory>

// The look both spinners share: VmpSpinnerView::kSpokes spokes round the
// middle of `bounds`, from `innerRatio` of the radius (the bounds' half less
// `margin`) to its end, `widthRatio` of the radius wide (at least
// `minWidth`); the spoke at `phase` has `color`'s alpha and those behind it
// fade by up to `fade` of it as it turns clockwise.
struct VmpSpokesLook {
  double margin = 0.5;
  double innerRatio = 0.45;
  double widthRatio = 0.22;
  double minWidth = 1.5;
  double fade = 0.8;
};
void VmpDrawSpinnerSpokes(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& bounds, int phase,
                          const platform::ui::Color& color, const VmpSpokesLook& look);

class VmpSpinnerView : public platform::ui::View {
public:
  static constexpr int kSpokes = 12;
  static constexpr double kStepSeconds = 1.0 / 12;

  using View::View;
  ~VmpSpinnerView() override;
  std::string class_name() const override { return "VmpSpinnerView"; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return m_animating; }
  // The spokes' colour (grey by default, white over a dark bar).
  void setColor(const platform::ui::Color& color) { m_color = color; }
  // The spoke drawn brightest, 0 at twelve o'clock.
  int phase() const { return m_phase; }

  void did_move_to_window() override;
  void draw_rect(platform::ui::GraphicsContext& ctx, const platform::ui::Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override {
    if (m_animating) out.push_back("animating");
  }

private:
  // A timer runs only while the spinner turns where it can be seen.
  void updateTimer();

  bool m_animating = false;
  int m_phase = 0;
  platform::ui::Color m_color = platform::ui::Color::white(0.4);
  std::shared_ptr<platform::runloop::Timer> m_timer;
};
