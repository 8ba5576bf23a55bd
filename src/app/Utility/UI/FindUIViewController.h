#pragma once
// The view helper that finds the controller a view belongs to. Main thread.

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <memory>

class FindUIViewController {
public:
  // Walks the responder chain up from `view`: the first controller, passing
  // through views; null when the chain reaches anything else or ends.
  static std::shared_ptr<platform::ui::ViewController> firstAvailableUIViewController(
      const platform::ui::View& view);
};
