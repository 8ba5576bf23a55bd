#pragma once
// The upgrade checker: asks the update server (request key 130) whether a
// newer version exists and, when the answer offers ("prompt") or demands
// ("force") one, shows an alert that opens the new version's address.
//
// At launch the check waits for the launch ad: it asks the application
// delegate every 0.5 s, at most kLaunchWaits times, then sends the request
// whatever the answer; the answer is applied 3 s after it arrives. An
// offered upgrade is prompted at most once in three days per installed
// version (VmpUpgradePrompt keeps the record); a forced one every time and
// without a cancel button. A failed request or any other flag means no
// newer version. The result goes to onResult and haveNewVer.
//
// The wait runs on run-loop timers (so tests drive it with the manual
// clock); the request's completion may arrive on any queue and only
// schedules the rest on the main queue. Main thread.

#include "app/UI/Widgets/VMAlertView.h"
#include "app/Utility/VMUpGradeEntity.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::runloop {
class Timer;
}

class VMUpGrade : public VMAlertViewProtocol, public std::enable_shared_from_this<VMUpGrade> {
public:
  static constexpr int kLaunchWaits = 40;
  static constexpr double kLaunchWaitStep = 0.5;
  static constexpr double kApplyDelay = 3.0;
  static constexpr int kAlertTag = 1001;
  static constexpr const char* kDefaultInfo = "为保证正常使用，请升级到最新版本";
  static constexpr const char* kUpgradeButton = "立即更新";
  static constexpr const char* kLaterButton = "以后再说";

  // What the checker uses around it; the defaults are the application
  // delegate's launch-ad state, the upgrade request and the platform's URL
  // opener. Tests install their own.
  struct Services {
    std::function<bool()> isLaunchAdvtFinished;
    std::function<void(VmpWebApiPort::Completion)> request;
    std::function<void(const std::string& url)> openURL;
  };

  static std::shared_ptr<VMUpGrade> sharedInstance();
  static void releaseInstance();
  explicit VMUpGrade(Services services);

  // Starts a check at launch; returns at once.
  void checkUpgrade();
  // Applies an answer (nullopt: the request failed) as at launch.
  void reloadData(const std::optional<VMUpGradeEntity>& answer);

  void alertView(VMAlertView& alert, std::int64_t clickedButtonAtIndex) override;

  std::function<void(bool haveNewVersion)> onResult;
  // The about page's view: once set (it is never cleared), answers apply at
  // once, without the waiting toast, and an offered version always shows
  // its alert, without reading or writing the reminder record.
  void setCheckInAboutView(const std::shared_ptr<platform::ui::View>& view) { m_checkInAboutView = view; }
  bool checkInAbout() const { return m_inAbout; }
  bool haveNewVer() const { return m_haveNewVer; }
  bool isForceUpgrade() const { return m_isForceUpgrade; }
  const std::string& upgradeUrl() const { return m_upgradeUrl; }
  const std::shared_ptr<VMAlertView>& upgradeVMAlertView() const { return m_alert; }

private:
  void waitForLaunchAd(int waitsLeft);
  void sendRequest();
  void showAlert(const VmpUpgradePrompt::Decision& decision);

  Services m_services;
  bool m_haveNewVer = false;
  bool m_isForceUpgrade = false;
  std::string m_upgradeUrl;
  std::shared_ptr<VMAlertView> m_alert;
  std::shared_ptr<platform::runloop::Timer> m_waitTimer;
  std::weak_ptr<platform::ui::View> m_checkInAboutView;
  bool m_inAbout = false;
};
