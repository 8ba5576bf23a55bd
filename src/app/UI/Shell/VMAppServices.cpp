#include "app/UI/Shell/VMAppServices.h"

#include <memory>

#include "app/CommonService/Advt/VmpAdvtModule.h"
#include "app/CommonService/Database/VmpCollectManager.h"
#include "app/CommonService/Database/VmpDBManager.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/CommonService/Database/VmpDBServiceLive.h"
#include "app/CommonService/Push/VmpPushServicePad.h"
#include "app/CommonService/VMCrashManager.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VMUBLogManager.h"
#include "app/CommonService/VmpBootAndExitSQLogManager.h"
#include "app/CommonService/VmpMarkSQLog.h"
#include "app/CommonService/VmpNetWorkServiceCache.h"
#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/CommonService/VmpPlatformCrashReporter.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/CommonService/VmpReportInterfaceProvider.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskManager.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "app/Utility/VmpMarkVelmorinReminder.h"
#include "app/Utility/VmpPreferenceManager.h"
#include "app/CommonService/VMChannelMainController.h"
#include "app/CommonService/VmpWebApiRoad.h"
#include "app/UI/Player/VmpItemPlayPanel.h"
#include "app/UI/Shell/VMAdScreenHooks.h"
#include "app/Utility/UI/VmpCommonAlertPresenter.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Media/VmpUIRelativeInPlayer.h"
#include "app/UI/Shell/VMMediaPages.h"
#include "app/UI/Player/VmpPlayHistoryManager.h"
#include "app/UI/Player/VmpPlayerAds.h"
#include "app/UI/Shell/VMAppDelegate.h"
#include "app/UI/Shell/VMAppPages.h"
#include "app/UI/Shell/VMBgActiveService.h"
#include "app/UI/Shell/VMUpGrade.h"
#include "platform/AppHome.h"
#include "foundation/VmSettings.h"
#include "platform/adsdk/AdNetwork.h"
#include "platform/ui/HttpImageFetcher.h"
#include "platform/ui/ImageDownloader.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMMediaTabPages.h"
#include "app/UI/Shell/VMSearchLivePages.h"
#include "app/UI/Shell/VMWatchHistoryPopup.h"
#include "platform/ui/ViewController.h"
#include "platform/Application.h"
#include "platform/PlatformLog.h"

namespace pf = platform::foundation;

namespace {

// What start-up creates and keeps for the process lifetime.
struct Kept {
  std::shared_ptr<VmpBootAndExitSQLogManager> boot = std::make_shared<VmpBootAndExitSQLogManager>();
  std::shared_ptr<VmpPreferenceManager> preferences;
  std::shared_ptr<VmpMarkVelmorinService> reminder;
  std::unique_ptr<platform::ui::HttpImageFetcher> images;
};

// Pictures of addresses are fetched over HTTP and kept in memory and under
// Library/Caches, so a second start draws them without the network.
void installImageFetcher(Kept& kept) {
  if (kept.images) return;
  platform::ui::HttpImageFetcher::Options options;
  options.connect_to = VmpHttpRequestPerformer::connectTo();
  kept.images = std::make_unique<platform::ui::HttpImageFetcher>(std::move(options));
  auto& downloader = platform::ui::ImageDownloader::shared();
  downloader.setDiskCacheFolder(pf::AppHome::caches() + "/images");
  downloader.setFetcher(kept.images->fetcher());
  // The outside ad networks' SDKs ask their servers through the same client.
  platform::adsdk::AdNetwork::configure("http://" + VM::setting_string("ad_sdk_host"), kept.images->fetcher());
}

} // namespace

VMAppServices VMAppServices::standard() {
  auto kept = std::make_shared<Kept>();
  VMAppServices s;
  s.startApp = [] { VmpMarkSQLog::startApp(); };
  s.setAppInfoProvider = [] { VMUtility_SystemInfo::setAppInfoProvider(1); };
  // The web-API road and the picture fetcher are in place before the first
  // request (the review status, just after).
  s.buildRequestMap = [kept] {
    VmpNetworkRequestMap::sharedInstance();
    VmpWebApiRoad::install();
    installImageFetcher(*kept);
    VMInstallSearchLiveServices(); // toasts, media pages and links of search, live, music and scan
    VMInstallWatchHistoryPopup();  // the navigation bar's history button
    VMInstallHomeNavigationBarHooks(); // its favourites and downloads buttons, tab name and badge
    VMInstallStoreUnavailablePrompt(); // store links: there is no store here
    VMInstallAdScreenHooks();      // what the launch and icon ads open
    VMInstallMediaTabHooks();      // the comments tab's login page
    // The full-screen player's related dialog, also for a local play that
    // starts before any media page was opened (it had none then).
    VmpInstallRelatedPanelInPlayer();
    VmpCommonAlertPresenter::install(); // common alerts drawn over the top page
  };
  s.refreshAuditStatus = [] { VmpAppAuditService::sharedInstance()->refreshAuditStatusIfNeed(); };
  s.loadCacheConfig = [] { VmpNetWorkServiceCache::sharedInstance()->loadCacheConfig(); };
  s.getUBLogUploadConfig = [] { VMUBLogManager::sharedInstance()->getUploadConfig(); };
  s.auditIsOpened = [] { return VmpAppAuditService::sharedInstance()->auditIsOpened(); };
  s.excludeDocumentsFromBackup = [] { VMLocalFilePathManager::setDocumentBackUpAttribute(std::nullopt); };
  s.launchBootBegin = [kept](const pf::Dictionary& options) { kept->boot->launchBootBegin(options); };
  s.clearPush = [] { VmpPushServicePad::sharedInstance()->clearPush(); };
  s.registerForRemoteNotification = [] { VmpPushServicePad::sharedInstance()->registerForRemoteNotification(); };
  s.sendDeviceToken = [](const std::string& token) { VmpPushServicePad::sharedInstance()->sendDeviceToken(token); };
  s.didFailToRegister = [] { VmpPushServicePad::sharedInstance()->didFailToRegister(); };
  s.installPushPages = [](VmpPushPages pages) { VmpPushServicePad::sharedInstance()->setPages(std::move(pages)); };
  s.handlePushMessage = [](const pf::Dictionary& payload) {
    VmpPushServicePad::sharedInstance()->HandleNotificationWhenActive(payload);
  };
  s.remoteBootBegin = [kept](const pf::Dictionary& info) { kept->boot->reciveNotificationRemoteBootBegin(info); };
  s.remoteBootEnd = [kept] { kept->boot->reciveNotificationRemoteBootEnd(); };
  s.localBootBegin = [kept] { kept->boot->reciveNotificationLocalBegin(); };
  s.localBootEnd = [kept] { kept->boot->reciveNotificationLocalEnd(); };
  s.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
  s.makeLivePage = [](const std::string& liveId, const std::string& liveName) -> VMAppServices::PagePtr {
    return VMMakeLiveMediaPage(liveId, liveName);
  };
  s.quitLivePage = [](const VMAppServices::PagePtr& page) { VMQuitLiveMediaPage(page); };
  s.makeMediaPage = [](const std::string& mid, const std::string& videoType) -> VMAppServices::PagePtr {
    return VMOpenMediaPage(mid, videoType, std::nullopt, "");
  };
  s.setMediaMessageId = [](const std::string& id) { VmpMediaPageSharedData::sharedInstance()->setMessageId(id); };
  s.clearMediaPage = [] { VmpMediaPageSharedData::sharedInstance()->clear(); };
  // A web push message opens the in-app web page, which closes when the
  // application leaves the front.
  s.showWebPage = [](const std::string& url) { VMShowAdvtWebPage(url, true); };
  s.startBackgroundService = [] { VMBgActiveServiceStart(); };
  s.openDatabase = [] { VmpDBManager::sharedInstance(); };
  s.loadAllCollects = [] { VmpCollectManager::sharedInstance()->loadAllCollects(); };
  s.loadAllHistorys = [] { VmpPlayHistoryManager::sharedInstance()->loadAllHistorys(); };
  s.loadAllLiveOrders = [] { VmpDBServiceLive::shareInstance()->loadAllLiveOrders(); };
  // The download manager reads the stored tasks, starts the kernel, sends it
  // the maximum of simultaneous downloads and resumes what was running or
  // waiting when the application last stopped.
  s.loadAllTask = [] { VmpDownloadTaskManager::sharedInstance()->loadAllTask(); };
  s.setUpAdvtModule = [] {
    ::setUpAdvtModule();
    VmpInstallPlayerAds();
  };
  s.setReportProvider = [] {
    VmpReportInterface::sharedInstance()->setReportProvider(std::make_shared<VmpReportInterfaceProvider>());
  };
  s.beginNetworkMonitor = [] { VMNetworkMonitor::sharedInstance()->beginMonitor(); };
  s.requestUserLocate = [] { VmpClientConfigManager::sharedInstance()->requestUserLocate(); };
  s.startChannelList = [] { VMChannelMainController::shareInstance(); };
  s.checkUpgrade = [] { VMUpGrade::sharedInstance()->checkUpgrade(); };
  s.makeTabPage = [](const VMChannelListItemEntity& entity, int row) {
    if (entity.code == std::optional<std::string>("__search__")) return VMMakeSearchPage(); // the search button
    return VMMakeTabPage(entity, row);
  };
  s.channelList = [] { return VMChannelListForTabs(); };
  s.createMarkReminder = [kept] {
    kept->preferences = std::make_shared<VmpPreferenceManager>();
    // The reminder is held back while a media page is on top.
    kept->reminder = VmpMarkVelmorinService::initWithPreferenceManager(
        kept->preferences, VmpMarkVelmorinReminder::kAppStoreIdentifier, [] {
          auto delegate = VMAppDelegate::defaultAppDelegate();
          return delegate && delegate->isInMediaPage() != nullptr;
        });
  };
  s.initCrashHandler = [] {
    // Without a component, a pending report was never read, and with
    // "needSysCrash.html" present a fatal signal left no record at all.
    VMCrashManager::sharedInstance()->setCrashReporterComponent(
        std::make_shared<VmpPlatformCrashReporter>());
    VMCrashManager::sharedInstance()->initlizeCrashHandler();
  };
  s.reportCrashLog = [] { VMCrashManager::sharedInstance()->reportCrashLog(); };
  s.launchBootEnd = [kept] { kept->boot->launchBootEnd(); };
  s.uploadUBLog = [] { VMUBLogManager::sharedInstance()->reportUBLog(); };

  s.downloadTaskCount = [] { return static_cast<std::int64_t>(VmpTaskManager::getAllTasks().size()); };
  s.enterBackgroundReport = [kept](std::int64_t tasks) {
    kept->boot->enterBackground(static_cast<std::uint64_t>(tasks));
  };
  s.advtDidEnterBackground = [] { advtAppDidEnterBackground(); };
  s.isInPlayerUI = [] { return VmpPlayManager::sharedInstance()->isInPlayerUI(); };
  s.markReminderOnLaunched = [kept] {
    if (kept->reminder) kept->reminder->onLaunched();
  };
  s.enterForegroundBootBegin = [kept] { kept->boot->enterForgroudBootBegin(); };
  s.advtWillEnterForeground = [] { advtAppWillEnterForeground(); };
  s.enterForegroundBootEnd = [kept] { kept->boot->enterForgroudBootEnd(); };
  s.appTerminated = [] {
    // The history is written only when a play stops, so a play still on
    // screen at the end would lose its episode and position (a restart
    // resumed the episode before): save them and let the database queue
    // write them before the process ends.
    VmpPlayManager::sharedInstance()->savePlayPosition();
    VmpDBManager::sharedInstance()->waitUntilIdle();
    VMCrashManager::sharedInstance()->appTerminated();
  };
  s.advtWillTerminate = [] { advtAppWillTerminate(); };
  return s;
}
