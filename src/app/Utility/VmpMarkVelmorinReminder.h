#pragma once
// The running rating reminder: it prompts on the fourth and later returns to
// the foreground, or once more than three hours were watched outside the
// media page, on Wi-Fi only, until the user has rated or declined twice. Its
// record lives in the preference manager's dictionary ("appVersion",
// "alreadyMarked", "totalPlayTime", "activeTimes", "cancelTimes",
// "nexDate4Remind"); a new client version resets it. Main thread.

#include "app/Utility/VmpCommonAlertView.h"
#include "app/Utility/VmpMarkVelmorinReminderConfig.h"
#include "platform/Notification.h"

#include <memory>
#include <string>

class VmpMarkVelmorinReminder : public std::enable_shared_from_this<VmpMarkVelmorinReminder> {
public:
  static constexpr const char* kMessage = "如果您喜欢Velmorin，去AppStore给一个好评吧!";
  static constexpr const char* kCancelTitle = "取消";
  static constexpr const char* kMarkTitle = "给好评";
  static constexpr double kPlaySecondsNeeded = 10800.0;
  static constexpr double kCancelPause = 86400.0;
  // The application's store identifier, one build constant for every page
  // that asks for a rating: this reminder, the configured prompt and the
  // settings screen's rate row.
  static constexpr const char* kAppStoreIdentifier = "1004386521";
  // How "nexDate4Remind" is written and read (local time).
  static constexpr const char* kDateFormat = "%Y-%m-%d %H:%M";

  static std::shared_ptr<VmpMarkVelmorinReminder> create(std::shared_ptr<VmpMarkVelmorinReminderConfig> preferenceManager,
                                                         std::string appID);

  void checkCurrentVersion();
  bool isCurrentVersionInitialed(const std::string& version) const;
  void setupCurrentVersionInfo(const std::string& version);
  // Counts a return to the foreground; true from the fourth on.
  bool isActiveTimesEnough();
  // Adds the seconds to "totalPlayTime"; true once the sum exceeds 3 hours.
  bool isTotalPlayTimesEnough(double seconds);
  // When ifNeedMarkRemind(), shows the prompt 0.1 s later on the main queue.
  void doMarkRemind();
  bool ifNeedMarkRemind() const;
  bool beyondCancelTimes() const;
  bool ifTimeOut() const;
  void delayMarkTime();
  void markNow();
  void writeCancelDateTime();
  void writeCancelTimes(std::int64_t count);
  void markSuccess();
  // Opens the store's review page of `appID` (the host is the setting
  // "app_store_host").
  static void openWebSite(const std::string& appID);
  static std::string reviewPageUrl(const std::string& appID);

  std::shared_ptr<VmpCommonAlertView> alertView() const { return m_alertView; }
  const std::string& appID() const { return m_appID; }

private:
  VmpMarkVelmorinReminder(std::shared_ptr<VmpMarkVelmorinReminderConfig> preferenceManager, std::string appID);
  void showPrompt();
  std::int64_t intValue(const char* key) const;
  void store(const char* key, pf::Value value);

  const std::shared_ptr<VmpMarkVelmorinReminderConfig> m_preferenceManager;
  const std::string m_appID;
  std::shared_ptr<VmpCommonAlertView> m_alertView;
};

// Created by the application delegate at launch with the preference
// manager: counts returns to the foreground (onLaunched) and plays that end
// ("kPlayerExitedNotification" with the seconds under "kPlayerPlayDuration";
// plays inside the media page are not counted).
class VmpMarkVelmorinService : public std::enable_shared_from_this<VmpMarkVelmorinService> {
public:
  static constexpr const char* kPlayerExitedNotification = "kPlayerExitedNotification";
  static constexpr const char* kPlayerPlayDuration = "kPlayerPlayDuration";

  static std::shared_ptr<VmpMarkVelmorinService> initWithPreferenceManager(
      std::shared_ptr<VmpMarkVelmorinReminderConfig> preferenceManager, std::string appID,
      std::function<bool()> isInMediaPageBlock);
  ~VmpMarkVelmorinService();

  void onLaunched();
  void playerExited(const pf::Notification& notification);
  std::shared_ptr<VmpMarkVelmorinReminder> markReminder() const { return m_markReminder; }

private:
  VmpMarkVelmorinService() = default;
  std::shared_ptr<VmpMarkVelmorinReminder> m_markReminder;
  std::function<bool()> m_isInMediaPageBlock;
};
