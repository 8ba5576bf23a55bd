#pragma once
// Finds the controller a screen utility should present from. Main thread.

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <memory>

class VmpUtility_FindTopController {
public:
  // From the key window (or, when that is not at the normal level, the
  // first window that is; null when there is none): the controller behind
  // the window's first subview when that view is a controller's; otherwise,
  // from the root controller: a navigation controller's visible controller,
  // or another controller's first child (that child's visible controller
  // when the child is a navigation controller). Null when nothing matches.
  static std::shared_ptr<platform::ui::ViewController> getAppTopViewController();
  // What the navigation controller presents, or its top controller.
  static std::shared_ptr<platform::ui::ViewController> getVisibleViewController(
      const platform::ui::NavigationController& navigation);
};
