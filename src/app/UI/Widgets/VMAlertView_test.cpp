/*
 * Drives VMAlertView through layout, taps and scale animations, on a clock that moves when a test
 * calls advance(). The fixture builds alerts for a 1024 by 768 screen and supplies a delegate that
 * records tapped tags and hides the alert only when told to. The timed tests depend on order: show
 * the alert, move the clock, then read its presentation, superview or shadow.
 */
#include "app/UI/Widgets/VMAlertView.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

using platform::ui::Rect;

namespace {

struct AlertDelegate : VMAlertViewProtocol {
  std::vector<std::int64_t> taps;
  bool hide = false;
  void alertView(VMAlertView& alert, std::int64_t index) override {
    taps.push_back(index);
    if (hide) alert.hideAlertAction();
  }
};

} // namespace

class CustomAlertTest : public WidgetsTest {
protected:
  std::shared_ptr<VMAlertView> make(const std::string& message, std::optional<std::string> cancel,
                                    const std::shared_ptr<VMAlertViewProtocol>& delegate) {
    return VMAlertView::create("升级提示", message, delegate, "确定", std::move(cancel),
                                         platform::ui::Size{1024, 768}, 0);
  }
  // The fixture must own the delegate, because the alert keeps only a weak pointer to it.
  std::shared_ptr<AlertDelegate> m_delegate = std::make_shared<AlertDelegate>();
};

TEST_F(CustomAlertTest, LayoutWithAndWithoutCancel) {
  auto alert = make("新版本", std::nullopt, m_delegate);
  // heightForTextView() includes 16 points of padding, so 33 for this message leaves a 17-point
  // line.
  const float line = VMAlertView::heightForTextView("新版本") - 16;
  EXPECT_EQ(line, 17); // one line of the 14-point font
  EXPECT_EQ(alert->alertHeight(), 17 + 16 + 126);
  const double h = alert->alertHeight();
  // Centred on the screen: h is 17 + 16 + 126 = 159, so x is (1024 - 270) / 2 = 377 and y is (768
  // - 159) / 2 = 304.5.
  EXPECT_EQ(alert->frame(), (Rect{377, (768 - h) / 2, 270, h}));
  EXPECT_EQ(alert->okBtn()->frame(), (Rect{0, h - 44, 270, 44}));
  EXPECT_EQ(alert->cancelBtn()->frame(), Rect{});
  EXPECT_EQ(alert->verticalSeparator(), nullptr);
  EXPECT_TRUE(alert->isHideCancelButton());

  // Far too long for the box, so the text height stops at 426 and the alert at 426 + 126 = 552.
  // The button row then starts at 552 - 44 = 508.
  auto two = make(std::string(3000, 'w'), std::string("取消"), m_delegate);
  EXPECT_EQ(two->textViewHeight(), 426);
  EXPECT_EQ(two->alertHeight(), 552);
  EXPECT_EQ(two->msgTextView()->frame(), (Rect{10, 60, 250, 426}));
  EXPECT_EQ(two->okBtn()->frame(), (Rect{135, 508, 134.5, 44}));
  EXPECT_EQ(two->cancelBtn()->frame(), (Rect{0.25, 508, 134.5, 44}));
  EXPECT_EQ(two->verticalSeparator()->frame(), (Rect{135, 508, 1, 44}));
  EXPECT_EQ(two->buttonTitleAtIndex(101), "确定");
  EXPECT_EQ(two->buttonTitleAtIndex(102), "取消");
  EXPECT_EQ(two->buttonTitleAtIndex(7), std::nullopt);
  // A second finger cannot press the other button (or the text) at once.
  for (const auto& v : std::vector<std::shared_ptr<platform::ui::View>>{two->okBtn(), two->cancelBtn(), two->msgTextView()})
    EXPECT_TRUE(v->exclusive_touch());
}

TEST_F(CustomAlertTest, DelegateHearsTagsAndHidesOnAnimationEnd) {
  auto alert = make("新版本可用", std::string("取消"), m_delegate);
  alert->show();
  alert->show(); // already shown: nothing more
  ASSERT_EQ(alert->superview(), m_root->view());
  // A second show() must not add another shadow, so the root's children are counted rather than
  // just searched.
  int shadows = 0;
  for (const auto& v : m_root->view()->subviews()) shadows += v == alert->shadowView();
  EXPECT_EQ(shadows, 1);
  advance(0.3);
  EXPECT_DOUBLE_EQ(alert->shadowView()->presentation().alpha, 0.5);
  renderPng(rootView(), "custom-alert");

  const Rect f = alert->frame();
  // With two buttons OK takes the right half and cancel the left, so x + 200 hits tag 101 and x +
  // 50 hits tag 102.
  m_window->tap({f.origin.x + 200, f.origin.y + f.size.height - 20});
  m_window->tap({f.origin.x + 50, f.origin.y + f.size.height - 20});
  EXPECT_EQ(m_delegate->taps, (std::vector<std::int64_t>{101, 102}));
  EXPECT_NE(alert->superview(), nullptr); // the delegate decides
  m_delegate->hide = true;
  m_window->tap({f.origin.x + 200, f.origin.y + f.size.height - 20});
  // Halfway through the 0.4 s hide the shadow is already gone while the alert is still folding;
  // the next 0.2 s removes the alert itself.
  advance(0.2);
  EXPECT_EQ(alert->shadowView(), nullptr);
  EXPECT_NE(alert->superview(), nullptr);
  advance(0.2);
  EXPECT_EQ(alert->superview(), nullptr);
}

TEST_F(CustomAlertTest, WithoutDelegateATapHidesTheAlert) {
  auto alert = make("x", std::nullopt, nullptr);
  alert->show();
  advance(0.3);
  const Rect f = alert->frame();
  // Without a cancel button OK spans the full width, so x + 100 hits it too.
  m_window->tap({f.origin.x + 100, f.origin.y + f.size.height - 20});
  advance(0.4);
  EXPECT_EQ(alert->superview(), nullptr);
  EXPECT_EQ(alert->shadowView(), nullptr);
}

// The alert springs in (1.1, 0.9, 1 at 0.2, 0.75 and 1 of 0.3 s) and folds
// away (1.1, 1, 0 at 0.2, 0.5 and 0.75 of 0.4 s), leaving when 0.4 s are over.
TEST_F(CustomAlertTest, ShowAndHideRunTheirScaleKeyFrames) {
  auto alert = make("新版本可用", std::string("取消"), m_delegate);
  // Takes times counted from the start of the current animation and advances only by the
  // difference, so samples must be in rising order.
  const auto scaleAt = [&](double to, double& now) {
    advance(to - now);
    now = to;
    return alert->presentation().transform.a;
  };
  alert->show();
  double now = 0;
  struct Frame {
    double at, scale;
  };
  // The key times fall at 0.06, 0.225 and 0.3 s. The sample at 0.03 shows that the first scale
  // holds from the start instead of growing towards 1.1.
  for (const Frame f : {Frame{0.03, 1.1}, Frame{0.06, 1.1}, Frame{0.225, 0.9}, Frame{0.3, 1.0}}) {
    SCOPED_TRACE(f.at);
    EXPECT_NEAR(scaleAt(f.at, now), f.scale, 1e-9);
  }
  alert->hideAlertAction();
  // The hide has its own timeline, so the sample times start again from zero.
  now = 0;
  // Key times here are 0.08, 0.2 and 0.3 s. The folded scale is 0.0001 rather than zero, and it
  // holds until the alert leaves.
  for (const Frame f : {Frame{0.05, 1.1}, Frame{0.08, 1.1}, Frame{0.2, 1.0}, Frame{0.3, 0.0001}, Frame{0.39, 0.0001}}) {
    SCOPED_TRACE(f.at);
    EXPECT_NEAR(scaleAt(f.at, now), f.scale, 1e-9);
    EXPECT_NE(alert->superview(), nullptr);
  }
  advance(0.02);
  EXPECT_EQ(alert->superview(), nullptr);
}

// Hiding while the alert still springs in: the rest of the show never runs.
TEST_F(CustomAlertTest, HideDuringTheShowEndsTheShow) {
  auto alert = make("x", std::nullopt, nullptr);
  alert->show();
  advance(0.03); // the show still holds its first key frame
  alert->hideAlertAction();
  advance(0.4);
  EXPECT_EQ(alert->superview(), nullptr);
  EXPECT_NEAR(alert->presentation().transform.a, 0.0001, 1e-9);
  // Runs well past the moment the show would have ended, where a leftover step could set the scale
  // back to 1.
  advance(0.3);
  EXPECT_NEAR(alert->transform().a, 0.0001, 1e-9);
}

// A hide whose animation is stopped from outside still takes the alert away.
TEST_F(CustomAlertTest, StoppedHideStillRemovesTheAlert) {
  auto alert = make("x", std::nullopt, nullptr);
  alert->show();
  advance(0.3);
  alert->hideAlertAction();
  advance(0.1); // folding
  alert->remove_all_animations();
  // The clock is not advanced after the stop: removal happens at once, not at the planned 0.4 s.
  EXPECT_EQ(alert->superview(), nullptr);
}
