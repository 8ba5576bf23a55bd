/*
 * Shows a common alert as a platform alert controller and connects the two. Once install() has
 * registered it, draw() finds the topmost page, builds the controller, ties its buttons to the
 * common alert's and presents it. It returns a function that takes the controller off the screen,
 * or an empty one when nothing was presented. The callbacks hold weak pointers, so they keep
 * neither the alert nor the controller alive.
 */
#include "app/Utility/UI/VmpCommonAlertPresenter.h"

#include "app/Utility/UI/VmpUtility_FindTopController.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "platform/ui/AlertController.h"

#include <memory>

namespace pui = platform::ui;

namespace {

pui::AlertController::ActionStyle actionStyle(VmpCommonAlertView::Role role) {
  switch (role) {
  case VmpCommonAlertView::Role::kCancel:
    return pui::AlertController::ActionStyle::kCancel;
  case VmpCommonAlertView::Role::kDestructive:
    return pui::AlertController::ActionStyle::kDestructive;
  case VmpCommonAlertView::Role::kDefault:
    break;
  }
  return pui::AlertController::ActionStyle::kDefault;
}

std::function<void()> draw(const std::shared_ptr<VmpCommonAlertView>& alert) {
  auto top = VmpUtility_FindTopController::getAppTopViewController();
  // Over whatever the page already presents (another alert, a sheet).
  while (top) {
    auto presented = top->presented_view_controller();
    // Stops at the end of the chain, and also at a controller that names itself, which would
    // otherwise loop forever.
    if (!presented || presented == top) break;
    top = presented;
  }
  if (!top) return {};
  auto controller = pui::AlertController::make(alert->title(), alert->message(),
                                               alert->style() == VmpCommonAlertView::kActionSheet
                                                   ? pui::AlertController::Style::kActionSheet
                                                   : pui::AlertController::Style::kAlert);
  const std::weak_ptr<VmpCommonAlertView> weak = alert;
  const auto titles = alert->buttonTitles();
  for (size_t i = 0; i < titles.size(); ++i) {
    // The index is captured by value and follows the order of buttonTitles(), so the tapped button
    // and the pressed one are the same.
    controller->add_action(titles[i], actionStyle(alert->buttonRole(i)), [weak, i] {
      if (auto shown = weak.lock()) shown->pressButtonAtIndex(i);
    });
  }
  if (!top->present(controller, true)) return {};
  const std::weak_ptr<pui::AlertController> drawn = controller;
  return [drawn] {
    // Through its presenter: the alert itself would dismiss only what it
    // presents. A tapped button has dismissed it already.
    if (auto c = drawn.lock())
      if (auto presenter = c->presenting_view_controller()) presenter->dismiss(false);
  };
}

} // namespace

void VmpCommonAlertPresenter::install() { VmpCommonAlertView::setPresenter(draw); }
