/*
 * Connects the user centre to the shell by filling a shared table of callbacks, so that its pages
 * can reach prompts, media pages, the web page, the upgrade check and the debug sender through
 * that table. The callbacks look up the shell's single instances when they are called, not when
 * they are installed. Opening the user centre installs the table first and builds the root page
 * after it, so the page finds its callbacks in place.
 */
#include "app/UI/Shell/VMUserCenterPages.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/UI/Download/VmpDownloadScreens.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterRootViewController.h"
#include "app/UI/Channel/VmpSpecialDetailListController.h"
#include "app/UI/Shell/VMAdScreenHooks.h"
#include "app/UI/Shell/VMMediaPages.h"
#include "app/UI/Shell/VMPSendingTunnerFile.h"
#include "app/UI/Shell/VMSearchLivePages.h"
#include "app/UI/Shell/UITextCurtain.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMUpGrade.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "app/Utility/UI/VmpWebPageLoader.h"

namespace pui = platform::ui;

std::shared_ptr<pui::ViewController> VMUserCenterDownloadPage() {
  return VmpMakeDownloadCollectionPage();
}

void VMInstallUserCenterHooks() {
  auto& hooks = VMUserCenterHooks::shared();
  hooks.showPrompt = [](std::int32_t type, const std::string& text) {
    // Only this type takes its wording from the caller; for the others the text is dropped and the
    // prompt uses its built-in wording.
    if (type == 10005) {
      VMVelPrompt::sharedInstance()->showPromptWithType(type, VMPromptSubInfo(text));
    } else {
      VMVelPrompt::sharedInstance()->showPromptWithType(type);
    }
  };
  hooks.hidePrompt = [](std::int32_t type) { VMVelPrompt::sharedInstance()->hidePromptWithType(type); };
  hooks.showPromptOnView = [](std::int32_t type, std::shared_ptr<pui::View> view, float offset) {
    // This overload shows for 2 s whatever the type, so even the waiting spinner (type 0) ends by
    // itself when requested here, also with offset 0.
    VMVelPrompt::sharedInstance()->showPromptWithType(type, {}, std::move(view), offset);
  };
  hooks.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
  hooks.makeMediaPage = [](const std::string& mid, const std::string& videoType,
                           const std::string& channelId,
                           const std::string& name) -> std::shared_ptr<pui::ViewController> {
    if (videoType == "lplay") return VMMakeLiveMediaPage(mid, name);
    if (videoType == "mtopic") return std::make_shared<VMMediaSpecialDetailListController>(name, mid);
    // An empty channel id means "no channel" and is passed on as nullopt. The two special cases
    // above do not use the channel at all.
    return VMOpenMediaPage(mid, videoType, channelId.empty() ? std::nullopt : std::optional<std::string>(channelId),
                           name);
  };
  hooks.makeAlbumPage = [](const std::string& mid, const std::string& name) -> std::shared_ptr<pui::ViewController> {
    return std::make_shared<VMMediaSpecialDetailListController>(name, mid);
  };
  hooks.makeLivePage = [](const std::string& mid, const std::string& name) { return VMMakeLiveMediaPage(mid, name); };
  hooks.makeDownloadPage = [] { return VMUserCenterDownloadPage(); };
  // Web items and the frequent questions: the in-app web page over the
  // application, closed when it leaves the front.
  hooks.showWebPage = [](const std::string& url) { VMShowAdvtWebPage(url, true); };
  hooks.checkUpgradeForAbout = [](std::function<void(bool)> done) {
    auto checker = VMUpGrade::sharedInstance();
    // The about page becomes the checker's one listener, as it replaces the tab bar's.
    checker->onResult = std::move(done);
    auto root = VMRootViewController::sharedInstance();
    // The listener and the view are set before the check starts, so the check runs with both in
    // place. Without a root controller the view is null.
    checker->setCheckInAboutView(root ? root->view() : nullptr);
    checker->checkUpgrade();
  };
  hooks.hideUpgradeAlert = [] {
    if (const auto& alert = VMUpGrade::sharedInstance()->upgradeVMAlertView()) alert->hideAlertAction();
  };
  hooks.attachDebugSender = [](const std::shared_ptr<pui::TextField>& description,
                               pui::Button& submit) -> std::shared_ptr<void> {
    auto sender = VMPSendingTunnerFile::create();
    sender->setSendingTextView(std::weak_ptr<pui::TextField>(description));
    sender->addButtonEvent(submit);
    // Handed back as an opaque owner, so the page can hold the sender without knowing its type.
    // The text field is passed as a weak pointer, which adds no ownership of it.
    return sender;
  };
  hooks.showTaskCurtain = [](bool show) { UITextCurtain::showOrHideTextCurtain(!show); };
  // Unlike the other hooks, a loader that is already set is kept, so opening the user centre again
  // does not replace it.
  if (!hooks.webLoader) hooks.webLoader = VmpWebPageLoader();
}

std::shared_ptr<pui::ViewController> VMMakeUserCenterPage(int type) {
  VMInstallUserCenterHooks();
  return std::make_shared<VMUserCenterRootViewController>(type);
}
