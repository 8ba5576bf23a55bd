/*
 * Climbs the responder chain from the view's next responder, holding each link by shared pointer
 * while it is asked for the next.
 */
#include "app/Utility/UI/FindUIViewController.h"

using namespace platform::ui;

std::shared_ptr<ViewController> FindUIViewController::firstAvailableUIViewController(const View& view) {
  for (auto next = view.next_responder(); next;) {
    if (auto vc = std::dynamic_pointer_cast<ViewController>(next)) return vc;
    auto as_view = std::dynamic_pointer_cast<View>(next);
    if (!as_view) return nullptr;
    next = as_view->next_responder();
  }
  return nullptr;
}
