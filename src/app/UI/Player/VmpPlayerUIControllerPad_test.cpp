// The tablet's player screen and the device around it: the status bar
// follows the full-screen panel and the pre-roll, its style follows the
// player's size, the host's pop gesture and the screen's dimming are held
// off while the player shows; and the tool's text size and orientation.

#include "app/UI/Player/VmpPlayerUIControllerPad.h"

#include <gtest/gtest.h>

#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "app/UI/Player/VmpPlayerUITool.h"
#include "platform/Device.h"
#include "platform/ui/DeviceDisplay.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StatusBar.h"

namespace player_ui_controller_pad_test {

using namespace vmp_test;
namespace pui = platform::ui;

class PlayerUIControllerPadTest : public PlayTaskTest {
protected:
  PlayerUIControllerPadTest() {
    VmpPlayManager::releaseInstance();
    VmpPlayerUIController::resetProcessState();
    pui::StatusBar::set_hidden(false);
    pui::StatusBar::set_style(0);
  }
  ~PlayerUIControllerPadTest() override {
    VmpPlayManager::releaseInstance();
    pui::StatusBar::set_hidden(false);
    pui::StatusBar::set_style(0);
    pui::DeviceDisplay::set_idle_timer_disabled(false);
  }
  std::shared_ptr<VmpPlayerUIControllerPad> playing(long type) {
    auto c = VmpPlayerUIControllerPad::make(m_host, type);
    VmpPlayerInfo info;
    info.isFirstPlay = true;
    c->startPlayMediaTaskInit(info);
    c->mediaPlayBufferEnd(true);
    c->mediaPlayed();
    return c;
  }

  std::shared_ptr<pui::ViewController> m_host = std::make_shared<pui::ViewController>();
  std::shared_ptr<pui::NavigationController> m_nav = pui::NavigationController::make(m_host);
};

TEST_F(PlayerUIControllerPadTest, TheStatusBarFollowsTheFullScreenPanel) {
  auto c = playing(0);
  EXPECT_FALSE(pui::StatusBar::hidden()) << "beside the small player";
  c->zoomInBtnClicked();
  advance(0.3);
  ASSERT_TRUE(c->isFullScreen());
  c->showPanelView(true, false);
  EXPECT_FALSE(pui::StatusBar::hidden()) << "with the panel";
  advance(5.5); // the panel fades out
  ASSERT_FALSE(c->panelView()->isPanelViewShowing());
  EXPECT_TRUE(pui::StatusBar::hidden()) << "gone with the panel";
  c->touchControlSingleTaped();
  EXPECT_FALSE(pui::StatusBar::hidden());
  // A pre-roll shows the bar whatever the panel does.
  advance(5.5);
  ASSERT_TRUE(pui::StatusBar::hidden());
  c->preAdvtBeganWithIndex(0, std::make_shared<pui::View>(), 15, nullptr);
  EXPECT_FALSE(pui::StatusBar::hidden());
  c->backbuttonPressed(); // full screen goes small first
  advance(0.3);
  EXPECT_FALSE(c->isFullScreen());
  EXPECT_FALSE(pui::StatusBar::hidden());
}

TEST_F(PlayerUIControllerPadTest, StyleGestureAndDimmingFollowThePlayer) {
  struct Case {
    long type;
    int styleShown; // while the host shows, before any zoom
  };
  for (const Case k : {Case{0, 0}, Case{4, 0}, Case{2, 1}, Case{3, 1}}) {
    pui::StatusBar::set_style(0);
    auto c = VmpPlayerUIControllerPad::make(m_host, k.type);
    c->viewWillAppear();
    EXPECT_EQ(pui::StatusBar::style(), k.styleShown) << k.type;
    EXPECT_FALSE(m_nav->interactive_pop_gesture_enabled()) << k.type;
    EXPECT_TRUE(pui::DeviceDisplay::idle_timer_disabled()) << k.type;
    if (k.type == 0 || k.type == 4) {
      c->zoomInBtnClicked();
      advance(0.3);
      EXPECT_EQ(pui::StatusBar::style(), 1) << "light over the full-screen film";
      c->zoomOutBtnClicked();
      advance(0.3);
      EXPECT_EQ(pui::StatusBar::style(), 0);
    }
    c->viewWillDisappear();
    EXPECT_EQ(pui::StatusBar::style(), 0) << k.type;
    EXPECT_TRUE(m_nav->interactive_pop_gesture_enabled()) << k.type;
    EXPECT_FALSE(pui::DeviceDisplay::idle_timer_disabled()) << k.type;
  }
}

// Before 7.0 the status bar lies above the application: the small player
// sits under a 44-point bar, full screen reaches up under the status bar, and
// neither the bar's style nor the pop gesture is the player's to change.
TEST_F(PlayerUIControllerPadTest, FramesAndStatusBarFollowTheSystemVersion) {
  auto& device = platform::foundation::Device::current();
  const std::string saved = device.system_version();
  struct Case {
    const char* version;
    double smallY, bigY;
    int styleShown;
    bool gestureWhileShown;
  };
  for (const Case k : {Case{"8.4", 64, 0, 1, false}, Case{"7.0", 64, 0, 1, false},
                       Case{"6.1.3", 44, -20, 0, true}}) {
    SCOPED_TRACE(k.version);
    device.set_system_version(k.version);
    pui::StatusBar::set_style(0);
    m_nav->set_interactive_pop_gesture_enabled(true);
    auto c = VmpPlayerUIControllerPad::make(m_host, 2);
    const pui::Size screen = VmpPlayerUITool::landscapeSize();
    EXPECT_EQ(c->smallFrame(), (pui::Rect{0, k.smallY, 711, 400}));
    EXPECT_EQ(c->bigFrame(), (pui::Rect{0, k.bigY, screen.width, screen.height}));
    c->viewWillAppear();
    EXPECT_EQ(pui::StatusBar::style(), k.styleShown);
    EXPECT_EQ(m_nav->interactive_pop_gesture_enabled(), k.gestureWhileShown);
    c->viewWillDisappear();
  }
  device.set_system_version(saved);
}

TEST(PlayerUITool, TextSizeAndOrientation) {
  pui::Label label(pui::Rect{0, 0, 10, 10}, "一二三四五");
  label.set_font(pui::Font("HelveticaNeue", 16));
  const pui::Size one = VmpPlayerUITool::textSize(label);
  EXPECT_GT(one.width, 10) << "measured beyond the label's own frame";
  EXPECT_GT(one.height, 0);
  label.set_text("一二三四五一二三四五");
  EXPECT_GT(VmpPlayerUITool::textSize(label).width, one.width);
  EXPECT_EQ(VmpPlayerUITool::textSize(label).height, one.height) << "one line within 2000 points";
  const auto saved = pui::DeviceDisplay::orientation();
  VmpPlayerUITool::setDeviceOrien(3);
  EXPECT_EQ(pui::DeviceDisplay::orientation(), 3);
  pui::DeviceDisplay::set_orientation(saved);
}

} // namespace player_ui_controller_pad_test
