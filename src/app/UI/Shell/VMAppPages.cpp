#include "app/UI/Shell/VMAppPages.h"

#include "app/CommonService/VMChannelMainController.h"
#include "app/UI/Home/VmpHomePageViewController.h"
#include "app/UI/Player/VmpItemPlayPanel.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMUserCenterPages.h"
#include "app/UI/Shell/VMVelPrompt.h"

namespace pui = platform::ui;

namespace {

std::string text(const std::optional<std::string>& s) { return s.value_or(std::string()); }

// What a tile opens. The media page is not built yet: its placeholder is
// pushed on the page navigation with the tile's id and name, so a person
// (or a scripted session) sees that the tap arrived and can go back.
void openTile(const std::weak_ptr<VmpHomePageViewController>& weak, std::int64_t section, std::int64_t index) {
  auto page = weak.lock();
  if (!page || section < 0) return;
  const auto& blocks = page->homeAllDataArray();
  if (static_cast<std::size_t>(section) >= blocks.size() || !blocks[section]) return;
  const auto& block = *blocks[section];
  std::string caption;
  if (index < 0) {
    caption = "更多 " + text(block.block_name);
    auto channel = std::make_shared<VMPlaceholderPage>("VMChannelDetailController", caption);
    VMRootViewController::sharedInstance()->pushModlePage(channel, true);
    return;
  }
  if (!block.contents || static_cast<std::size_t>(index) >= block.contents->size()) return;
  const auto& item = (*block.contents)[static_cast<std::size_t>(index)];
  if (!item) return;
  caption = text(item->mid) + " " + text(item->name);
  auto media = std::make_shared<VMPlaceholderPage>("VMViewControllerMedia", caption);
  // The placeholder plays the item as the media page will, through the play
  // manager's entry points.
  VmpItemPlayPanel::attach(media, text(item->mid), text(item->itemTemplate));
  VMRootViewController::sharedInstance()->pushModlePage(media, true);
}

} // namespace

std::shared_ptr<pui::ViewController> VMMakeTabPage(const VMChannelListItemEntity& entity, int row) {
  const std::string code = text(entity.code);
  if (code == VMRootViewController::kUserCenterCode) return VMMakeUserCenterPage(row);
  std::uint32_t type = 0;
  if (code == VMRootViewController::kHomeCode) {
    type = 0;
  } else if (code == "personal") {
    type = 1;
  } else {
    return nullptr;
  }
  VMInstallHomePageHooks();
  auto page = std::make_shared<VmpHomePageViewController>(type);
  std::weak_ptr<VmpHomePageViewController> weak = page;
  page->onItemTapped = [weak](std::int64_t section, std::int64_t index) { openTile(weak, section, index); };
  return page;
}

std::vector<VMChannelListItemEntity> VMChannelListForTabs() {
  std::vector<VMChannelListItemEntity> out;
  for (const auto& item : VMChannelMainController::shareInstance()->getChannelListDataArray()) {
    if (item) out.push_back(*item);
  }
  return out;
}

void VMInstallHomePageHooks() {
  auto& hooks = VmpHomePageViewController::hooks();
  hooks.showPrompt = [](std::int32_t type) { VMVelPrompt::sharedInstance()->showPromptWithType(type); };
  hooks.hidePrompt = [](std::int32_t type) { VMVelPrompt::sharedInstance()->hidePromptWithType(type); };
}
