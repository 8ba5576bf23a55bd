#pragma once
// The application's common alert or action sheet: a shown alert is listed
// (and written to the platform console) until one of its buttons is pressed,
// which dismisses it and runs that button's action once. The application
// shell installs a presenter at start-up that draws each alert on the screen
// (its buttons press through pressButtonAtIndex, as a host or test may);
// without one an alert is only listed. Callers never see which system alert
// stands behind it: below system 8.0 the legacy views answer a tapped button
// by its title (the cancel title runs the cancel action, any other the other
// action, so equal titles both cancel) and the legacy action sheet shows no
// message. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class VmpCommonAlertView : public std::enable_shared_from_this<VmpCommonAlertView> {
public:
  enum Style { kActionSheet = 0, kAlert = 1 };
  struct Button {
    std::string title;
    std::function<void()> action;
  };
  // How a button is drawn: the cancel button, a plain one, or the legacy
  // action sheet's destructive one.
  enum class Role { kCancel, kDefault, kDestructive };
  // Draws `alert` on the screen; answers what takes the drawing away again
  // (called once when the alert is dismissed; empty when nothing was drawn).
  using Presenter = std::function<std::function<void()>(const std::shared_ptr<VmpCommonAlertView>& alert)>;

  // Installs the presenter of alerts shown from now on (empty: list only).
  static void setPresenter(Presenter presenter);

  // Style 1 an alert, style 0 an action sheet; the cancel button comes
  // first. Any other style shows nothing (nullptr).
  static std::shared_ptr<VmpCommonAlertView> showAlertWithAlertStyle(int style, const std::string& title,
                                                                      const std::string& message,
                                                                      const std::string& cancelButtonTitle,
                                                                      std::function<void()> cancelButtonAction,
                                                                      const std::string& otherButtonTitle,
                                                                      std::function<void()> otherButtonAction);
  // An alert with any number of buttons in order.
  static std::shared_ptr<VmpCommonAlertView> showAlertWithButtons(const std::string& title, const std::string& message,
                                                                   std::vector<Button> buttons);

  static std::vector<std::shared_ptr<VmpCommonAlertView>> visibleAlerts();
  static void dismissAll();

  int style() const { return m_style; }
  const std::string& title() const { return m_title; }
  const std::string& message() const { return m_message; }
  std::vector<std::string> buttonTitles() const;
  Role buttonRole(size_t index) const;
  // Runs the button's action and dismisses; false when the index is out of
  // range or the alert is no longer shown.
  bool pressButtonAtIndex(size_t index);

private:
  enum class Answer { kByIndex, kByTitle };
  VmpCommonAlertView(int style, std::string title, std::string message, std::vector<Button> buttons, Answer answer,
                     std::vector<Role> roles);
  static std::shared_ptr<VmpCommonAlertView> show(std::shared_ptr<VmpCommonAlertView> alert);
  // Takes the drawn alert off the screen, once.
  void undraw();
  // The legacy delegate's choice for a tapped button: the first button of
  // the tapped title.
  const Button& resolve(size_t index) const;

  const int m_style;
  const Answer m_answer;
  const std::string m_title;
  const std::string m_message;
  const std::vector<Button> m_buttons;
  const std::vector<Role> m_roles; // one a button
  std::function<void()> m_undraw;  // main thread
};
