#pragma once
// An alert or action sheet: a title, a message and buttons, presented over
// the current screen (present() on any controller in a window). Every alert
// that appears is recorded (AlertController::history()) and listed while on
// screen (visible()), so a test can read it and answer it with
// tap_action(), as a user would: the alert is dismissed, then the action's
// handler runs. An action sheet, as on the tablet, does not show its
// cancel action: a tap beside the sheet answers it. Main thread.

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class AlertController : public ViewController {
public:
  enum class Style { kAlert, kActionSheet };
  enum class ActionStyle { kDefault, kCancel, kDestructive };
  // How an action sheet is drawn: the light panel, or black translucent (a
  // dark, partly see-through panel with white texts). Alerts ignore it.
  enum class SheetStyle { kDefault, kBlackTranslucent };
  struct Action {
    std::string title;
    ActionStyle style = ActionStyle::kDefault;
    std::function<void()> handler;
  };
  // What was shown, kept after the alert is gone.
  struct Record {
    Style style;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    SheetStyle sheet_style = SheetStyle::kDefault;
  };
  static constexpr double kBoxWidth = 270;
  static constexpr double kButtonHeight = 44;

  static std::shared_ptr<AlertController> make(std::string title, std::string message, Style style = Style::kAlert);
  AlertController(std::string title, std::string message, Style style);
  std::string class_name() const override { return "AlertController"; }

  void add_action(std::string title, ActionStyle style, std::function<void()> handler);
  const std::vector<Action>& actions() const { return m_actions; }
  Style style() const { return m_style; }
  // REQUIRES: before the sheet is presented.
  void set_sheet_style(SheetStyle style) { m_sheet_style = style; }
  SheetStyle sheet_style() const { return m_sheet_style; }
  const std::string& message() const { return m_message; }
  std::vector<std::string> button_titles() const;

  // Dismisses and runs the action's handler; false when the alert is not
  // on screen or there is no such action.
  bool tap_action(size_t index);
  bool tap_action(const std::string& title);

  static std::vector<std::shared_ptr<AlertController>> visible();
  static const std::vector<Record>& history();
  static void clear_history();

protected:
  void load_view() override;
  void view_did_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  Style m_style;
  SheetStyle m_sheet_style = SheetStyle::kDefault;
  std::string m_message;
  std::vector<Action> m_actions;
};

}  // namespace platform::ui
