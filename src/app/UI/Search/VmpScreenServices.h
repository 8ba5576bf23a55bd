#pragma once
// What the screens of search, live TV, music and scan need of the rest of
// the application, as one table of callables. The defaults reach the real
// services that sit below these screens (the web API, the network monitor,
// the page navigation); the shell installs the rest at start-up (toasts, the
// media page), since these screens sit below it. Tests replace any member.
// Main thread.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "platform/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct VmpScreenServices {
  using Completion = std::function<void(const VMDisToUIDelegateEntity&)>;
  using PagePtr = std::shared_ptr<platform::ui::ViewController>;

  // A web-API request by key; `done` runs on the main queue (default: the
  // shared network interface, its answer carried to the main queue).
  std::function<void(std::uint64_t key, std::optional<platform::foundation::Dictionary> query,
                     std::optional<platform::foundation::Dictionary> other, Completion done)>
      request;
  // Toasts by type (0 the waiting spinner, 2 no network, 3 no data, 10005 a
  // text of the caller's); `on` is the view to show it on (null: the window).
  std::function<void(std::int32_t type, const std::string& text,
                     std::shared_ptr<platform::ui::View> on)>
      showPrompt;
  std::function<void(std::int32_t type)> hidePrompt;
  // A toast on the window moved by `offset` from its usual place (default:
  // showPrompt, unmoved).
  std::function<void(std::int32_t type, platform::ui::Point offset)> showPromptWithOffset;
  // A toast on `on` moved `offset` points down from its centre (negative:
  // up); it stays 2 seconds, a waiting one included (default: showPrompt
  // on `on`, unmoved).
  std::function<void(std::int32_t type, std::shared_ptr<platform::ui::View> on, float offset)>
      showPromptOnView;
  // The waiting spinner on `on` for `seconds`, moved by `offset` points from
  // its usual place (default: showPrompt of type 0 on `on`, unmoved).
  std::function<void(std::shared_ptr<platform::ui::View> on, double seconds, float offset)>
      showWaitingPromptFor;
  // A system sound by its number (default: written to the platform log, as
  // the headless device has no speaker).
  std::function<void(int soundId)> playSystemSound;
  std::function<bool()> isNetAvailable;
  // Pushes a page on the root navigation (default: VMPageNavigation).
  std::function<void(const PagePtr& page)> pushPage;
  // The media page of an item: id, page word ("mplay", "vplay"), name, play
  // count (may be empty) and the position to start at (episode number text,
  // may be empty). Null when the shell installed none.
  std::function<PagePtr(const std::string& mid, const std::string& word, const std::string& name,
                        const std::string& vv, const std::string& position)>
      makeMediaPage;

  static VmpScreenServices& shared();
  // Back to the defaults (tests).
  static void reset();
};
