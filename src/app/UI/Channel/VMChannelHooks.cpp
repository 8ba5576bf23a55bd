/*
 * Builds the process's one table of hooks with its default entries. Entries that need data or
 * logging forward to the application's singletons, looked up at each call, while prompts and
 * navigation do nothing until replaced. shared() returns a mutable reference, so a replaced hook
 * is what every later caller gets.
 */
#include "app/UI/Channel/VMChannelHooks.h"

#include "app/CommonService/VMChannelMainController.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VMUBLogManager.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/Utility/UI/VmpWebPageLoader.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpAppAuditService.h"

VMChannelHooks& VMChannelHooks::shared() {
  // The lambda runs once, on the first call; later calls return the same table with whatever has
  // been installed since.
  static VMChannelHooks h = [] {
    VMChannelHooks d;
    d.request = [](std::uint64_t key, pf::Dictionary query, pf::Dictionary other, Completion done) {
      VmpNetworkInterface::sharedInstance()->asynRequestData(key, std::move(query), std::move(other),
                                                             std::move(done));
    };
    // A do-nothing function rather than an empty one: calling an empty std::function would throw,
    // so callers need no check.
    d.showPrompt = [](std::int32_t, const std::shared_ptr<platform::ui::View>&) {};
    d.hidePrompt = [](std::int32_t) {};
    d.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
    d.udid = [] { return VMUtility_UDID::udid(); };
    d.musicListUrl = [] {
      const pf::Value info = VmpAppAuditService::sharedInstance()->appAuditmusicInfo();
      // Anything but a dictionary gives an empty address.
      return info.if_dictionary() ? info["data"].to_string() : std::string();
    };
    d.curTemplateType = [] { return VMChannelMainController::shareInstance()->curTemplateType(); };
    d.behaviourLog = [](const std::string& line) { VMUBLogManager::sharedInstance()->addAUBLog(line); };
    d.pagesAboveTabs = [] { return std::size_t(0); };
    d.webLoader = VmpWebPageLoader();
    d.openMediaPage = [](const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&) {};
    d.openLivePage = [](const std::string&, const std::string&, const std::string&) {};
    d.openWebPage = [](const std::string&) {};
    d.openMusicPlayer = [](const std::vector<std::shared_ptr<VmpMusicItemEntity>>&, std::int64_t) {};
    // False tells the caller that nothing was opened.
    d.openAdPlayer = [](const std::string&, const std::string&) { return false; };
    d.showInSafari = [](const std::string&) { return false; };
    return d;
  }();
  return h;
}
