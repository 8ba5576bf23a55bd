#include "app/UI/Shell/VMVelPrompt.h"

#include "app/UI/Shell/VMShellTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace pui = platform::ui;

namespace {

class VelPromptTest : public ShellTest {
protected:
  VelPromptTest() {
    m_window = pui::Window::make(pui::Rect{0, 0, 1024, 768});
    m_window->set_root_view_controller(std::make_shared<pui::ViewController>());
    m_window->make_key_and_visible();
    m_root = m_window->root_view_controller()->view();
    m_other = std::make_shared<pui::Label>(pui::Rect{100, 100, 400, 300});
    m_root->add_subview(m_other);
  }

  std::shared_ptr<VMVelPrompt> prompt() { return VMVelPrompt::sharedInstance(); }
  // The type on screen, or -1.
  int shown() {
    auto& cur = prompt()->currentPromptInfo();
    return cur ? cur->type : -1;
  }

  std::shared_ptr<pui::Window> m_window;
  std::shared_ptr<pui::View> m_root;
  std::shared_ptr<pui::View> m_other; // a view of another class than the root view
};

TEST_F(VelPromptTest, WaitingSpinnerStaysUntilHiddenThenTheNextFollows) {
  auto p = prompt();
  p->showPromptWithType(0, {}, m_root);
  p->showPromptWithType(3, {}, m_root); // waits behind the spinner
  EXPECT_EQ(shown(), 0);
  EXPECT_EQ(p->maskView()->frame(), (pui::Rect{0, 0, 1024, 768}));
  EXPECT_EQ(p->hud()->frame(), (pui::Rect{427, 324, 170, 120}));
  advance(3600);
  EXPECT_EQ(shown(), 0);
  EXPECT_TRUE(p->isPromptInfoInWaittingList(3));

  p->hidePromptWithType(7); // not on screen: nothing
  EXPECT_EQ(shown(), 0);
  p->hidePromptWithType(0);
  EXPECT_EQ(shown(), 3);
  EXPECT_EQ(p->hud()->labelText(), "无法获取数据，请稍后再试");
  advance(1.999);
  EXPECT_EQ(shown(), 3);
  advance(0.001);
  EXPECT_EQ(shown(), -1);
  EXPECT_TRUE(p->maskView()->hidden());
  EXPECT_EQ(p->maskView()->frame(), pui::Rect{});
  EXPECT_TRUE(p->promptWaitingList().empty());
}

// A request while a spinner is on the same view shows nothing and waits:
// each spinner ends with its own hide; a spinner queued behind a toast ends
// with the timed hide its request armed.
TEST_F(VelPromptTest, EverySpinnerWaitsInTheQueueForItsOwnEnd) {
  auto p = prompt();
  p->showPromptWithType(0, {}, m_root);
  p->showPromptWithType(0, {}, m_root);
  EXPECT_EQ(p->promptWaitingList().size(), 2u);
  p->hidePromptWithType(0);
  EXPECT_EQ(shown(), 0); // the second, until its own hide
  EXPECT_FALSE(p->maskView()->hidden());
  p->hidePromptWithType(0);
  EXPECT_EQ(shown(), -1);
  EXPECT_TRUE(p->promptWaitingList().empty());

  p->showPromptWithType(3, {}, m_root); // a toast, hide at 2
  advance(0.5);
  p->showPromptWithType(0, {}, m_other); // re-shows the toast there, hide at 2.5
  p->hidePromptWithType(0);              // only queued: nothing
  EXPECT_EQ(shown(), 3);
  advance(1.5); // the first hide ends the toast; the spinner shows
  EXPECT_EQ(shown(), 0);
  advance(0.5); // the hide its request armed ends it
  EXPECT_EQ(shown(), -1);
}

TEST_F(VelPromptTest, WaitingSpinnerWithOffsetHidesAfterTwoSeconds) {
  auto p = prompt();
  p->showPromptWithType(0, {}, m_root, 30.0f);
  EXPECT_EQ(shown(), 0);
  advance(2);
  EXPECT_EQ(shown(), -1);
}

TEST_F(VelPromptTest, EachRequestReshowsTheHeadAndAddsOneTimedHide) {
  auto p = prompt();
  p->showPromptWithType(12, {}, m_root); // t=0, hide at 2
  advance(0.5);
  p->showPromptWithType(13, {}, m_root); // re-shows 12, hide at 2.5
  advance(0.5);
  p->showPromptWithType(14, {}, m_root); // re-shows 12, hide at 3
  EXPECT_EQ(shown(), 12);
  EXPECT_EQ(p->promptWaitingList().size(), 3u);
  advance(1); // t=2: ends 12; 13 shows and arms its own hide at 4
  EXPECT_EQ(shown(), 13);
  EXPECT_EQ(p->hud()->labelText(), "请您填写正确的联系方式");
  advance(0.5); // t=2.5: the hide armed for the second request ends 13
  EXPECT_EQ(shown(), 14);
  advance(0.5); // t=3
  EXPECT_EQ(shown(), -1);
  advance(10);
  EXPECT_EQ(shown(), -1);
}

TEST_F(VelPromptTest, AnotherViewMovesTheSpinnerSameViewWaits) {
  auto p = prompt();
  p->showPromptWithType(0, {}, m_root);
  p->showPromptWithType(7, {}, m_root);
  EXPECT_EQ(p->maskView()->superview(), m_root);
  // A request for another view moves the spinner there; it keeps its own
  // display time.
  p->showPromptWithType(7, {}, m_other);
  EXPECT_EQ(shown(), 0);
  EXPECT_EQ(p->maskView()->superview(), m_other);
  EXPECT_EQ(p->hud()->center(), m_other->center());
  advance(60);
  EXPECT_EQ(shown(), 0);
  p->hidePromptWithType(0);
  // The next head is shown on its own view, without offset.
  EXPECT_EQ(shown(), 7);
  EXPECT_EQ(p->maskView()->superview(), m_root);
}

TEST_F(VelPromptTest, TextsAndBoxesByType) {
  struct Case {
    int type;
    VMPromptSubInfo sub;
    std::string label;
    VMProgressHUDMode mode;
    pui::Rect box; // empty: not checked
    double margin;
  };
  const Case cases[] = {
      {8, 12.34, "下载任务添加失败，\n还需要12.3M空间", VMProgressHUDMode::kText, {400, 322, 223, 123}, 12},
      {8, std::string("x"), "下载任务添加失败，\n还需要0.0M空间", VMProgressHUDMode::kText, {400, 322, 223, 123}, 12},
      {10003, std::string("第2集"), "即将为您播放\n第2集", VMProgressHUDMode::kText, {}, 16},
      {10003, 3.0, "即将为您播放\n", VMProgressHUDMode::kText, {}, 16},
      {2, pui::Point{0, 50}, "网络不可用，请检查后重试", VMProgressHUDMode::kCustomView, {390, 349, 243, 170}, 10},
      {2, {}, "网络不可用，请检查后重试", VMProgressHUDMode::kCustomView, {390, 299, 243, 170}, 10},
      {10001, {}, "正在加载...", VMProgressHUDMode::kIndeterminate, {472, 344, 80, 80}, 10},
      {10005, std::string("自定义"), "自定义", VMProgressHUDMode::kText, {}, 12},
      {10005, 1.0, "", VMProgressHUDMode::kText, {}, 12},
      {26, {}, "已取消收藏", VMProgressHUDMode::kText, {}, 12},
  };
  auto p = prompt();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    p->showPromptWithType(c.type, c.sub, m_root);
    ASSERT_EQ(shown(), c.type);
    EXPECT_EQ(p->hud()->labelText(), c.label);
    EXPECT_EQ(p->hud()->mode(), c.mode);
    EXPECT_EQ(p->hud()->margin(), c.margin);
    if (c.box.size.width > 0) {
      EXPECT_EQ(p->maskView()->frame(), c.box);
    }
    p->hidePromptWithType(c.type);
    ASSERT_EQ(shown(), -1);
  }
}

TEST_F(VelPromptTest, SingleLineBoxFollowsTheMeasuredText) {
  auto p = prompt();
  p->showPromptWithType(19, {}, m_root); // "注册成功": 4 ideographs of 16 points, one line of 20
  EXPECT_EQ(p->maskView()->frame(), (pui::Rect{448, 339, 128, 89}));
  EXPECT_EQ(p->hud()->frame(), (pui::Rect{0, 0, 128, 89}));
}

TEST_F(VelPromptTest, UnknownTypeShowsNothingForItsTime) {
  auto p = prompt();
  p->showPromptWithType(999, {}, m_root);
  EXPECT_EQ(shown(), 999);
  EXPECT_EQ(p->hud()->labelText(), "");
  advance(2);
  EXPECT_EQ(shown(), -1);
}

TEST_F(VelPromptTest, NoDiskSpaceNotificationShowsTypeNineOnTheRootView) {
  auto p = prompt();
  platform::foundation::NotificationCenter::default_center().post(VMVelPrompt::kNoDiskSpaceNotification);
  EXPECT_EQ(shown(), 9);
  EXPECT_EQ(p->maskView()->superview(), m_root);
  EXPECT_EQ(p->hud()->labelText(), "磁盘空间已满，无法继续下载");
}

// The waiting prompt's spinner as drawn: spokes round an empty middle
// (not a filled square), turning while shown, and stopped with the box.
TEST_F(VelPromptTest, WaitingSpinnerIsDrawnAsTurningSpokes) {
  auto p = prompt();
  p->showPromptWithType(0, {}, m_root);
  std::shared_ptr<pui::View> spinner;
  for (auto& v : p->hud()->subviews())
    if (v->identifier() == "spinner") spinner = v;
  ASSERT_TRUE(spinner);
  const auto shot = [&] { return pui::Renderer::render(*p->hud(), pui::Color::white()); };
  const auto before = shot(); // (the layout pass places the spinner)
  const auto frame = spinner->frame();
  const auto at = [&](const pui::Image& img, double dx, double dy) {
    return img.pixel(static_cast<int>(frame.mid_x() + dx), static_cast<int>(frame.mid_y() + dy));
  };
  const auto bright = [](pui::Rgba8 c) { return c.r > 80; }; // the box alone is 51
  // The middle and the square's corners show the dark box; the spokes are light.
  EXPECT_FALSE(bright(at(before, 0, 0)));
  EXPECT_FALSE(bright(at(before, 17, 17)));
  EXPECT_FALSE(bright(at(before, -17, -17)));
  int lit = 0;
  for (int i = 0; i < 12; ++i) {
    const double a = 2 * 3.14159265 * i / 12;
    lit += bright(at(before, 13 * std::sin(a), -13 * std::cos(a))) ? 1 : 0;
  }
  EXPECT_EQ(lit, 12);
  // The brightest spoke moves on with the clock.
  const auto top = at(before, 0, -13);
  advance(1.0 / 12 + 1e-6);
  const auto after = shot();
  EXPECT_LT(at(after, 0, -13).r, top.r);
  EXPECT_NE(at(after, 13 * std::sin(3.14159265 / 6), -13 * std::cos(3.14159265 / 6)),
            at(before, 13 * std::sin(3.14159265 / 6), -13 * std::cos(3.14159265 / 6)));
  // Hidden, the box holds no turning spinner.
  p->hidePromptWithType(0);
  EXPECT_FALSE(spinner->window());
}

} // namespace
