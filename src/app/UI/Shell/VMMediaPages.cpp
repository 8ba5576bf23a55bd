/*
 * Supplies the media page with its prompts, network state, navigation and music stop, and makes
 * media pages for their openers. VMOpenMediaPage installs the hooks before it builds a page, so
 * callers need no separate set-up. The player's own opener leads back into VMOpenMediaPage and
 * then pushes the result, while other callers push the page themselves.
 */
#include "app/UI/Shell/VMMediaPages.h"

#include "app/CommonService/Database/VMCollectItemDataBaseEntity.h"
#include "app/CommonService/Database/VmpCollectManager.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Media/VMViewControllerMedia.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Music/VMMusicPlayControl.h"
#include "app/UI/Player/VmpPlayerUIControllerPad.h"
#include "app/UI/Shell/VMAppDelegate.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMVelPrompt.h"

namespace pui = platform::ui;

void VMInstallMediaPageHooks() {
  // The static's initializer runs once per process, so later calls cost little and do not
  // overwrite a hook that was replaced in the meantime.
  static const bool s_installed = [] {
    auto& h = VMMediaPageHooks::shared();
    h.showPrompt = [](std::int32_t type, const std::shared_ptr<pui::View>& superView) {
      if (superView)
        VMVelPrompt::sharedInstance()->showPromptWithType(type, {}, superView);
      else
        VMVelPrompt::sharedInstance()->showPromptWithType(type);
    };
    h.showWaitingPromptWithOffset = [](const std::shared_ptr<pui::View>& superView, float offset) {
      // Without a superview nothing is shown, unlike showPrompt above, which falls back to a
      // prompt without a view.
      if (superView)
        VMVelPrompt::sharedInstance()->showPromptWithType(0, VMVelPrompt::kWaitingTime, {},
                                                          superView, offset);
    };
    h.hidePrompt = [](std::int32_t type) { VMVelPrompt::sharedInstance()->hidePromptWithType(type); };
    h.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
    // Looked up on each call, so a navigation controller replaced later is still found.
    h.navigation = [] { return VMRootViewController::sharedInstance()->navigation_controller(); };
    h.resetMessageId = [] {
      // The application delegate may be absent; the message id is then left alone.
      if (auto app = VMAppDelegate::defaultAppDelegate()) app->setMsgid("");
    };
    h.stopMusic = [] { VMMusicPlayControl::defaultService()->Stop(); };
    // This closure must only be stored here, not called: it reaches VMInstallMediaPageHooks again,
    // and entering a static's initializer while it is still running is undefined.
    VmpPlayerUIControllerPad::mediaPageOpener() = [](const std::string& mid, const std::string& type,
                                                     const std::string& channel) {
      auto page = VMOpenMediaPage(mid, type, channel.empty() ? std::nullopt : std::optional<std::string>(channel), "");
      if (page) VMRootViewController::sharedInstance()->pushModlePage(page, true);
    };
    return true;
  }();
  (void)s_installed;
}

std::shared_ptr<pui::ViewController> VMOpenMediaPage(const std::string& mid, const std::string& videoType,
                                                     const std::optional<std::string>& channelId,
                                                     const std::string& name,
                                                     const std::optional<std::string>& releaseDate,
                                                     const std::optional<std::string>& vv,
                                                     const std::optional<std::string>& episodeNumber) {
  // Precedes the page so that the hooks are there for whatever the page does while it is being
  // made.
  VMInstallMediaPageHooks();
  auto page = VMMakeMediaPage(mid, videoType, channelId, name, releaseDate, vv);
  // Follows VMMakeMediaPage because the shared model is primed for the new page first. When the
  // type is refused, page is null and the shared episode stays as it was.
  if (page && episodeNumber) VmpMediaPageSharedData::sharedInstance()->setEpisodeIndexWithString(episodeNumber);
  return page;
}
