/*
 * Picks a window first and then a controller inside it, giving null as soon as a step finds
 * nothing. The navigation lookup is shared by both the root and its first child, so a presented
 * controller wins over the stack in either place.
 */
#include "app/Utility/UI/VmpUtility_FindTopController.h"

#include "platform/ui/Window.h"

using namespace platform::ui;

std::shared_ptr<ViewController> VmpUtility_FindTopController::getAppTopViewController() {
  auto window = Window::key_window();
  if (!window) return nullptr;
  if (window->window_level() != Window::kLevelNormal) {
    window = nullptr;
    for (const auto& w : Window::windows()) {
      if (w->window_level() == Window::kLevelNormal) {
        window = w;
        break;
      }
    }
    if (!window) return nullptr;
  }
  // Runs before the root is unwrapped: a navigation root whose view comes first is returned
  // itself, not its top controller.
  if (!window->subviews().empty()) {
    if (auto vc = std::dynamic_pointer_cast<ViewController>(window->subviews().front()->next_responder())) return vc;
  }
  const auto root = window->root_view_controller();
  if (!root) return nullptr;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(root)) return getVisibleViewController(*nav);
  // A root without children gives null here, although the root itself exists.
  if (root->children().empty()) return nullptr;
  const auto first = root->children().front();
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(first)) return getVisibleViewController(*nav);
  return first;
}

std::shared_ptr<ViewController> VmpUtility_FindTopController::getVisibleViewController(
    const NavigationController& navigation) {
  if (auto presented = navigation.presented_view_controller()) return presented;
  return navigation.top_view_controller();
}
