#pragma once
// The launch-ad driver as start-up sees it. The advertising module is not
// built yet, so there is never an ad to show: once the application has
// finished launching, the launch image counts as gone and the finish action
// runs on the next pass of the main run loop, exactly once. A tap on an ad
// (tapAdvt(), for the ad screen to come) runs it instead with the options
// {"clickAdvt": "YES"}. Main thread.

#include "platform/Value.h"

#include <atomic>
#include <functional>
#include <memory>

class VMAdvtLaunchImgController : public std::enable_shared_from_this<VMAdvtLaunchImgController> {
public:
  using FinishAction = std::function<void(const platform::foundation::Dictionary&)>;

  void setFinishInvocation(FinishAction action, platform::foundation::Dictionary options);
  void appBeginLaunch();
  void appLaunchFinished();
  bool isLaunchImageFinished() const { return m_finished; }
  void tapAdvt();

private:
  void finish(const platform::foundation::Dictionary& options);

  FinishAction m_action;
  platform::foundation::Dictionary m_options;
  std::atomic<bool> m_finished{false};
};
