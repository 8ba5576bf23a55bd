#pragma once
// The launch-ad driver that start-up creates: it runs the launch-ad screen
// (VMFirstLaunchImgViewController) over the launch picture and, when that
// screen is done, runs the application delegate's finish action once: on
// the next pass of the main run loop when the ad ended by itself (or there
// was none), at once with the options {"clickAdvt": "YES"} when the user
// opened the ad. The screen is dropped when it is done; when no ad was
// shown it leaves the window at once (the launch picture under it
// cross-fades to the pages). Main thread.

#include "app/UI/AdvtScreens/VMFirstLaunchImgViewController.h"
#include "platform/Value.h"

#include <functional>
#include <memory>

class VMAdvtLaunchImgController : public FirstLaunchImgViewControllerDelegate,
                                  public std::enable_shared_from_this<VMAdvtLaunchImgController> {
public:
  using FinishAction = std::function<void(const platform::foundation::Dictionary&)>;

  void setFinishInvocation(FinishAction action, platform::foundation::Dictionary options);
  // The application delegate's isLaunchAdvtCanTouch, asked at each tap.
  void setCanTouch(std::function<bool()> canTouch) { m_canTouch = std::move(canTouch); }
  void appBeginLaunch();
  void appLaunchFinished();
  bool isLaunchImageFinished() const { return m_launchFinished; }
  const std::shared_ptr<VMFirstLaunchImgViewController>& firstLaunchImgViewCtrl() const {
    return m_firstLaunchImgViewCtrl;
  }
  // The user opened the ad (as the screen tells it).
  void tapAdvt() { firstLaunchImgAdvtShowFinished(true); }

  void firstLaunchImgAdvtShowFinished(bool clicked) override;

private:
  void runFinishAction(const platform::foundation::Dictionary& options);

  std::shared_ptr<VMFirstLaunchImgViewController> m_firstLaunchImgViewCtrl;
  FinishAction m_action;
  platform::foundation::Dictionary m_options;
  std::function<bool()> m_canTouch;
  bool m_launchFinished = false;
};
