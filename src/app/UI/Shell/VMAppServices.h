#pragma once
// The services the application delegate brings up at start-up and tells of
// lifecycle changes, one callable per step. standard() wires the real
// services of the application; tests leave members empty (an empty step is
// skipped, but still announced to the delegate's stage observer) or install
// their own. Called on the main thread by VMAppDelegate only.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "platform/Value.h"

#include <memory>
#include <string>

namespace platform::ui {
class ViewController;
}
struct VmpPushPages;

#include <cstdint>
#include <functional>
#include <vector>

struct VMAppServices {
  using Step = std::function<void()>;
  using OptionsStep = std::function<void(const platform::foundation::Dictionary&)>;

  // Start-up, in the order the delegate runs them.
  Step startApp;                 // counts the launch for the rating reminder
  Step setAppInfoProvider;       // the tablet's application-information provider
  Step buildRequestMap;          // the request-key table, before any request
  Step refreshAuditStatus;       // review status (blocks at most 100 ms)
  Step loadCacheConfig;          // HTTP cache rules
  Step getUBLogUploadConfig;     // may behaviour logs be uploaded
  std::function<bool()> auditIsOpened;
  Step excludeDocumentsFromBackup;
  OptionsStep launchBootBegin;   // boot report
  Step clearPush;                // push facade: badge state
  Step registerForRemoteNotification;
  Step openDatabase;
  Step loadAllCollects;
  Step loadAllHistorys;
  Step loadAllLiveOrders;
  Step loadAllTask;              // kernel start and downloads, on the task queue
  Step setUpAdvtModule;
  Step setReportProvider;
  Step startBackgroundService;
  Step beginNetworkMonitor;
  Step requestUserLocate;
  Step startChannelList;
  Step createMarkReminder;       // preference store and rating reminder
  Step checkUpgrade;
  Step initCrashHandler;
  Step reportCrashLog;
  Step launchBootEnd;
  Step uploadUBLog;              // 10 s after launch

  // The root controller's pages and tabs, installed when the window is
  // built. Empty: every tab is a placeholder page and the tab bar holds the
  // fixed tabs only, so shell tests never start the real pages' requests.
  std::function<std::shared_ptr<platform::ui::ViewController>(const VMChannelListItemEntity&, int row)> makeTabPage;
  std::function<std::vector<VMChannelListItemEntity>()> channelList;

  // Lifecycle.
  std::function<std::int64_t()> downloadTaskCount;
  std::function<void(std::int64_t)> enterBackgroundReport;
  Step advtDidEnterBackground;
  std::function<bool()> isInPlayerUI;
  Step markReminderOnLaunched;
  Step enterForegroundBootBegin;
  Step advtWillEnterForeground;
  Step enterForegroundBootEnd;
  Step appTerminated;
  Step advtWillTerminate;
  std::function<void(const std::string&)> sendDeviceToken;
  Step didFailToRegister;
  OptionsStep pushLaunchFinished; // after the launch's own routing of a notification

  // Notifications (routing of remote, local and live-reminder notifications).
  OptionsStep remoteBootBegin;    // boot report of a remote notification
  Step remoteBootEnd;
  Step localBootBegin;
  Step localBootEnd;
  std::function<bool()> isNetAvailable;
  OptionsStep handlePushMessage;  // push facade: fetch and open the message
  std::function<void(VmpPushPages)> installPushPages;
  // Pages the routing opens and pops: the media page, the live programme
  // page, the in-app web page of a web message.
  using PagePtr = std::shared_ptr<platform::ui::ViewController>;
  std::function<PagePtr(const std::string& liveId, const std::string& liveName)> makeLivePage;
  std::function<PagePtr(const std::string& mid, const std::string& videoType)> makeMediaPage;
  std::function<void(const std::string& url)> showWebPage;
  std::function<void(const std::string& messageId)> setMediaMessageId;
  Step clearMediaPage;                              // the media page model's reset
  std::function<void(const PagePtr&)> quitLivePage; // stops play, refreshes bookings

  // The application's real services.
  static VMAppServices standard();
};
