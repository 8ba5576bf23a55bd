#include "app/Utility/VmpCommonAlertView.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <mutex>

namespace {

struct Screen {
  std::mutex mutex;
  std::vector<std::shared_ptr<VmpCommonAlertView>> shown; // guarded by mutex
};

Screen& screen() {
  static auto* s = new Screen();
  return *s;
}

bool isLegacySystem() {
  return VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "8.0") < 0;
}

} // namespace

VmpCommonAlertView::VmpCommonAlertView(int style, std::string title, std::string message, std::vector<Button> buttons,
                                       Answer answer)
    : m_style(style), m_answer(answer), m_title(std::move(title)), m_message(std::move(message)),
      m_buttons(std::move(buttons)) {}

std::shared_ptr<VmpCommonAlertView> VmpCommonAlertView::show(std::shared_ptr<VmpCommonAlertView> alert) {
  std::string line = "alert: " + alert->m_title + "|" + alert->m_message + "|";
  for (const auto& b : alert->m_buttons) line += "[" + b.title + "]";
  platform::PlatformLog::write(line);
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  s.shown.push_back(alert);
  return alert;
}

std::shared_ptr<VmpCommonAlertView> VmpCommonAlertView::showAlertWithAlertStyle(
    int style, const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
    std::function<void()> cancelButtonAction, const std::string& otherButtonTitle,
    std::function<void()> otherButtonAction) {
  if (style != kAlert && style != kActionSheet) return nullptr;
  std::vector<Button> buttons;
  if (!cancelButtonTitle.empty()) buttons.push_back({cancelButtonTitle, std::move(cancelButtonAction)});
  if (!otherButtonTitle.empty()) buttons.push_back({otherButtonTitle, std::move(otherButtonAction)});
  const bool legacy = isLegacySystem();
  const std::string shownMessage = legacy && style == kActionSheet ? std::string() : message;
  return show(std::shared_ptr<VmpCommonAlertView>(new VmpCommonAlertView(
      style, title, shownMessage, std::move(buttons), legacy ? Answer::kByTitle : Answer::kByIndex)));
}

std::shared_ptr<VmpCommonAlertView> VmpCommonAlertView::showAlertWithButtons(const std::string& title,
                                                                            const std::string& message,
                                                                            std::vector<Button> buttons) {
  return show(std::shared_ptr<VmpCommonAlertView>(
      new VmpCommonAlertView(kAlert, title, message, std::move(buttons), Answer::kByIndex)));
}

std::vector<std::shared_ptr<VmpCommonAlertView>> VmpCommonAlertView::visibleAlerts() {
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  return s.shown;
}

void VmpCommonAlertView::dismissAll() {
  auto& s = screen();
  std::lock_guard lock(s.mutex);
  s.shown.clear();
}

std::vector<std::string> VmpCommonAlertView::buttonTitles() const {
  std::vector<std::string> titles;
  for (const auto& b : m_buttons) titles.push_back(b.title);
  return titles;
}

bool VmpCommonAlertView::pressButtonAtIndex(size_t index) {
  if (index >= m_buttons.size()) return false;
  {
    auto& s = screen();
    std::lock_guard lock(s.mutex);
    const auto it = std::find(s.shown.begin(), s.shown.end(), shared_from_this());
    if (it == s.shown.end()) return false;
    s.shown.erase(it);
  }
  const auto& button = resolve(index);
  if (button.action) button.action();
  return true;
}

const VmpCommonAlertView::Button& VmpCommonAlertView::resolve(size_t index) const {
  if (m_answer == Answer::kByIndex) return m_buttons[index];
  for (const auto& b : m_buttons)
    if (b.title == m_buttons[index].title) return b;
  return m_buttons[index];
}
