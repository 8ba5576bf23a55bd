/*
 * Turns a channel list entry into the page for its tab and connects the channel, home and widget
 * code to the shell's prompts and navigation. VMMakeChannelPage installs the hooks, settles a few
 * codes itself, then asks the channel factory and falls back to an empty page. The hooks sit in
 * shared objects as closures that look up the root controller when they run, so they hold no page
 * or controller. Pages opened through the media, live and music hooks all pass through push, which
 * puts them on the root navigation with animation.
 */
#include "app/UI/Shell/VMChannelPages.h"

#include "app/UI/AdvtScreens/VmpAdScreenHooks.h"
#include "app/UI/Channel/VMChannelBaseDetailController.h"
#include "app/UI/Channel/VMChannelDetailFactory.h"
#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VMChannelWebDetailController.h"
#include "app/UI/LiveTV/VMChannelLiveController.h"
#include "app/UI/Music/VMMusicPlayControl.h"
#include "app/UI/Music/VMMusicPlayerViewController.h"
#include "app/UI/Player/VmpItemPlayPanel.h"
#include "app/UI/Shell/VMAdScreenHooks.h"
#include "app/UI/Shell/VMAppDelegate.h"
#include "app/UI/Shell/VMMediaPages.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMSearchLivePages.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "app/UI/Widgets/VMPageNavigation.h"
#include "platform/ui/NavigationController.h"

namespace {

// A missing entity field reads as an empty string, so the comparisons below simply fail to match.
std::string channel_pages_text(const std::optional<std::string>& s) {
  return s.value_or(std::string());
}

void push(const std::shared_ptr<platform::ui::ViewController>& page) {
  VMRootViewController::sharedInstance()->pushModlePage(page, true);
}

} // namespace

std::shared_ptr<platform::ui::ViewController>
VMMakeChannelPage(const VMChannelListItemEntity& entity) {
  // Comes first so that the factory already holds its live page maker when it is asked for a page
  // below.
  VMInstallChannelHooks();
  const std::string templ = channel_pages_text(entity.templateType);
  const std::string code = channel_pages_text(entity.code);
  // Tested before the template: an entry with code "more" and template "web" still gives null.
  if (code == VMRootViewController::kUserCenterCode || code == "more") return nullptr;
  // Either match is enough, so code "agc" gives a web page whatever its template says. The web
  // page takes just the name and url; the channel id is not passed on.
  if (templ == "web" || code == "agc")
    return std::make_shared<VMChannelWebDetailController>(channel_pages_text(entity.name),
                                                          channel_pages_text(entity.url));
  if (auto page = VMChannelDetailFactory::showChannelDetailsView(
          templ, channel_pages_text(entity.code), channel_pages_text(entity.channelId),
          channel_pages_text(entity.name))) {
    return page;
  }
  // A template without a page class gets an empty page, not a navigation around nothing.
  return std::make_shared<VMChannelEmptyPage>(channel_pages_text(entity.name));
}

// Runs again for each channel page made. The factory's maker and the channel hooks are then
// overwritten with equal closures, while the two navigation entries are filled only when empty, so
// an opener set earlier by other code stays in place.
void VMInstallChannelHooks() {
  VMChannelDetailFactory::sharedInstance()->setLiveChannelPageMaker(
      [](const std::string& templateType, const std::string& code, const std::string& channelId,
         const std::string& title) -> std::shared_ptr<platform::ui::ViewController> {
        // An empty channel id is handed over as "no id", not as an id of no characters.
        return std::make_shared<VMChannelLiveController>(
            templateType, code,
            channelId.empty() ? std::nullopt : std::optional<std::string>(channelId), title);
      });
  // The page navigation as the widgets reach it (pages pushed by pages).
  auto& nav = VMPageNavigation::shared();
  if (!nav.pushModlePage)
    nav.pushModlePage = [](const auto& page, bool animated) {
      VMRootViewController::sharedInstance()->pushModlePage(page, animated);
    };
  if (!nav.changeTabbarWithEntity)
    nav.changeTabbarWithEntity = [](const auto& entity) {
      // A null entity is dropped here, because the root controller's method takes a reference.
      if (entity) VMRootViewController::sharedInstance()->changeTabbarWithEntity(*entity);
    };
  auto& h = VMChannelHooks::shared();
  // The superview decides where the prompt goes: with one, the prompt is tied to that view and
  // gets an empty second argument; without one, the prompt object picks its own place.
  h.showPrompt = [](std::int32_t type, const std::shared_ptr<platform::ui::View>& superView) {
    if (superView) {
      VMVelPrompt::sharedInstance()->showPromptWithType(type, {}, superView);
    } else {
      VMVelPrompt::sharedInstance()->showPromptWithType(type);
    }
  };
  h.hidePrompt = [](std::int32_t type) { VMVelPrompt::sharedInstance()->hidePromptWithType(type); };
  // Counts the pages over the bottom one: a stack of three gives 2, a stack of one gives 0. The
  // empty test matters because the size is unsigned, and 0 - 1 would wrap to a huge number.
  h.pagesAboveTabs = [] {
    auto nav = VMRootViewController::sharedInstance()->navigation_controller();
    return nav && !nav->view_controllers().empty() ? nav->view_controllers().size() - 1
                                                   : std::size_t(0);
  };
  h.openMediaPage = [](const std::string& mid, const std::string& type,
                       const std::string& channelId, const std::string& name,
                       const std::string& releaseDate, const std::string& vv) {
    // Optional texts arrive as plain strings, with empty meaning absent. The name is passed as it
    // is, even when empty.
    const auto opt = [](const std::string& s) {
      return s.empty() ? std::nullopt : std::optional<std::string>(s);
    };
    // The result is null for a type the media page does not take; nothing is pushed then.
    if (auto media = VMOpenMediaPage(mid, type, opt(channelId), name, opt(releaseDate), opt(vv)))
      push(media);
  };
  h.openLivePage = [](const std::string& liveId, const std::string& name, const std::string& channelId) {
    push(VMMakeLiveMediaPage(liveId, name,
                             channelId.empty() ? std::nullopt : std::optional<std::string>(channelId)));
  };
  // Web pages opened from the catalogue stay when the application goes to
  // the background.
  h.openWebPage = [](const std::string& url) { VMShowAdvtWebPage(url, false); };
  h.openMusicPlayer = [](const std::vector<std::shared_ptr<VmpMusicItemEntity>>& list,
                         std::int64_t index) {
    auto player = std::make_shared<VMMusicPlayerViewController>();
    player->setCurrentIndex(index);
    player->initMusicList(list);
    push(player);
  };
  // The home banner's ads open as the ad screens' ads do.
  h.openAdPlayer = [](const std::string& link, const std::string& title) {
    // The music stops before the opener is looked up, so it stops even when no player opens and
    // the result is false.
    if (auto music = VMMusicPlayControl::defaultService()) music->Stop();
    // An opener that was never set gives false, the same answer as one that declines, so the
    // caller sees one kind of failure.
    const auto& open = VmpAdScreenHooks::shared().openPlayer;
    return open && open(link, title);
  };
  h.showInSafari = [](const std::string& link) {
    const auto& open = VmpAdScreenHooks::shared().showInSafari;
    return open && open(link);
  };
}
