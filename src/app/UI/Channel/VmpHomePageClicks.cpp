#include "app/UI/Channel/VmpHomePageClicks.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VmpSpecialDetailListController.h"
#include "app/UI/Widgets/VMPageNavigation.h"

namespace {

std::string home_page_clicks_text(const std::optional<std::string>& s) {
  return s.value_or(std::string());
}

void push(const std::shared_ptr<platform::ui::ViewController>& page) {
  if (auto& p = VMPageNavigation::shared().pushModlePage) p(page, true);
}

// An ad of the banner: without network the no-network toast; without its
// report manager nothing opens. Either way tile touches work again. A player
// or in-app web ad is reported as clicked, a browser ad only when the
// browser took the link; an ad of any other open type opens nothing and is
// not reported.
void openAd(VmpHomePageViewController& page, std::int64_t n) {
  auto& hooks = VMChannelHooks::shared();
  if (!hooks.isNetAvailable()) {
    hooks.showPrompt(2, nullptr);
    page.setSelectedId(nullptr);
    return;
  }
  const auto& managers = page.advtReportManagers();
  auto it = managers.find(std::to_string(n + 1));
  if (it == managers.end()) {
    page.setSelectedId(nullptr);
    return;
  }
  const VmpHomeFocusAd& ad = it->second;
  bool opened = false;
  bool reported = false;
  switch (ad.openType) {
  case 2: // the player; reported whatever it answers
    opened = hooks.openAdPlayer(ad.click_link, ad.title);
    reported = true;
    break;
  case 4: { // the in-app web page (none for an empty link); reported either way
    const std::string full = VmpHomePageClicks::webPageUrl(ad.click_link);
    if (!full.empty()) hooks.openWebPage(full);
    opened = reported = true;
    break;
  }
  case 3: // the system browser
    opened = reported = hooks.showInSafari(ad.click_link);
    break;
  default:
    break;
  }
  // A tile ad that opened nothing would hold every later tile touch off
  // until the page is shown again (the home page dead to touches).
  if (!opened) page.setSelectedId(nullptr);
  if (reported && ad.clickReport) ad.clickReport();
}

} // namespace

void VmpHomePageClicks::attach(const std::shared_ptr<VmpHomePageViewController>& page) {
  std::weak_ptr<VmpHomePageViewController> weak = page;
  page->onItemTapped = [weak](std::int64_t section, std::int64_t index) {
    auto p = weak.lock();
    if (!p) return;
    if (index < 0) {
      clickPageViewItemHeader(*p, section);
    } else {
      clickPageViewItem(*p, section, index);
    }
  };
  page->onBannerTapped = [weak](std::int64_t position) {
    if (auto p = weak.lock()) didselectIndex(*p, position);
  };
  page->onBannerAdShown = [weak](std::int64_t index) {
    if (auto p = weak.lock()) reportAdInfo(*p, index);
  };
}

std::string VmpHomePageClicks::webPageUrl(const std::string& url) {
  if (url.empty()) return {};
  // Appended to the address as it stands, also after a query of its own.
  return url + "?vmcli=iphone&vmver=" + kAppVersion;
}

bool VmpHomePageClicks::openTemplate(const std::string& templ, const std::string& mid, const std::string& name,
                                     const std::string& url, const std::string& channelId, bool fromBanner) {
  auto& hooks = VMChannelHooks::shared();
  if (templ != "web" && mid.empty()) return false;
  if (templ == "mtopic") {
    push(std::make_shared<VMMediaSpecialDetailListController>(name, mid));
  } else if (templ == "vplay" || templ == "vtopic" || templ == "mplay") {
    hooks.openMediaPage(mid, templ, fromBanner ? std::string() : channelId, name, "", "");
  } else if (templ == "lplay") {
    hooks.openLivePage(mid, name, fromBanner ? std::string() : channelId);
  } else if (templ == "web") {
    const std::string full = webPageUrl(url);
    if (full.empty()) return false;
    hooks.openWebPage(full);
  } else {
    return false;
  }
  return true;
}

void VmpHomePageClicks::clickPageViewItem(VmpHomePageViewController& page, std::int64_t section, std::int64_t index) {
  // Held off until the page is shown again (its did-appear clears it).
  if (page.selectedId()) return;
  const auto& blocks = page.homeAllDataArray();
  if (section < 0 || std::size_t(section) >= blocks.size() || !blocks[std::size_t(section)]) return;
  const auto& block = blocks[std::size_t(section)];
  page.setSelectedId(block);
  if (!block->contents || index < 0 || std::size_t(index) >= block->contents->size()) {
    page.setSelectedId(nullptr);
    return;
  }
  const auto& tile = (*block->contents)[std::size_t(index)];
  if (!tile) {
    page.setSelectedId(nullptr);
    return;
  }
  if (tile->isAd) {
    openAd(page, index + 1);
    return;
  }
  const std::string channelId =
      block->channel ? home_page_clicks_text(block->channel->channelId) : "";
  if (!openTemplate(home_page_clicks_text(tile->itemTemplate), home_page_clicks_text(tile->mid),
                    home_page_clicks_text(tile->name), home_page_clicks_text(tile->url), channelId,
                    false)) {
    // Nothing opened (no id, an empty web address, a template without a
    // page): a touch still held would keep every later tile touch off until
    // the page is shown again, and nothing on screen would show it again.
    page.setSelectedId(nullptr);
  }
  VMChannelHooks::shared().behaviourLog("首页->" + home_page_clicks_text(block->block_name) + "->" +
                                        home_page_clicks_text(tile->mid) + "|" +
                                        home_page_clicks_text(tile->name));
}

void VmpHomePageClicks::clickPageViewItemHeader(VmpHomePageViewController& page, std::int64_t section) {
  const auto& blocks = page.homeAllDataArray();
  if (section < 0 || std::size_t(section) >= blocks.size() || !blocks[std::size_t(section)]) return;
  const auto& block = blocks[std::size_t(section)];
  if (block->channel) {
    auto entity = std::make_shared<VMChannelListItemEntity>();
    entity->code = block->channel->code;
    entity->channelId = block->channel->channelId;
    entity->name = block->channel->name;
    entity->url = block->channel->url;
    entity->templateType = block->channel->channelTemplate;
    if (auto& change = VMPageNavigation::shared().changeTabbarWithEntity) change(entity);
  }
  VMChannelHooks::shared().behaviourLog(home_page_clicks_text(block->block_name) + "->更多");
}

void VmpHomePageClicks::didselectIndex(VmpHomePageViewController& page, std::int64_t position) {
  const auto& focus = page.focusArray();
  if (focus.empty() || position < 1 || std::size_t(position) > focus.size()) return;
  const auto& item = focus[std::size_t(position - 1)];
  if (!item) return;
  if (item->isAd) {
    openAd(page, position - 1);
    return;
  }
  VMChannelHooks::shared().behaviourLog("首页->焦点图->" + std::to_string(position));
  if (!openTemplate(home_page_clicks_text(item->focusTemplate), home_page_clicks_text(item->mid),
                    home_page_clicks_text(item->name), home_page_clicks_text(item->url), "",
                    true)) {
    page.setSelectedId(nullptr);
  }
}

void VmpHomePageClicks::reportAdInfo(VmpHomePageViewController& page, std::int64_t index) {
  const auto& managers = page.advtReportManagers();
  const auto it = managers.find(std::to_string(index + 1));
  if (it != managers.end() && it->second.viewReport) it->second.viewReport();
}
