#pragma once
// What the comments tab needs of the shell beyond the media page's own hooks
// (VMMediaPageHooks: toasts, network state, navigation): the login page,
// which lives in the user centre above this library. The shell installs it
// at start-up; tests replace it; the default makes none. Main thread.

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

struct VmpMediaTabHooks {
  // The login page, in comment mode when `forComment` (null: none installed).
  std::function<std::shared_ptr<platform::ui::ViewController>(bool forComment)> makeLoginPage;

  static VmpMediaTabHooks& shared();
  // Back to the default (tests).
  static void reset();
};
