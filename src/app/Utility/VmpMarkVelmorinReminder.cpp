/*
 * Decides when to ask for a rating, shows the prompt and records the answer. The service takes in
 * launches and player exits and passes them to the reminder, which adds them to a record in the
 * preference manager. Once a count is high enough, doMarkRemind checks network, earlier answers
 * and pause, and shows the alert a moment later. The record belongs to one application version, so
 * checkCurrentVersion has to run before anything is counted.
 */
#include "app/Utility/VmpMarkVelmorinReminder.h"

#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpMarkParam.h"
#include "app/Utility/VmpWebApiPort.h"
#include "foundation/VmSettings.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"

#include <ctime>

namespace {

double mark_velmorin_reminder_now() {
  return platform::Clock::current()->wall_now().seconds_since_1970;
}

std::string local_text(double seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, VmpMarkVelmorinReminder::kDateFormat, &local);
  return buffer;
}

// Reads back what local_text wrote, using the same format and local time. Text that does not
// match, or that goes on after the date, gives no value.
std::optional<double> parse_local(const std::string& text) {
  std::tm local{};
  const char* end = ::strptime(text.c_str(), VmpMarkVelmorinReminder::kDateFormat, &local);
  if (!end || *end != '\0') return std::nullopt;
  // strptime leaves this field at 0, which would mean standard time. -1 lets mktime work out
  // whether daylight saving applies, so a summer date is not an hour off.
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<double>(t);
}

} // namespace

VmpMarkVelmorinReminder::VmpMarkVelmorinReminder(std::shared_ptr<VmpMarkVelmorinReminderConfig> preferenceManager,
                                                 std::string appID)
    : m_preferenceManager(std::move(preferenceManager)), m_appID(std::move(appID)) {}

std::shared_ptr<VmpMarkVelmorinReminder> VmpMarkVelmorinReminder::create(
    std::shared_ptr<VmpMarkVelmorinReminderConfig> preferenceManager, std::string appID) {
  // The object has to be owned by a shared_ptr, because doMarkRemind and showPrompt call
  // shared_from_this.
  return std::shared_ptr<VmpMarkVelmorinReminder>(
      new VmpMarkVelmorinReminder(std::move(preferenceManager), std::move(appID)));
}

std::int64_t VmpMarkVelmorinReminder::intValue(const char* key) const {
  return m_preferenceManager->markReminderCfg()[key].to_int();
}

void VmpMarkVelmorinReminder::store(const char* key, pf::Value value) {
  m_preferenceManager->updateMarkReminderCfg([&](pf::Dictionary& cfg) { cfg[key] = std::move(value); });
  // Saved after every change, so a count does not wait for some later save.
  m_preferenceManager->synchronize();
}

void VmpMarkVelmorinReminder::checkCurrentVersion() {
  const std::string version = VMUtility_SystemInfo::appVersion();
  // The test is for equality, so going back to an older version starts the record over as well.
  if (!isCurrentVersionInitialed(version)) setupCurrentVersionInfo(version);
}

bool VmpMarkVelmorinReminder::isCurrentVersionInitialed(const std::string& version) const {
  // markReminderCfg() answers a copy: keep it alive while the reference
  // into it is read.
  const pf::Value cfg = m_preferenceManager->markReminderCfg();
  const pf::Value& stored = cfg["appVersion"];
  return stored.if_string() && *stored.if_string() == version;
}

void VmpMarkVelmorinReminder::setupCurrentVersionInfo(const std::string& version) {
  // The version is written in the same update as the zeroed counts, so the record does not carry
  // the new version with old counts.
  m_preferenceManager->updateMarkReminderCfg([&](pf::Dictionary& cfg) {
    cfg["alreadyMarked"] = false;
    cfg["totalPlayTime"] = 0;
    cfg["activeTimes"] = 0;
    cfg["cancelTimes"] = 0;
    cfg["nexDate4Remind"] = "";
    cfg["appVersion"] = version;
  });
  m_preferenceManager->synchronize();
}

bool VmpMarkVelmorinReminder::isActiveTimesEnough() {
  const std::int64_t before = intValue("activeTimes");
  store("activeTimes", before + 1);
  // Compares the count from before this call, so the first three calls answer false and the fourth
  // true. The new count is stored either way.
  return before > 2;
}

bool VmpMarkVelmorinReminder::isTotalPlayTimesEnough(double seconds) {
  const double total = static_cast<double>(intValue("totalPlayTime")) + seconds;
  // The stored total loses its fraction, while the comparison below uses the full sum. Exactly
  // kPlaySecondsNeeded is not enough.
  store("totalPlayTime", static_cast<std::int64_t>(total));
  return total > kPlaySecondsNeeded;
}

void VmpMarkVelmorinReminder::doMarkRemind() {
  if (!ifNeedMarkRemind()) return;
  std::weak_ptr<VmpMarkVelmorinReminder> weak = shared_from_this();
  // The delayed task holds a weak reference, so a reminder destroyed within the 0.1 s shows
  // nothing.
  platform::dispatch::after_seconds(0.1, platform::dispatch::main_queue(), [weak] {
    if (auto self = weak.lock()) self->showPrompt();
  });
}

void VmpMarkVelmorinReminder::showPrompt() {
  // Two triggers within the delay queue two tasks. The first sets m_alertView and the second stops
  // here, so one alert appears and popMark counts it once.
  if (m_alertView) return;
  std::weak_ptr<VmpMarkVelmorinReminder> weak = shared_from_this();
  m_alertView = VmpCommonAlertView::showAlertWithAlertStyle(
      VmpCommonAlertView::kAlert, "", kMessage, kCancelTitle,
      [weak] {
        // A strong reference here could form a cycle, since the reminder itself holds the alert.
        if (auto self = weak.lock()) self->delayMarkTime();
      },
      kMarkTitle,
      [weak] {
        if (auto self = weak.lock()) self->markNow();
      });
  VmpMarkParam::popMark();
}

bool VmpMarkVelmorinReminder::ifNeedMarkRemind() const {
  const std::int64_t status = VmpWebApiPort::currentNetworkStatus();
  // Statuses 2 and 3 suppress the prompt. The counts were stored before this point, so a later
  // trigger on another status can still prompt.
  if (status == 2 || status == 3) return false;
  if (m_preferenceManager->markReminderCfg()["alreadyMarked"].to_bool()) return false;
  if (beyondCancelTimes()) return false;
  return ifTimeOut();
}

// One cancel leaves room for another prompt; the second ends them until a version change zeroes
// the count.
bool VmpMarkVelmorinReminder::beyondCancelTimes() const { return intValue("cancelTimes") > 1; }

bool VmpMarkVelmorinReminder::ifTimeOut() const {
  const std::string next = m_preferenceManager->markReminderCfg()["nexDate4Remind"].to_string();
  if (next.empty()) return true;
  const auto when = parse_local(next);
  // A date that cannot be read counts as past, so a damaged entry does not block the prompt for
  // good. The exact moment counts as past too.
  return !when || !(*when > mark_velmorin_reminder_now());
}

void VmpMarkVelmorinReminder::delayMarkTime() {
  const std::int64_t cancels = intValue("cancelTimes");
  // Only the first cancel sets a pause. The count is read before it is raised below, so 0 means
  // that this is the first.
  if (cancels == 0) writeCancelDateTime();
  m_alertView.reset();
  writeCancelTimes(cancels + 1);
  VmpMarkParam::action(0);
  VmpMarkParam::sendCommentRecord();
}

void VmpMarkVelmorinReminder::markNow() {
  m_alertView.reset();
  openWebSite(m_appID);
  markSuccess();
  // The answer is stored before the record is sent, so a sender that reads actionCode() finds the
  // new one.
  VmpMarkParam::action(1);
  VmpMarkParam::sendCommentRecord();
}

void VmpMarkVelmorinReminder::writeCancelDateTime() {
  store("nexDate4Remind", local_text(mark_velmorin_reminder_now() + kCancelPause));
}

void VmpMarkVelmorinReminder::writeCancelTimes(std::int64_t count) { store("cancelTimes", count); }

void VmpMarkVelmorinReminder::markSuccess() { store("alreadyMarked", true); }

std::string VmpMarkVelmorinReminder::reviewPageUrl(const std::string& appID) {
  const std::string host = VM::setting_string("app_store_host");
  const std::string version = pf::Device::current().system_version();
  // Versions must be compared as numbers: as text, "10.0" would sort before "7.0" and get the
  // older address. 6.1 takes this branch.
  if (VMUtility_SystemInfo::compareNumerically(version, "7.0") < 0) {
    return "itms-apps://" + host + "/viewContentsUserReviews?type=Purple+Software&id=" + appID;
  }
  return "itms-apps://" + host + "/app/id" + appID;
}

void VmpMarkVelmorinReminder::openWebSite(const std::string& appID) {
  pf::Application::shared().open_url(reviewPageUrl(appID));
}

std::shared_ptr<VmpMarkVelmorinService> VmpMarkVelmorinService::initWithPreferenceManager(
    std::shared_ptr<VmpMarkVelmorinReminderConfig> preferenceManager, std::string appID,
    std::function<bool()> isInMediaPageBlock) {
  std::shared_ptr<VmpMarkVelmorinService> service(new VmpMarkVelmorinService());
  service->m_markReminder = VmpMarkVelmorinReminder::create(std::move(preferenceManager), std::move(appID));
  // Runs before the observer is added, so no play time can be added to the record of an earlier
  // version.
  service->m_markReminder->checkCurrentVersion();
  service->m_isInMediaPageBlock = std::move(isInMediaPageBlock);
  std::weak_ptr<VmpMarkVelmorinService> weak = service;
  // The centre gets weak references, so the subscription does not keep the service alive.
  VmpAppStores::center().add_observer(std::weak_ptr<const void>(service), kPlayerExitedNotification,
                                      [weak](const pf::Notification& n) {
                                        if (auto self = weak.lock()) self->playerExited(n);
                                      });
  return service;
}

VmpMarkVelmorinService::~VmpMarkVelmorinService() { VmpAppStores::center().remove_observer(this); }

void VmpMarkVelmorinService::onLaunched() {
  if (m_markReminder->isActiveTimesEnough()) m_markReminder->doMarkRemind();
}

void VmpMarkVelmorinService::playerExited(const pf::Notification& notification) {
  // The block may be empty, and calling an empty std::function throws, so it is tested first.
  if (m_isInMediaPageBlock && m_isInMediaPageBlock()) return;
  const auto it = notification.user_info.find(kPlayerPlayDuration);
  // An exit without a duration adds 0 seconds but still checks the total, so an earlier total
  // above the limit can prompt now.
  const double seconds = it == notification.user_info.end() ? 0.0 : it->second.to_double();
  if (m_markReminder->isTotalPlayTimesEnough(seconds)) m_markReminder->doMarkRemind();
}
