/*
 * Loads rating-prompt rules from a web reply and decides from them whether to show an alert with
 * the configured buttons. Creating the manager starts the download; the reply is parsed on the
 * main queue, replaces the rules and calls the manager back, which makes its first check. Later
 * events run the same check against the rules then held, and before any have arrived they find no
 * condition and show nothing. A pressed button is traced by its position to a code, and the code
 * to an action.
 */
#include "app/Utility/VmpMarkConfig.h"

#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "app/Utility/VmpMarkParam.h"
#include "app/Utility/VmpMarkVelmorinReminder.h"
#include "platform/Dispatch.h"

#include <cstdlib>
#include <mutex>

namespace {

// Keeps a missing number apart from a zero: the result is empty unless the value is a number or a
// string. Code that reads the rules later takes an empty one as 0.
std::optional<std::int64_t> number_in(const pf::Value& dict, const char* key) {
  const pf::Value& v = dict[key];
  if (v.is_number() || v.if_string()) return v.to_int();
  return std::nullopt;
}

// As the entity model reads text (trimmed; numbers and booleans as decimal).
std::optional<std::string> mark_config_text_in(const pf::Value& dict, const char* key) {
  return VMUtility_UrlString::entityTextOfValue(dict[key]);
}

// Fills `target` once from a list whose first element is a dictionary.
template <class T>
void fill_once(std::optional<std::vector<T>>& target, const pf::Value& list) {
  if (target || !list.if_array()) return;
  // Set before the elements are looked at, so an empty list, or one that does not begin with a
  // dictionary, counts as filled with nothing and blocks later lists.
  target.emplace();
  const auto& items = *list.if_array();
  if (items.empty() || !items.front().if_dictionary()) return;
  for (const auto& item : items) {
    // Other elements are dropped and the rest move up: a dictionary, a 5 and a dictionary give two
    // entries, at positions 0 and 1.
    if (item.if_dictionary()) target->push_back(T::loadFromDic(item));
  }
}

} // namespace

VmpPopupButtonStyle VmpPopupButtonStyle::loadFromDic(const pf::Value& dict) {
  return VmpPopupButtonStyle{number_in(dict, "buttonCode"),
                             mark_config_text_in(dict, "buttonText")};
}

VmpPopupCondition VmpPopupCondition::loadFromDic(const pf::Value& dict) {
  VmpPopupCondition c;
  c.actionCode = number_in(dict, "actionCode");
  // Stays text here; isNeedPopupMark() splits it into hours at each check.
  c.timeDuration = mark_config_text_in(dict, "timeDuration");
  c.appStartCount = number_in(dict, "appStartCount");
  c.curWatchDuration = number_in(dict, "curWatchDuration");
  c.totalWatchDuration = number_in(dict, "totalWatchDuration");
  c.sinceFirstInstallTime = number_in(dict, "sinceFirstInstallTime");
  c.sinceLastPopupTime = number_in(dict, "sinceLastPopupTime");
  c.curVerPopupCount = number_in(dict, "curVerPopupCount");
  c.allVerPopupCount = number_in(dict, "allVerPopupCount");
  return c;
}

void VmpPopupTime::setConditions(const pf::Value& list) { fill_once(conditions, list); }

VmpPopupTime VmpPopupTime::loadFromDic(const pf::Value& dict) {
  VmpPopupTime t;
  t.timeCode = number_in(dict, "timeCode");
  // A value that is no list leaves the conditions unset, and the search then passes over this
  // popup time.
  t.setConditions(dict["conditions"]);
  return t;
}

const VMEntityClass& VmpMarkConfig::entityClass() {
  using T = VmpMarkConfig;
  using P = VMProps<T>;
  // Each list goes through its setter (filled once); the list as it came is
  // what the entity gives back and archives.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpMarkConfig", &VMEntityBase::entityClass(),
      {P::custom(
           "buttonsStyle", [](T& t, const pf::Value& v) { t.setButtonsStyle(v); },
           [](const T& t) { return t.m_buttonsStyleList; }, [](T& t, const pf::Value& v) { t.setButtonsStyle(v); }),
       P::custom(
           "popupTimes", [](T& t, const pf::Value& v) { t.setPopupTimes(v); },
           [](const T& t) { return t.m_popupTimesList; }, [](T& t, const pf::Value& v) { t.setPopupTimes(v); })});
  return c;
}

void VmpMarkConfig::setButtonsStyle(const pf::Value& list) {
  // Without this return a second list would leave the parsed buttons alone but still overwrite the
  // raw list, and the two would no longer match.
  if (m_buttonsStyle) return;
  fill_once(m_buttonsStyle, list);
  if (m_buttonsStyle) m_buttonsStyleList = list;
}

void VmpMarkConfig::setPopupTimes(const pf::Value& list) {
  if (m_popupTimes) return;
  fill_once(m_popupTimes, list);
  if (m_popupTimes) m_popupTimesList = list;
}

void VmpMarkConfig::loadFromDic(const pf::Value& dict) { VMEntityBase::loadFromDic(dict); }

void VmpMarkConfig::downloadConfig() {
  VmpApiRequest request;
  request.requestKey = kRequestKey;
  // Needs a config owned by a shared_ptr. The weak reference lets the config go while the request
  // runs; a late reply is then dropped.
  std::weak_ptr<VmpMarkConfig> weak = shared_from_this();
  VmpWebApiPort::asynRequestData(std::move(request), [weak](const VmpApiResult& result) {
    platform::dispatch::main_queue()->async([weak, result] {
      if (auto self = weak.lock()) self->parseConfig(result);
    });
  });
}

void VmpMarkConfig::parseConfig(const VmpApiResult& result) {
  if (result.returnObj.is_nil() || result.dataSourceType != 2) return;
  // The setters fill a list only once, so loading into this object would keep the old rules. A new
  // object starts empty, and moving its lists over replaces both, even when the reply lacks one of
  // them.
  VmpMarkConfig fresh;
  fresh.loadFromDic(result.returnObj);
  m_popupTimes = std::move(fresh.m_popupTimes);
  m_buttonsStyle = std::move(fresh.m_buttonsStyle);
  m_popupTimesList = std::move(fresh.m_popupTimesList);
  m_buttonsStyleList = std::move(fresh.m_buttonsStyleList);
  if (auto delegate = m_delegate.lock()) delegate->downloadConfigSucess();
}

// The pointer leads into m_popupTimes, so it must not be kept past the next parseConfig(). A
// missing code counts as 0. When a popup time of the right code has no matching condition, the
// search goes on to later ones with that code.
const VmpPopupCondition* VmpMarkConfig::getConditionsWithPopupTime(std::int64_t timeCode,
                                                                   std::int64_t actionCode) const {
  if (!m_popupTimes) return nullptr;
  for (const auto& time : *m_popupTimes) {
    if (time.timeCode.value_or(0) != timeCode || !time.conditions) continue;
    for (const auto& condition : *time.conditions) {
      if (condition.actionCode.value_or(0) == actionCode) return &condition;
    }
  }
  return nullptr;
}

std::shared_ptr<VmpMarkManager> VmpMarkManager::create() {
  std::shared_ptr<VmpMarkManager> manager(new VmpMarkManager());
  // Without it the rate button opened the store's ".../app/id" with no
  // application after it.
  manager->m_appID = VmpMarkVelmorinReminder::kAppStoreIdentifier;
  manager->m_config = std::make_shared<VmpMarkConfig>();
  // Set before the download starts, so the reply finds its receiver. The config holds the manager
  // weakly, which avoids an ownership cycle.
  manager->m_config->setDelegate(manager);
  manager->m_config->downloadConfig();
  return manager;
}

std::shared_ptr<VmpMarkManager> VmpMarkManager::sharedInstance() {
  static std::once_flag once;
  static std::shared_ptr<VmpMarkManager>* instance = nullptr;
  // The first call also starts the download, through create().
  std::call_once(once, [] { instance = new std::shared_ptr<VmpMarkManager>(create()); });
  return *instance;
}

void VmpMarkManager::popupAt(std::int64_t timeCode) {
  // Only the first matching condition is tried; if it fails, no other one is looked at.
  const VmpPopupCondition* condition = m_config->getConditionsWithPopupTime(timeCode, VmpMarkParam::actionCode());
  if (condition && isNeedPopupMark(*condition)) popupMark();
}

void VmpMarkManager::downloadConfigSucess() { popupAt(0); }
void VmpMarkManager::popupWhilePlayFinished() { popupAt(1); }
void VmpMarkManager::popupWhileAppEnterForground() { popupAt(2); }

bool VmpMarkManager::isNeedPopupMark(const VmpPopupCondition& c) {
  long start = 0, end = 0;
  const std::string window = c.timeDuration.value_or("");
  if (!window.empty() && window.front() == '[') {
    const size_t comma = window.find(',');
    // For "[9,22]" strtol starts after the bracket and stops at the comma, giving 9; the second
    // call starts after the comma and gives 22.
    start = std::strtol(window.c_str() + 1, nullptr, 10);
    if (comma != std::string::npos) end = std::strtol(window.c_str() + comma + 1, nullptr, 10);
  }
  const long hour = VmpMarkParam::curSystemDuartion();
  bool inside = false;
  // The end hour is outside: with 9 and 22, hour 21 passes and 22 does not.
  if (start < end) inside = start <= hour && hour < end;
  // A window over midnight: with 22 and 6, hours 23 and 5 pass and 12 does not. Equal hours, as
  // from a missing window (0 and 0), match neither case, so there is no prompt.
  if (start > end) inside = hour >= start || hour < end;
  if (!inside) return false;
  // The first five are minimums, which a missing value sets to 0. The two popup counts are upper
  // limits: 3 allows a prompt at counts 0 to 2, and a missing limit, taken as 0, allows none from
  // count 0 up.
  return VmpMarkParam::startAppCount() >= c.appStartCount.value_or(0) &&
         VmpMarkParam::curWatchDuartion() >= c.curWatchDuration.value_or(0) &&
         VmpMarkParam::totalWatchDuartion() >= c.totalWatchDuration.value_or(0) &&
         VmpMarkParam::sinceLastPopupTime() >= c.sinceLastPopupTime.value_or(0) &&
         VmpMarkParam::sinceFirstInstallTime() >= c.sinceFirstInstallTime.value_or(0) &&
         VmpMarkParam::allVerPopMarkCount() < c.allVerPopupCount.value_or(0) &&
         VmpMarkParam::curVerPopMarkCount() < c.curVerPopupCount.value_or(0);
}

void VmpMarkManager::popupMark() {
  std::vector<VmpCommonAlertView::Button> buttons;
  const auto& styles = m_config->buttonsStyle();
  if (styles) {
    std::weak_ptr<VmpMarkManager> weak = shared_from_this();
    for (size_t i = 0; i < styles->size(); ++i) {
      // The position is the only tie between a button and its code, so each style must give one
      // button, in order, even when its text is missing.
      buttons.push_back({(*styles)[i].buttonText.value_or(""), [weak, i] {
                           if (auto self = weak.lock()) self->runActionWithCode(self->getBtnCodeWithBtnIndex(i));
                         }});
    }
  }
  VmpCommonAlertView::showAlertWithButtons("", VmpMarkVelmorinReminder::kMessage, std::move(buttons));
  // Runs for each alert shown, whichever button is pressed later.
  VmpMarkParam::popMark();
}

std::int64_t VmpMarkManager::getBtnCodeWithBtnIndex(size_t index) const {
  const auto& styles = m_config->buttonsStyle();
  // A position outside the list, like a missing code, gives 0 and so ends as a refusal.
  if (!styles || index >= styles->size()) return 0;
  return (*styles)[index].buttonCode.value_or(0);
}

// Codes other than 0, 1 and 2 do nothing, so no answer is recorded for them.
void VmpMarkManager::runActionWithCode(std::int64_t code) {
  if (code == 0) refuseMark();
  if (code == 1) doMark();
  if (code == 2) delayMark();
}

void VmpMarkManager::doMark() {
  // Each of the three answers passes on its own button code and then sends the record; only this
  // one goes on to open the store page.
  VmpMarkParam::action(1);
  VmpMarkParam::sendCommentRecord();
  openWebSite();
}

void VmpMarkManager::refuseMark() {
  VmpMarkParam::action(0);
  VmpMarkParam::sendCommentRecord();
}

void VmpMarkManager::delayMark() {
  VmpMarkParam::action(2);
  VmpMarkParam::sendCommentRecord();
}

// m_appID is filled in by create() before the download starts, so it is set by the time a button
// can be pressed.
void VmpMarkManager::openWebSite() { VmpMarkVelmorinReminder::openWebSite(m_appID); }
