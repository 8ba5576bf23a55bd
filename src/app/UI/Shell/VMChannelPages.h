#pragma once
// The channel pages joined to the shell: the page of a channel tab (by the
// channel's template: the channel factory's page, an empty page for a
// template without one, the live channel's placeholder until it is built),
// and what the channel and home pages open through the page navigation
// (the live and music-player pages; media and in-app web pages: placeholders
// until those pages exist, opened with the arguments the real pages take).
// Main thread.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "platform/ui/ViewController.h"

#include <memory>

// The page of a channel tab that is not the home page, the personal channel
// or the user centre; null leaves the root controller's placeholder.
std::shared_ptr<platform::ui::ViewController> VMMakeChannelPage(const VMChannelListItemEntity& entity);

// Installs the channel pages' shell hooks (idempotent).
void VMInstallChannelHooks();
