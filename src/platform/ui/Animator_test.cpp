/*
 * Runs animations on a clock that is moved by hand, so positions, colours and the moment of
 * completion can be checked without waiting. The fixture puts the clock in place and binds the
 * main run loop to the test's thread; advancing the clock then also fires the timers that are due.
 * The tests compare the model with the presentation and read completions from a log, whose order
 * matters.
 */
#include "platform/ui/Animator.h"

#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TreeDump.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

class Animations : public ::testing::Test {
protected:
  void SetUp() override {
    runloop::RunLoop::main().bind_to_current_thread();
    // Work already queued on the shared loop runs now rather than in the middle of a test.
    runloop::RunLoop::main().run_until_idle();
    m_root->add_subview(m_view);
  }

  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  // Declared after m_clock because it is built from it; members are initialised in order of
  // declaration.
  ScopedClock m_scoped{m_clock};
  std::shared_ptr<View> m_root = std::make_shared<View>(Rect{0, 0, 100, 100});
  std::shared_ptr<View> m_view = std::make_shared<View>(Rect{0, 0, 20, 20});
  std::vector<std::string> m_done;
};

TEST_F(Animations, ModelChangesAtOncePresentationFollowsTheClockCompletionAtTheEnd) {
  Animator::animate(
      1.0,
      [&] {
        // The centre goes from (10, 10) to (50, 10), so a quarter of the way along it is at 10 +
        // 40 × 0.25 = 20.
        m_view->set_frame(Rect{40, 0, 20, 20});
        m_view->set_alpha(0);
      },
      [&](bool finished) { m_done.push_back(finished ? "finished" : "stopped"); },
      AnimationOptions{0, AnimationCurve::kLinear});

  EXPECT_EQ(m_view->frame(), (Rect{40, 0, 20, 20})) << "the model is the end value";
  EXPECT_EQ(m_view->presentation().center, (Point{10, 10}));
  EXPECT_TRUE(m_view->is_animating());
  EXPECT_NE(dump_tree(*m_view).find("animating"), std::string::npos);

  m_clock->advance_seconds(0.25);
  EXPECT_EQ(m_view->presentation().center, (Point{20, 10}));
  EXPECT_DOUBLE_EQ(m_view->presentation().alpha, 0.75);
  // This makes 0.99 seconds in all, just short of the end; the next 0.01 completes it.
  m_clock->advance_seconds(0.74);
  EXPECT_TRUE(m_done.empty());
  m_clock->advance_seconds(0.01);
  EXPECT_EQ(m_done, (std::vector<std::string>{"finished"}));
  EXPECT_FALSE(m_view->is_animating());
  EXPECT_EQ(m_view->presentation(), m_view->properties());
}

TEST_F(Animations, DelayRetargetAndRemoval) {
  Animator::animate(
      1.0, [&] { m_view->set_center(Point{110, 10}); }, [&](bool f) { m_done.push_back(f ? "a:finished" : "a:stopped"); },
      AnimationOptions{0.5, AnimationCurve::kLinear});
  m_clock->advance_seconds(0.5);
  EXPECT_EQ(m_view->presentation().center, (Point{10, 10})) << "nothing moves during the delay";
  // One second in, half of it delay: the move from 10 to 110 is half done, at 60.
  m_clock->advance_seconds(0.5);
  EXPECT_EQ(m_view->presentation().center, (Point{60, 10}));

  // A new animation of the same property starts where the screen is.
  Animator::animate(
      1.0, [&] { m_view->set_center(Point{0, 10}); }, [&](bool f) { m_done.push_back(f ? "b:finished" : "b:stopped"); },
      AnimationOptions{0, AnimationCurve::kLinear});
  // The new move runs from 60 to 0, so at 0.4 it is at 60 − 24 = 36. The first one, still running,
  // would have put the view at 100.
  m_clock->advance_seconds(0.4);  // before the first one's end
  EXPECT_EQ(m_view->presentation().center, (Point{36, 10}));

  // Both groups stop, oldest first, and the centre falls to the model's value.
  m_view->remove_all_animations();
  EXPECT_EQ(m_done, (std::vector<std::string>{"a:stopped", "b:stopped"}));
  EXPECT_EQ(m_view->presentation().center, (Point{0, 10}));
  // Goes past the time when either timer would have fired, to show that neither reports again.
  m_clock->advance_seconds(5);
  EXPECT_EQ(m_done.size(), 2u) << "a removed animation completes once";

  // Nothing changed, or no duration: the completion still runs, on the clock.
  Animator::animate(0.3, [] {}, [&](bool f) { m_done.push_back(f ? "c:finished" : "c:stopped"); });
  // Even with no duration the completion waits for the clock to advance, so the log still has two
  // entries below. It is due at once and the earlier call only after 0.3 seconds, hence d before
  // c.
  Animator::animate(0, [&] { m_view->set_alpha(0.5); }, [&](bool f) { m_done.push_back(f ? "d:finished" : "d:stopped"); });
  EXPECT_FALSE(m_view->is_animating());
  EXPECT_EQ(m_done.size(), 2u);
  m_clock->advance_seconds(0.3);
  EXPECT_EQ(m_done, (std::vector<std::string>{"a:stopped", "b:stopped", "d:finished", "c:finished"}));
}

TEST_F(Animations, WithoutAnimationAndTheRendererDrawsThePresentation) {
  m_root->set_background_color(Color::white());
  m_view->set_background_color(Color::rgba(1, 0, 0));
  Animator::animate(2.0, [&] {
    Animator::perform_without_animation([&] { m_view->set_center(Point{50, 50}); });
    // The view is first recorded here, after the centre has moved, so the colour is the only
    // difference that gets animated.
    m_view->set_background_color(Color::rgba(0, 0, 1));
  }, {}, AnimationOptions{0, AnimationCurve::kLinear});
  EXPECT_EQ(m_view->presentation().center, (Point{50, 50}));
  m_clock->advance_seconds(1.0);
  // Halfway from red to blue both channels are near 0.5, or about 128 of 255. The view now covers
  // 40 to 60 each way, so (5, 5), inside its old frame, shows the white root.
  const Image img = Renderer::render(*m_root, Color::white());
  const Rgba8 mid = img.pixel(50, 50);
  EXPECT_NEAR(mid.r, 128, 2);
  EXPECT_NEAR(mid.b, 128, 2);
  EXPECT_EQ(img.pixel(5, 5).r, 255);  // the old place is empty
  EXPECT_EQ(img.pixel(5, 5).g, 255);
}

TEST(AnimationCurve, Values) {
  struct Case {
    AnimationCurve curve;
    double t, value;
  };
  // Times 2 and -1 test the clamping. Ease-in-out at 0.25 gives 0.0625 × 2.5 = 0.15625.
  const Case cases[] = {{AnimationCurve::kLinear, 0.3, 0.3},   {AnimationCurve::kEaseIn, 0.5, 0.25},
                        {AnimationCurve::kEaseOut, 0.5, 0.75}, {AnimationCurve::kEaseInOut, 0.5, 0.5},
                        {AnimationCurve::kEaseInOut, 0.25, 0.15625}, {AnimationCurve::kEaseIn, 2, 1},
                        {AnimationCurve::kEaseOut, -1, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Animator::curve_value(c.curve, c.t), c.value) << int(c.curve) << " " << c.t;
}

}  // namespace
}  // namespace platform::ui
