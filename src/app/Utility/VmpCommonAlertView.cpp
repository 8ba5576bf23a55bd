/*
 * Keeps a process-wide list of shown alerts and hands each new one to the installed presenter for
 * drawing. Both show functions build an alert with parallel button and role lists and pass it to
 * show(), which lists it before drawing it. Being in the list is what makes an alert answerable: a
 * press removes it, takes the drawing away and then runs the action. The mutex guards the list and
 * the presenter, and is released before presenters, undraw callbacks or button actions run.
 */
#include "app/Utility/VmpCommonAlertView.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

struct Screen {
  std::mutex mutex;
  std::vector<std::shared_ptr<VmpCommonAlertView>> shown; // guarded by mutex
  VmpCommonAlertView::Presenter presenter;                 // guarded by mutex
};

Screen& screen() {
  // Never deleted, so alerts can still be looked up during static destruction.
  static auto* s = new Screen();
  return *s;
}

bool isLegacySystem() {
  // Versions need a numeric comparison: as plain text, "10.0" would sort before "8.0" and count as
  // legacy.
  return VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "8.0") < 0;
}

} // namespace

VmpCommonAlertView::VmpCommonAlertView(int style, std::string title, std::string message, std::vector<Button> buttons,
                                       Answer answer, std::vector<Role> roles)
    : m_style(style), m_answer(answer), m_title(std::move(title)), m_message(std::move(message)),
      m_buttons(std::move(buttons)), m_roles(std::move(roles)) {}

void VmpCommonAlertView::setPresenter(Presenter presenter) {
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  s.presenter = std::move(presenter);
}

std::shared_ptr<VmpCommonAlertView>
VmpCommonAlertView::show(std::shared_ptr<VmpCommonAlertView> alert) {
  Presenter presenter;
  {
    auto& s = screen();
    std::lock_guard lock(s.mutex);
    s.shown.push_back(alert);
    // Copied under the lock so that a concurrent setPresenter() cannot replace the function while
    // it is being called.
    presenter = s.presenter;
  }
  // Drawn outside the lock: a presenter may show or answer other alerts.
  if (presenter) alert->m_undraw = presenter(alert);
  return alert;
}

void VmpCommonAlertView::undraw() {
  // The member is emptied before the call, so a callback that leads back here finds nothing to run
  // a second time.
  if (auto undraw = std::exchange(m_undraw, nullptr)) undraw();
}

std::shared_ptr<VmpCommonAlertView> VmpCommonAlertView::showAlertWithAlertStyle(
    int style, const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
    std::function<void()> cancelButtonAction, const std::string& otherButtonTitle,
    std::function<void()> otherButtonAction) {
  if (style != kAlert && style != kActionSheet) return nullptr;
  std::vector<Button> buttons;
  // An empty title means no such button. With only the other title given, that button moves to
  // index 0.
  if (!cancelButtonTitle.empty()) buttons.push_back({cancelButtonTitle, std::move(cancelButtonAction)});
  if (!otherButtonTitle.empty()) buttons.push_back({otherButtonTitle, std::move(otherButtonAction)});
  const bool legacy = isLegacySystem();
  std::vector<Role> roles;
  // Must test the same conditions in the same order as the buttons above, since roles are matched
  // to buttons by index.
  if (!cancelButtonTitle.empty()) roles.push_back(Role::kCancel);
  if (!otherButtonTitle.empty()) roles.push_back(legacy && style == kActionSheet ? Role::kDestructive : Role::kDefault);
  const std::string shownMessage = legacy && style == kActionSheet ? std::string() : message;
  return show(std::shared_ptr<VmpCommonAlertView>(new VmpCommonAlertView(
      style, title, shownMessage, std::move(buttons), legacy ? Answer::kByTitle : Answer::kByIndex, std::move(roles))));
}

std::shared_ptr<VmpCommonAlertView> VmpCommonAlertView::showAlertWithButtons(const std::string& title,
                                                                            const std::string& message,
                                                                            std::vector<Button> buttons) {
  std::vector<Role> roles(buttons.size(), Role::kDefault);
  return show(std::shared_ptr<VmpCommonAlertView>(
      new VmpCommonAlertView(kAlert, title, message, std::move(buttons), Answer::kByIndex, std::move(roles))));
}

std::vector<std::shared_ptr<VmpCommonAlertView>> VmpCommonAlertView::visibleAlerts() {
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  return s.shown;
}

void VmpCommonAlertView::dismissAll() {
  std::vector<std::shared_ptr<VmpCommonAlertView>> shown;
  {
    auto& s = screen();
    std::lock_guard lock(s.mutex);
    // Emptying the list first makes a later press on any of these alerts return false. Dismissal
    // runs no button action, not even the cancel one.
    shown.swap(s.shown);
  }
  for (const auto& alert : shown) alert->undraw();
}

std::vector<std::string> VmpCommonAlertView::buttonTitles() const {
  std::vector<std::string> titles;
  for (const auto& b : m_buttons) titles.push_back(b.title);
  return titles;
}

bool VmpCommonAlertView::pressButtonAtIndex(size_t index) {
  if (index >= m_buttons.size()) return false;
  // Throws std::bad_weak_ptr unless a shared_ptr owns the alert, which both show functions ensure.
  const auto keep = shared_from_this(); // the list held the last reference
  {
    auto& s = screen();
    std::lock_guard lock(s.mutex);
    const auto it = std::find(s.shown.begin(), s.shown.end(), keep);
    // Erasing under the lock lets one press win: a second press, or one after dismissAll(), finds
    // no entry and runs nothing.
    if (it == s.shown.end()) return false;
    s.shown.erase(it);
  }
  // The drawing goes before the action runs, so an action that shows another alert does not draw
  // it over this one.
  undraw();
  const auto& button = resolve(index);
  if (button.action) button.action();
  return true;
}

VmpCommonAlertView::Role VmpCommonAlertView::buttonRole(size_t index) const {
  // An index past the end gets the plain role instead of failing.
  return index < m_roles.size() ? m_roles[index] : Role::kDefault;
}

// Expects an index already checked by the caller. With two buttons titled "OK" answered by title,
// pressing index 1 returns button 0; answered by index, it returns button 1.
const VmpCommonAlertView::Button& VmpCommonAlertView::resolve(size_t index) const {
  if (m_answer == Answer::kByIndex) return m_buttons[index];
  for (const auto& b : m_buttons)
    if (b.title == m_buttons[index].title) return b;
  return m_buttons[index];
}
