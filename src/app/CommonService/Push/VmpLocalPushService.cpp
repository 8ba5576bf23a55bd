/*
 * Announces finished downloads through a small throttle. The last push date alone means a notice
 * went out at once; a wait date as well means a merged notice is planned for that moment, and the
 * count says how many downloads it covers. sendLocalPush moves between these states and picks a
 * fire time, sendPushWithName checks it against the day's window, and the dated overload builds
 * the notice from the count, so the count must be updated first.
 */
#include "app/CommonService/Push/VmpLocalPushService.h"

#include "foundation/VmFormat.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/LocalNotification.h"

#include <cmath>
#include <ctime>

namespace pf = platform::foundation;

pf::Date VmpLocalPushService::todayAt(const pf::Date& now, int hour) {
  const std::time_t t = static_cast<std::time_t>(std::floor(now.seconds_since_1970));
  std::tm local{};
  ::localtime_r(&t, &local);
  local.tm_hour = hour;
  local.tm_min = 0;
  local.tm_sec = 0;
  // Lets mktime work out whether daylight saving applies at the requested hour, which may differ
  // from the current one.
  local.tm_isdst = -1;
  return pf::Date{static_cast<double>(std::mktime(&local))};
}

bool VmpLocalPushService::isValidPushTime(const pf::Date& date, const pf::Date& begin, const pf::Date& end) {
  return date > begin && date < end;
}

void VmpLocalPushService::sendLocalPush(const std::string& name) {
  auto& app = pf::Application::shared();
  if (app.state() != pf::ApplicationState::kBackground) return;
  const pf::Date now = platform::Clock::current()->wall_now();
  const pf::Date begin = todayAt(now, 8);
  const pf::Date end = todayAt(now, 23);
  // Outside the window there is no fire time: the call below then finds the
  // day over and drops the throttle of the evening before.
  std::optional<pf::Date> fire;
  if (isValidPushTime(now, begin, end)) {
    fire = now;
    if (!m_lastPushDate) {
      m_lastPushDate = now;
      m_waitForPushDate.reset();
      m_pushCountNotNotify = 0;
    } else if (!m_waitForPushDate) {
      if (now.seconds_since(*m_lastPushDate) >= kMergePeriod) {
        m_lastPushDate = now;
        m_pushCountNotNotify = 0;
      } else {
        // With a notice at 10:00, a download at 10:20 is planned for 11:00 with count 1, and
        // another at 10:40 replaces it with count 2.
        m_waitForPushDate = m_lastPushDate->adding(kMergePeriod);
        ++m_pushCountNotNotify;
        cancelPush();
        fire = m_waitForPushDate;
      }
    } else if (now < *m_waitForPushDate) {
      ++m_pushCountNotNotify;
      // The pending notice is cancelled and scheduled again for the same moment, now with the
      // latest name and the higher count.
      cancelPush();
      fire = m_waitForPushDate;
    } else if (now.seconds_since(*m_waitForPushDate) < kMergePeriod) {
      // The merged notice of 11:00 is already due, so nothing is cancelled: a download at 11:30
      // opens a new merge for 12:00, counting from 1.
      m_waitForPushDate = m_waitForPushDate->adding(kMergePeriod);
      m_pushCountNotNotify = 1;
      fire = m_waitForPushDate;
    } else {
      // A full hour has passed since the merged notice, so this one goes out at once and the cycle
      // starts afresh.
      m_lastPushDate = now;
      m_waitForPushDate.reset();
      m_pushCountNotNotify = 0;
    }
  }
  sendPushWithName(name, fire, begin, end);
  app.set_badge_number(app.badge_number() + 1);
}

bool VmpLocalPushService::sendPushWithName(const std::string& name, const std::optional<pf::Date>& pushTime,
                                           const pf::Date& begin, const pf::Date& end) {
  // A planned time can fall outside the window while now is inside: a last notice at 22:30 plans
  // 23:30, which is not scheduled, and the throttle is kept until a call made outside the window.
  if (pushTime && isValidPushTime(*pushTime, begin, end)) {
    sendLocalPush(name, *pushTime);
    return true;
  }
  if (!isValidPushTime(platform::Clock::current()->wall_now(), begin, end)) resetLocalPushDate();
  return false;
}

void VmpLocalPushService::sendLocalPush(const std::string& name, const pf::Date& date) {
  pf::LocalNotification notice;
  notice.fire_date = date;
  notice.alert_body = m_pushCountNotNotify > 1 ? VM::format("%1%等%2%部影片下载完成!", name, m_pushCountNotNotify)
                                               : VM::format("%1%下载完成!", name);
  notice.alert_action = "播放";
  notice.repeat_interval = 0;
  notice.user_info = pf::Dictionary{{kCountKey, ""}};
  pf::Application::shared().schedule_local_notification(std::move(notice));
}

void VmpLocalPushService::cancelPush() {
  auto& app = pf::Application::shared();
  for (const auto& n : app.scheduled_local_notifications()) {
    // Matched by the key's presence, not its value; live reminders do not carry this key.
    if (n.user_info.count(kCountKey) != 0) {
      app.cancel_local_notification(n.id);
      return;
    }
  }
}

void VmpLocalPushService::resetLocalPushDate() {
  m_lastPushDate.reset();
  m_waitForPushDate.reset();
  m_pushCountNotNotify = 0;
}
