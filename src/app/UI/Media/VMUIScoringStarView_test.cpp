/*
 * Checks the star view both through the window's touch path and by direct calls with a point. One
 * view made without a score is touched on a star, in a gap and outside the row; views made with
 * scores of 4 and 9 cover the read-only and out-of-range cases.
 */
#include "app/UI/Media/VMUIScoringStarView.h"

#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

namespace pui = platform::ui;

namespace {

class Chosen : public UIScoringStarViewDelegate {
public:
  void userSelectedStars(std::uint64_t stars) override { told.push_back(stars); }
  std::vector<std::uint64_t> told;
};

using StarViewTest = WidgetsTest;

// The result is in the co-ordinates of the view's parent. It also serves as a window point below
// because the star view is placed at 0, 0 in the root view.
pui::Point centreOf(const pui::View& v) {
  const auto f = v.frame();
  return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
}

TEST_F(StarViewTest, AFingerChoosesWholeStarsAndAPresetScoreIsReadOnly) {
  auto v = VMUIScoringStarView::make({0, 0, 440, 80}, 0);
  rootView().add_subview(v);
  auto chosen = std::make_shared<Chosen>();
  // The view holds its delegate weakly; the local `chosen` keeps it alive for the test.
  v->delegate = chosen;
  EXPECT_EQ(v->descriptionLabel->text(), "请按星形来评分");
  EXPECT_TRUE(v->user_interaction_enabled());
  ASSERT_TRUE(v->starView(4));
  EXPECT_EQ(VMUIScoringStarView::starImageViewIndexWithTag(v->starView(4)->tag()), 4);

  // A finger down on the third star, through the window's touch path.
  m_window->touch_down(0, centreOf(*v->starView(2)));
  m_window->touch_up(0, centreOf(*v->starView(2)));
  EXPECT_EQ(v->star, 3u);
  EXPECT_EQ(v->descriptionLabel->text(), "还行吧，可以看看");
  // Between two stars: no star is under the finger, the score stays.
  const auto gap = pui::Point{v->starView(0)->frame().max_x() + 5, centreOf(*v->starView(0)).y};
  EXPECT_TRUE(v->isTouchesEffectivedPoint(gap));
  v->setLabelTextAndStarViewsWithTouchesPoint(gap);
  EXPECT_EQ(v->star, 3u);
  EXPECT_FALSE(v->isTouchesEffectivedPoint({20, 50})) << "left of the stars";
  v->setLabelTextAndStarViewsWithTouchesPoint(centreOf(*v->starView(4)));
  // One entry for the finger down and one for the direct call: neither the lift nor the point in
  // the gap reports a score.
  EXPECT_EQ(chosen->told, (std::vector<std::uint64_t>{3, 5}));
  EXPECT_EQ(v->descriptionLabel->text(), "非常棒，强烈推荐");

  auto preset = VMUIScoringStarView::make({0, 0, 440, 80}, 4);
  EXPECT_FALSE(preset->user_interaction_enabled());
  EXPECT_EQ(preset->star, 4u);
  EXPECT_EQ(preset->descriptionLabel->text(), "挺好的，值得一看");
  EXPECT_EQ(VMUIScoringStarView::make({0, 0, 440, 80}, 9)->star, 0u) << "out of range: no score";
  EXPECT_EQ(VMUIScoringStarView::labelTextWithStar(6), "");
}

} // namespace
