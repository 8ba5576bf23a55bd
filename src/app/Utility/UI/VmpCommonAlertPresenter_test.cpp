// The common alerts drawn on the screen: what a person sees over the top
// page, a tapped button running the caller's action once, and alerts
// dismissed in code leaving the screen.
#include "app/Utility/UI/VmpCommonAlertPresenter.h"

#include "app/Utility/VmpCommonAlertView.h"
#include "platform/Device.h"
#include "platform/PlatformLog.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

// Puts a navigation controller with one page into a key window, so the presenter has a page to
// draw over, and records which button actions ran.
class CommonAlertPresenterTest : public ::testing::Test {
protected:
  CommonAlertPresenterTest() {
    // Alerts left by an earlier test are cleared first, since the list of visible alerts is shared
    // by the whole process.
    VmpCommonAlertView::dismissAll();
    VmpCommonAlertPresenter::install();
    m_window->set_root_view_controller(m_nav);
    m_window->make_key_and_visible();
  }
  ~CommonAlertPresenterTest() override {
    VmpCommonAlertView::dismissAll();
    // The presenter is shared too; emptying it keeps later tests from drawing on a window that is
    // gone.
    VmpCommonAlertView::setPresenter({});
    // Undoes the version that the action sheet test sets, even when that test stops at a failed
    // assertion.
    platform::foundation::Device::current().set_system_version("8.4");
  }
  // The last of the visible controllers, or null when none is on the screen; the tests read it as
  // the one in front.
  std::shared_ptr<AlertController> drawn() {
    auto list = AlertController::visible();
    return list.empty() ? nullptr : list.back();
  }
  // The returned action captures `this`, so it must not run after the fixture is destroyed.
  std::function<void()> record(std::string what) {
    return [this, what] { m_calls.push_back(what); };
  }
  platform::ScopedLogSink m_quiet{[](std::string_view) {}};
  // Declared before m_nav because members are initialised in declaration order and m_nav is made
  // from it.
  std::shared_ptr<ViewController> m_page = std::make_shared<ViewController>();
  std::shared_ptr<NavigationController> m_nav = NavigationController::make(m_page);
  std::shared_ptr<Window> m_window = Window::make();
  std::vector<std::string> m_calls;
};

// Follows one alert from showing to answer: its presenter, texts and button styles, then a tap,
// which must run one action and clear both the screen and the list of alerts.
TEST_F(CommonAlertPresenterTest, DrawnOverTheTopPageAndATappedButtonAnswersTheCaller) {
  auto alert = VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kAlert, "直播提醒", "即将开播", "取消",
                                                           record("cancel"), "点击观看", record("watch"));
  auto controller = drawn();
  ASSERT_NE(controller, nullptr);
  // The presenter is the window's root controller, not the page inside it.
  EXPECT_EQ(controller->presenting_view_controller(), m_nav);
  EXPECT_EQ(controller->title(), "直播提醒");
  EXPECT_EQ(controller->message(), "即将开播");
  ASSERT_EQ(controller->button_titles(), (std::vector<std::string>{"取消", "点击观看"}));
  EXPECT_EQ(controller->actions()[0].style, AlertController::ActionStyle::kCancel);
  EXPECT_EQ(controller->actions()[1].style, AlertController::ActionStyle::kDefault);
  // The texts are in the window's tree, where a script's `wait` finds them.
  const std::string tree = dump_tree(*m_window);
  for (const char* text : {"直播提醒", "即将开播", "点击观看"}) EXPECT_NE(tree.find(text), std::string::npos) << tree;

  // The button is tapped as a person taps it: through the drawn button.
  std::shared_ptr<Button> watch;
  // Relies on the buttons being direct children of the first subview of the controller's view.
  for (const auto& v : controller->view()->subviews()[0]->subviews())
    if (auto b = std::dynamic_pointer_cast<Button>(v); b && b->current_title() == "点击观看") watch = b;
  ASSERT_NE(watch, nullptr) << tree;
  watch->send_actions(ControlEvent::kTouchUpInside);
  // Comparing the whole list shows that "watch" ran once and "cancel" did not run.
  EXPECT_EQ(m_calls, std::vector<std::string>{"watch"});
  EXPECT_EQ(drawn(), nullptr);
  EXPECT_TRUE(VmpCommonAlertView::visibleAlerts().empty());
  EXPECT_EQ(m_nav->presented_view_controller(), nullptr);
  // An answered alert refuses another press, and the count below shows that no action ran for it.
  EXPECT_FALSE(alert->pressButtonAtIndex(1));
  EXPECT_EQ(m_calls.size(), 1u);
}

// Covers the ways off the screen that start in code, not with a tap: pressing a button of the
// common alert, and dismissAll.
TEST_F(CommonAlertPresenterTest, PressedOrDismissedInCodeLeavesTheScreen) {
  auto first = VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kAlert, "", "一", "确定",
                                                           record("ok"), "", nullptr);
  ASSERT_NE(drawn(), nullptr);
  ASSERT_TRUE(first->pressButtonAtIndex(0));
  EXPECT_EQ(m_calls, std::vector<std::string>{"ok"});
  EXPECT_EQ(drawn(), nullptr);

  // An alert shown over another is drawn over it; both go with dismissAll.
  VmpCommonAlertView::showAlertWithButtons("", "二", {{"a", record("a")}, {"b", record("b")}, {"c", record("c")}});
  VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kAlert, "", "三", "确定", {}, "", nullptr);
  // The second alert does not replace the first; draw() follows the chain of presented controllers
  // and puts it on top.
  EXPECT_EQ(AlertController::visible().size(), 2u);
  EXPECT_EQ(drawn()->message(), "三");
  VmpCommonAlertView::dismissAll();
  EXPECT_TRUE(AlertController::visible().empty());
  EXPECT_EQ(m_nav->presented_view_controller(), nullptr);
  // Still just the "ok" of the first alert: dismissAll runs no button's action.
  EXPECT_EQ(m_calls.size(), 1u);
}

TEST_F(CommonAlertPresenterTest, LegacyActionSheetDrawsItsFurtherButtonAsDestructive) {
  // Set before the alert is shown, because the expectations below hold for the legacy form of the
  // sheet.
  platform::foundation::Device::current().set_system_version("7.1");
  VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kActionSheet, "删除", "不显示", "取消", {}, "删除",
                                              record("delete"));
  auto controller = drawn();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->style(), AlertController::Style::kActionSheet);
  // The message passed in does not reach the drawn sheet.
  EXPECT_EQ(controller->message(), "");
  EXPECT_EQ(controller->actions()[1].style, AlertController::ActionStyle::kDestructive);
  // Tapping by title must reach the caller's action just as the button of a plain alert does.
  ASSERT_TRUE(controller->tap_action("删除"));
  EXPECT_EQ(m_calls, std::vector<std::string>{"delete"});
}

// An alert that cannot be drawn must not be lost: it stays in the list and its button still runs
// the caller's action.
TEST_F(CommonAlertPresenterTest, WithoutAWindowTheAlertIsStillListedAndAnswers) {
  // With no root controller there is no page to present over, so draw() gives back an empty
  // function.
  m_window->set_root_view_controller(nullptr);
  auto alert = VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kAlert, "", "m", "确定",
                                                           record("ok"), "", nullptr);
  EXPECT_EQ(drawn(), nullptr);
  ASSERT_EQ(VmpCommonAlertView::visibleAlerts().size(), 1u);
  EXPECT_TRUE(alert->pressButtonAtIndex(0));
  EXPECT_EQ(m_calls, std::vector<std::string>{"ok"});
}

} // namespace
