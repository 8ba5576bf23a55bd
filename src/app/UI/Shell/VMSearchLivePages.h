#pragma once
// Joins the screens of search, live TV, music and scan to the shell: the
// toasts and the media page they ask for, and the pages the shell opens of
// theirs (the search screen of the search button, the live programme page of
// a live reminder or push). Main thread.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

// Installs the shell's services for those screens (idempotent); the
// application's start-up calls it before the first page is made.
void VMInstallSearchLiveServices();

std::shared_ptr<platform::ui::ViewController> VMMakeSearchPage();
// A live page opened from a channel's tile names that channel.
std::shared_ptr<platform::ui::ViewController> VMMakeLiveMediaPage(
    const std::string& liveId, const std::string& liveName,
    const std::optional<std::string>& channelId = std::nullopt);
// The page quits its play and tells the bookings list (a live page only).
void VMQuitLiveMediaPage(const std::shared_ptr<platform::ui::ViewController>& page);
