#pragma once
// The media page joined to the shell: its hooks (toasts, network state,
// root navigation, the push message id, the music player's stop, the
// favourites store) and the one way every opener makes a media page. Main
// thread.

#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

// Installs the media page's hooks and the player's media-page opener
// (idempotent).
void VMInstallMediaPageHooks();

// Primes the shared page model and makes the page of `mid` for its template
// word (the caller pushes it); nullptr for words the media page does not
// take. A 1-based `episodeNumber` is the episode the first play starts with.
std::shared_ptr<platform::ui::ViewController>
VMOpenMediaPage(const std::string& mid, const std::string& videoType, const std::optional<std::string>& channelId,
                const std::string& name, const std::optional<std::string>& releaseDate = std::nullopt,
                const std::optional<std::string>& vv = std::nullopt,
                const std::optional<std::string>& episodeNumber = std::nullopt);
