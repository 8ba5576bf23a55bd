#pragma once
// The application's real tab pages, joined at start-up: the home page for
// the first tab and the personal channel, placeholders (drawn as not built
// yet, named after their class) for the screens other work builds. Also
// installs what the home page needs of the shell (toasts) and what a tile
// tap opens (the media page, a placeholder until it exists). Main thread.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

// The page of a tab; null leaves the root controller's own placeholder.
std::shared_ptr<platform::ui::ViewController> VMMakeTabPage(const VMChannelListItemEntity& entity, int row);

// The channel hub's list, as the tab bar takes it.
std::vector<VMChannelListItemEntity> VMChannelListForTabs();

// Installs the home page's shell hooks (idempotent).
void VMInstallHomePageHooks();

// Joins the navigation bar of the home and channel pages to the shell: its
// favourites and downloads buttons open the user centre on their rows, its
// left item names the tab chosen last, its downloads badge counts the
// unfinished downloads. Chains onto the buttons other screens handle
// (history, search); installed once, at start-up.
void VMInstallHomeNavigationBarHooks();

// What a store link ("为Velmorin视频打分", the rating reminder) shows here,
// where the device has no store application: an alert saying so, in place
// of a tap that seems to do nothing. Installed once, at start-up.
void VMInstallStoreUnavailablePrompt();
inline constexpr const char* kVMStoreUnavailableTitle = "无法打开应用商店";
inline constexpr const char* kVMStoreUnavailableMessage = "此设备上没有应用商店，无法在这里为Velmorin视频打分。";
