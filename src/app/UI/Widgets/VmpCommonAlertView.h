#pragma once
// A system alert or action sheet with one cancel button and at most one
// further button, each with its own callback. From system 8.0 on it is the
// platform's alert controller, presented on the application's top
// controller (cancel action first). Below 8.0 the legacy views are stood in
// for by the same controller whose buttons report their title back to
// doAlertButtonAction(), which resolves them as the legacy delegate did: the
// cancel title runs the cancel callback, any other title the other callback
// (so equal titles both cancel). The caller keeps this object alive while
// its alert is on screen; one object may show successive alerts.
// Main thread; std::make_shared.
#include "platform/ui/AlertController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct VmpAlertActionButton {
  std::string actionButtonTitle;
  std::function<void()> actionCallBack; // may be empty
};

class VmpCommonAlertView : public std::enable_shared_from_this<VmpCommonAlertView> {
public:
  using Callback = std::function<void()>;
  using Text = std::optional<std::string>;

  // Style 0 action sheet, 1 alert, anything else shows nothing.
  void showAlertWithAlertStyle(int style, const Text& title, const Text& message, const std::string& cancelButtonTitle,
                               Callback cancelButtonAction, const Text& otherButtonTitle, Callback otherButtonAction);
  void createAlertViewWithTitle(const Text& title, const Text& message, const std::string& cancelButtonTitle,
                                Callback cancelButtonAction, const Text& otherButtonTitle, Callback otherButtonAction);
  void createActionSheetWithTitle(const Text& title, const Text& message, const std::string& cancelButtonTitle,
                                  Callback cancelButtonAction, const Text& otherButtonTitle,
                                  Callback otherButtonAction);
  // Style 0 action sheet, 1 alert.
  void createAlertControllerWithStyle(int style, const Text& title, const Text& message,
                                      const std::string& cancelButtonTitle, Callback cancelButtonAction,
                                      const Text& otherButtonTitle, Callback otherButtonAction);
  // The legacy delegate's answer to a tapped button of title `title`.
  void doAlertButtonAction(const std::string& title);

  const std::optional<VmpAlertActionButton>& cancelButton() const { return m_cancel; }
  const std::optional<VmpAlertActionButton>& otherButton() const { return m_other; }

private:
  void create(int style, const Text& title, const Text& message, const std::string& cancelButtonTitle,
              Callback cancelButtonAction, const Text& otherButtonTitle, Callback otherButtonAction);
  void showLegacy(int style, const Text& title, const Text& message);

  std::optional<VmpAlertActionButton> m_cancel;
  std::optional<VmpAlertActionButton> m_other;
};
