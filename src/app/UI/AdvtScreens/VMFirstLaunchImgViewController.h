#pragma once
// The launch ad's screen. Over the launch picture it asks for the launch ad,
// loads its picture, shows it with the countdown ring for the ad's "time" in
// seconds, reports each second shown and the end, and acts on a tap inside
// the ad's touch area (the ad's video or web page). It gives up without an
// ad when the request or the picture takes longer than kTimeout seconds from
// the request, fails or finds nothing, and ends a shown ad when the
// application goes to the background.
//
// States: 0 created, 1 requesting, 2 loading the picture, 3 showing, 4 over,
// 5 opened by a tap. Entering 4 runs the finish check: once the application
// delegate has said its launch finished (appLaunchFinished), the delegate
// hears firstLaunchImgAdvtShowFinished(false) (true when it returns to the
// screen from the page a tap opened). Main thread; timers on the main run
// loop; made with init().

#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/CommonService/Advt/VmpLaunchAdController.h"
#include "app/UI/AdvtScreens/VmpLaunchImgAdvtView.h"
#include "app/UI/Widgets/VmpIVOImageDelegate.h"
#include "platform/Timer.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class VmpAdvtTimeCounter;

class FirstLaunchImgViewControllerDelegate {
public:
  virtual ~FirstLaunchImgViewControllerDelegate() = default;
  virtual void firstLaunchImgAdvtShowFinished(bool clicked) = 0;
};

class VMFirstLaunchImgViewController : public platform::ui::ViewController,
                                       public VmpLaunchImgAdvtViewDelegate,
                                       public VmpLaunchAdControllerDelegate,
                                       public VmpIVOImageDelegate {
public:
  static constexpr double kTimeout = 3.0;
  enum State : int { kCreated = 0, kRequesting = 1, kLoading = 2, kShowing = 3, kOver = 4, kOpened = 5 };

  static std::shared_ptr<VMFirstLaunchImgViewController> init();
  ~VMFirstLaunchImgViewController() override;
  std::string class_name() const override { return "VMFirstLaunchImgViewController"; }

  void setDelegate(std::weak_ptr<FirstLaunchImgViewControllerDelegate> d) { m_delegate = std::move(d); }
  // The application delegate's isLaunchAdvtCanTouch (true when unset).
  void setCanTouch(std::function<bool()> canTouch) { m_canTouch = std::move(canTouch); }

  void appBeginLaunch();
  void appLaunchFinished();

  int state() const { return m_state; }
  std::int64_t launchImgAdvtShowTime() const { return m_launchImgAdvtShowTime; }
  const std::shared_ptr<VmpLaunchImgAdvtView>& advtView() const { return m_advtView; }
  const std::shared_ptr<VmpAdvtTimeCounter>& timeCounterLabel() const { return m_timeCounterLabel; }
  const std::shared_ptr<VmpLaunchAdController>& advtController() const { return m_advtController; }

  // What a tap opens: the ad's video, or its link in the presented ad web page.
  static bool launchImgAdvtPlayVideoAction(const std::string& link, const std::string& title);
  bool launchImgAdvtInnerWebAction(const std::string& link);

  // VmpLaunchAdControllerDelegate, VmpIVOImageDelegate, VmpLaunchImgAdvtViewDelegate
  void requestLaunchAdvtDeliverFinished(bool found) override;
  void imageViewLoadedImage(platform::ui::View& view) override;
  void imageViewFailedToLoadImage(platform::ui::View& view, const std::string& error) override;
  void launchImageAdvtViewTouched() override;

  void applicationDidEnterBackground();

protected:
  void load_view() override;
  void view_will_appear(bool animated) override;

private:
  VMFirstLaunchImgViewController() = default;
  void loadAdvtView();
  void beginLaunchImgAdvtReq();
  void startTimeoutTimer();
  void stopTimeoutTimer();
  void beginLauchImgAdvtTimer();
  void stopShowTimer();
  void lauchImgAdvtTimerAcc();
  void transitionFromLaunchPicture();
  void checkAndTriggerInvocation();
  void cancelAdvtImageLoading();
  void stopTimer();
  void openAfterTap(bool player);
  std::int64_t duration() const;
  static bool belowSystem7();

  std::shared_ptr<VmpLaunchImgAdvtView> m_advtView;
  std::shared_ptr<VmpAdvtTimeCounter> m_timeCounterLabel;
  std::shared_ptr<VmpLaunchAdController> m_advtController;
  VmpLaunchAdReportManager m_reportManager;
  std::shared_ptr<platform::runloop::Timer> m_timeroutTimer;
  std::shared_ptr<platform::runloop::Timer> m_launchImgAdvtTimer;
  std::int64_t m_launchImgAdvtShowTime = 0;
  bool m_appLaunchFinished = false;
  int m_state = kCreated;
  std::weak_ptr<FirstLaunchImgViewControllerDelegate> m_delegate;
  std::function<bool()> m_canTouch;
};
