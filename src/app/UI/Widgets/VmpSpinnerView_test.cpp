#include "app/UI/Widgets/VmpSpinnerView.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

#include <cmath>
#include <numbers>

namespace pui = platform::ui;

// The pull-down header's spinner as drawn: grey spokes round an empty middle
// (not a filled disc), turning on the run loop's clock while it animates in
// a window, still and without a timer otherwise.
TEST_F(WidgetsTest, SpinnerDrawsTurningSpokesWhileAnimating) {
  auto spinner = std::make_shared<VmpSpinnerView>(pui::Rect{100, 100, 40, 40});
  spinner->stopAnimating();
  rootView().add_subview(spinner);
  EXPECT_TRUE(spinner->hidden());
  spinner->startAnimating();
  EXPECT_FALSE(spinner->hidden());

  const auto shot = [&] { return pui::Renderer::render(*spinner, pui::Color::white()); };
  // The grey of the spoke at `index` (0 at twelve o'clock), 14 points out.
  const auto spoke = [](const pui::Image& img, int index) {
    const double a = 2 * std::numbers::pi * index / VmpSpinnerView::kSpokes;
    return img.pixel(static_cast<int>(std::lround(20 + 14 * std::sin(a))),
                     static_cast<int>(std::lround(20 - 14 * std::cos(a))))
        .r;
  };
  const auto inked = [](int grey) { return grey < 235; };
  const auto before = shot();
  EXPECT_FALSE(inked(before.pixel(20, 20).r)) << "the middle is empty";
  EXPECT_FALSE(inked(before.pixel(2, 2).r)) << "a corner of the square is empty";
  for (int i = 0; i < VmpSpinnerView::kSpokes; ++i) EXPECT_TRUE(inked(spoke(before, i))) << "spoke " << i;
  // The darkest spoke is the phase's; the one behind it is lighter.
  EXPECT_LT(spoke(before, 0), spoke(before, 11));

  advance(VmpSpinnerView::kStepSeconds + 1e-6);
  EXPECT_EQ(spinner->phase(), 1);
  const auto after = shot();
  EXPECT_LT(spoke(after, 1), spoke(after, 0));
  EXPECT_NE(spoke(after, 1), spoke(before, 1));
  advance(11 * VmpSpinnerView::kStepSeconds + 1e-6);
  EXPECT_EQ(spinner->phase(), 0) << "a whole turn a second";

  // Stopped it hides and stands still; started out of any window it waits
  // for one.
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->hidden());
  advance(1);
  EXPECT_EQ(spinner->phase(), 0);
  spinner->remove_from_superview();
  spinner->startAnimating();
  advance(1);
  EXPECT_EQ(spinner->phase(), 0);
  rootView().add_subview(spinner);
  advance(VmpSpinnerView::kStepSeconds + 1e-6);
  EXPECT_EQ(spinner->phase(), 1);
}
