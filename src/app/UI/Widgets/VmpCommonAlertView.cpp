/*
 * Shows an alert or action sheet with a cancel button and an optional second one on the topmost
 * view controller. The public entry points lead to create, which splits by system version. Below
 * 8.0 the buttons are stored in the object and a tap is matched to them by title, so the object
 * must be owned by a shared_ptr and live until the tap. From 8.0 on the callbacks move into the
 * alert's own actions and the object keeps nothing.
 */
#include "app/UI/Widgets/VmpCommonAlertView.h"

#include "app/Utility/UI/VmpUtility_FindTopController.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"

using platform::ui::AlertController;

namespace {

bool isLegacySystem() {
  return VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "8.0") < 0;
}

void presentOnTop(const std::shared_ptr<AlertController>& alert) {
  // Without a top controller the alert is dropped silently and neither callback runs.
  if (auto top = VmpUtility_FindTopController::getAppTopViewController()) top->present(alert, true);
}

} // namespace

void VmpCommonAlertView::showAlertWithAlertStyle(int style, const Text& title, const Text& message,
                                                 const std::string& cancelButtonTitle, Callback cancelButtonAction,
                                                 const Text& otherButtonTitle, Callback otherButtonAction) {
  // 0 is the action sheet and 1 the alert; for another value nothing is shown and the callbacks
  // are discarded.
  if (style == 0)
    createActionSheetWithTitle(title, message, cancelButtonTitle, std::move(cancelButtonAction), otherButtonTitle,
                               std::move(otherButtonAction));
  else if (style == 1)
    createAlertViewWithTitle(title, message, cancelButtonTitle, std::move(cancelButtonAction), otherButtonTitle,
                             std::move(otherButtonAction));
}

void VmpCommonAlertView::createAlertViewWithTitle(const Text& title, const Text& message,
                                                  const std::string& cancelButtonTitle, Callback cancelButtonAction,
                                                  const Text& otherButtonTitle, Callback otherButtonAction) {
  create(1, title, message, cancelButtonTitle, std::move(cancelButtonAction), otherButtonTitle,
         std::move(otherButtonAction));
}

void VmpCommonAlertView::createActionSheetWithTitle(const Text& title, const Text& message,
                                                    const std::string& cancelButtonTitle, Callback cancelButtonAction,
                                                    const Text& otherButtonTitle, Callback otherButtonAction) {
  create(0, title, message, cancelButtonTitle, std::move(cancelButtonAction), otherButtonTitle,
         std::move(otherButtonAction));
}

void VmpCommonAlertView::create(int style, const Text& title, const Text& message, const std::string& cancelButtonTitle,
                                Callback cancelButtonAction, const Text& otherButtonTitle,
                                Callback otherButtonAction) {
  VmpAlertActionButton cancel{cancelButtonTitle, std::move(cancelButtonAction)};
  VmpAlertActionButton other{otherButtonTitle.value_or(""), std::move(otherButtonAction)};
  if (isLegacySystem()) {
    // The stored pair belongs to the latest alert; each call replaces the one before.
    m_cancel = std::move(cancel);
    // A missing second title is stored as a button with an empty title, so from here on an empty
    // title means that there is no second button.
    m_other = otherButtonTitle ? std::optional<VmpAlertActionButton>(std::move(other))
                               : std::optional<VmpAlertActionButton>(VmpAlertActionButton{});
    showLegacy(style, title, message);
    return;
  }
  createAlertControllerWithStyle(style, title, message, cancel.actionButtonTitle, std::move(cancel.actionCallBack),
                                 otherButtonTitle, std::move(other.actionCallBack));
}

void VmpCommonAlertView::showLegacy(int style, const Text& title, const Text& message) {
  // The legacy action sheet shows no message and offers the other title as
  // its destructive button.
  auto alert = AlertController::make(title.value_or(""), style == 0 ? "" : message.value_or(""),
                                     style == 0 ? AlertController::Style::kActionSheet : AlertController::Style::kAlert);
  // The handlers hold the object weakly: they do not keep it alive, and a tap after its end does
  // nothing.
  std::weak_ptr<VmpCommonAlertView> weak = weak_from_this();
  // Builds a handler that carries its own copy of the button's title, the only thing
  // doAlertButtonAction gets to tell the buttons apart.
  auto report = [weak](std::string tapped) {
    return [weak, tapped] {
      if (auto me = weak.lock()) me->doAlertButtonAction(tapped);
    };
  };
  alert->add_action(m_cancel->actionButtonTitle, AlertController::ActionStyle::kCancel, report(m_cancel->actionButtonTitle));
  // Leaves the button out both for a missing title and for one given as an empty string.
  if (m_other && !m_other->actionButtonTitle.empty())
    alert->add_action(m_other->actionButtonTitle,
                      style == 0 ? AlertController::ActionStyle::kDestructive : AlertController::ActionStyle::kDefault,
                      report(m_other->actionButtonTitle));
  presentOnTop(alert);
}

void VmpCommonAlertView::createAlertControllerWithStyle(int style, const Text& title, const Text& message,
                                                        const std::string& cancelButtonTitle,
                                                        Callback cancelButtonAction, const Text& otherButtonTitle,
                                                        Callback otherButtonAction) {
  auto alert = AlertController::make(title.value_or(""), message.value_or(""),
                                     style == 0 ? AlertController::Style::kActionSheet : AlertController::Style::kAlert);
  // The action owns its callback, so the tap works even after this object is gone. A missing
  // callback still leaves a button that closes the alert.
  alert->add_action(cancelButtonTitle, AlertController::ActionStyle::kCancel, [cb = std::move(cancelButtonAction)] {
    if (cb) cb();
  });
  // Only a missing title leaves the button out here; an empty string still adds one, unlike in
  // showLegacy.
  if (otherButtonTitle)
    alert->add_action(*otherButtonTitle, AlertController::ActionStyle::kDefault, [cb = std::move(otherButtonAction)] {
      if (cb) cb();
    });
  presentOnTop(alert);
}

void VmpCommonAlertView::doAlertButtonAction(const std::string& title) {
  // The cancel title is compared first, so with two equal titles either button runs the cancel
  // callback; the titles have to differ to be told apart. Any title that is not the cancel
  // button's counts as the second button.
  if (m_cancel && title == m_cancel->actionButtonTitle) {
    if (m_cancel->actionCallBack) m_cancel->actionCallBack();
    return;
  }
  if (m_other && !m_other->actionButtonTitle.empty() && m_other->actionCallBack) m_other->actionCallBack();
}
