#pragma once
// What the media page's related, comments, score and download panels need
// of the shell above them: toasts, the network state, the login page and the
// page the panels slide over. The defaults reach what sits below the page
// (the network monitor, the page navigation) or do nothing; the shell
// installs the rest at start-up; tests replace any member. Main thread.

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>

struct VmpMediaTabHooks {
  // Toasts by type (0 the waiting spinner until hidden, 2 no network, 3 no
  // data, 6 download added, 21 comment too long, 23 comment published);
  // `on` is the view to show it on (null: the window).
  std::function<void(std::int32_t type, const std::shared_ptr<platform::ui::View>& on)> showPrompt;
  std::function<void(std::int32_t type)> hidePrompt;
  std::function<bool()> isNetAvailable;
  // The login page, in comment mode when `forComment` (null: none installed).
  std::function<std::shared_ptr<platform::ui::ViewController>(bool forComment)> makeLoginPage;
  // The controller on top of the root navigation (the media page while it shows).
  std::function<std::shared_ptr<platform::ui::ViewController>()> topViewController;

  static VmpMediaTabHooks& shared();
  // Back to the defaults (tests).
  static void reset();
};
