/*
 * Fits the shared player controller to the tablet: it supplies the small and full-screen frames,
 * reacts to the size buttons, and leaves the host page. m_needSmallView links these paths, since
 * it makes the player start small and turns back from full screen into a shrink instead of an
 * exit. Both ways out run prepareExit before the host is dismissed or popped.
 */
#include "app/UI/Player/VmpPlayerUIControllerPad.h"

#include <cstdlib>

#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/ViewController.h"

namespace pui = platform::ui;

VmpPlayerUIControllerPad::MediaPageOpener& VmpPlayerUIControllerPad::mediaPageOpener() {
  static MediaPageOpener s_opener;
  return s_opener;
}

std::shared_ptr<VmpPlayerUIControllerPad>
VmpPlayerUIControllerPad::make(std::weak_ptr<pui::ViewController> host, long enterType) {
  auto c = std::shared_ptr<VmpPlayerUIControllerPad>(new VmpPlayerUIControllerPad());
  // Setup waits until the object is complete and owned, so a virtual call made in it reaches this
  // class's overrides, which a base constructor could not do.
  c->setUp(std::move(host), enterType);
  return c;
}

namespace {

// Before 7.0 the status bar sits above the application's views and the
// navigation bar is 44 high: the small player starts 20 points higher and
// the full-screen one is pulled up under the status bar.
bool below7() {
  return VMUtility_SystemInfo::compareNumerically(
             platform::foundation::Device::current().system_version(), "7.0") < 0;
}

// The status bar's style and the pop gesture are only the application's to
// set from 7 on.
bool atLeast7() {
  // atof stops at the second dot, so "7.1.2" reads as 7.1; text without a leading number gives 0
  // and counts as older.
  return std::atof(platform::foundation::Device::current().system_version().c_str()) >= 7;
}

} // namespace

// Only the frames carry the system's vertical offset; the bounds start at 0,0 on every version.
void VmpPlayerUIControllerPad::loadFrame() {
  const pui::Size s = VmpPlayerUITool::landscapeSize();
  const bool old = below7();
  m_rootSmallFrame = {0, old ? 44.0 : 64.0, VmpPlayerUITool::kSmallWidth,
                      VmpPlayerUITool::kSmallHeight};
  m_rootBigFrame = {0, old ? -20.0 : 0.0, s.width, s.height};
  kBigBounds = {0, 0, s.width, s.height};
  kSmallBounds = {0, 0, VmpPlayerUITool::kSmallWidth, VmpPlayerUITool::kSmallHeight};
}

void VmpPlayerUIControllerPad::loadUI() {
  VmpPlayerUIController::loadUI();
  if (m_needSmallView) setShowSmallView(true, 0);
}

void VmpPlayerUIControllerPad::viewWillAppear() {
  VmpPlayerUIController::viewWillAppear();
  if (!atLeast7()) return;
  if (fullScreenOnly()) pui::StatusBar::set_style(kStatusBarLightContent);
  setPopGestureEnabled(false);
}

void VmpPlayerUIControllerPad::viewWillDisappear() {
  VmpPlayerUIController::viewWillDisappear();
  if (!atLeast7()) return;
  if (fullScreenOnly()) pui::StatusBar::set_style(kStatusBarDefault);
  setPopGestureEnabled(true);
}

// Unlike the appear and disappear hooks, this sets the style for every enter type.
void VmpPlayerUIControllerPad::viewWillChangeToSmall(bool small) {
  if (!atLeast7()) return;
  pui::StatusBar::set_style(small ? kStatusBarDefault : kStatusBarLightContent);
}

// The gesture belongs to the navigation controller, which outlives this player, so each switch-off
// needs the later switch-on. Without a host or navigation controller nothing happens.
void VmpPlayerUIControllerPad::setPopGestureEnabled(bool enabled) {
  auto host = currentViewController();
  auto nav = host ? host->navigation_controller() : nullptr;
  if (nav) nav->set_interactive_pop_gesture_enabled(enabled);
}

void VmpPlayerUIControllerPad::zoomInBtnClicked() { setShowSmallView(false, 0.25); }

void VmpPlayerUIControllerPad::zoomOutBtnClicked() {
  if (m_isLock && uiStage() == 2) lockScreenBtnClicked();
  setShowSmallView(true, 0.25);
}

void VmpPlayerUIControllerPad::backbuttonPressed() {
  if (m_needSmallView && isFullScreen()) {
    setShowSmallView(true, 0.25);
    return;
  }
  prepareExit();
  if (auto host = currentViewController()) {
    // A presented host is dismissed; a pushed one is popped.
    if (host->presenting_view_controller())
      host->dismiss(true);
    else if (auto nav = host->navigation_controller())
      nav->pop(true);
  }
}

void VmpPlayerUIControllerPad::enterMediaPageWithMediaID(const std::string& mid,
                                                         const std::string& mtype,
                                                         const std::string& channel) {
  prepareExit();
  auto host = currentViewController();
  // The strings are captured by value because the references may be dead when the delayed block
  // runs; it doesn't capture this, so the player may be gone too.
  auto open = [mid, mtype, channel] {
    platform::dispatch::after_seconds(0.1, platform::dispatch::main_queue(), [mid, mtype, channel] {
      if (auto& opener = mediaPageOpener()) opener(mid, mtype, channel);
    });
  };
  // With a host, the 0.1 second wait starts from the dismissal's completion callback; without one,
  // it starts at once.
  if (host)
    host->dismiss(false, open);
  else
    open();
}
