#pragma once
// Download notices: while the application is in the background, a finished
// download is announced by a local notification, at most one per hour and
// only strictly between 08:00 and 23:00 local time. Downloads finishing
// within the hour after a notice are merged into one pending notice at the
// end of that hour, naming the latest download and, from the second merged
// one on, how many were merged. Every download finished in the background
// adds 1 to the application's badge, announced or not.
//
// Notice: body "%@下载完成!" (or "%@等%d部影片下载完成!" when more than one
// download is merged), action "播放", no sound, user info {"count": ""}.
//
// The throttle state lives in memory only. Owned by the push facade; main
// thread. Time is the platform clock's wall time; the day's window is taken
// in the local time zone.

#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>

class VmpLocalPushService {
public:
  static constexpr const char* kCountKey = "count";
  static constexpr double kMergePeriod = 3600.0;

  void sendLocalPush(const std::string& name);
  // Schedules the notice when `pushTime` lies in the window; otherwise, when
  // now lies outside it too (or there is no time), resets the throttle.
  bool sendPushWithName(const std::string& name, const std::optional<platform::foundation::Date>& pushTime,
                        const platform::foundation::Date& begin, const platform::foundation::Date& end);
  void sendLocalPush(const std::string& name, const platform::foundation::Date& date);
  static bool isValidPushTime(const platform::foundation::Date& date, const platform::foundation::Date& begin,
                              const platform::foundation::Date& end);
  // Cancels the first scheduled download notice (at most one).
  static void cancelPush();
  void resetLocalPushDate();

  // Today (in the local time zone of `now`) at hour:00:00.
  static platform::foundation::Date todayAt(const platform::foundation::Date& now, int hour);

  const std::optional<platform::foundation::Date>& lastPushDate() const { return m_lastPushDate; }
  const std::optional<platform::foundation::Date>& waitForPushDate() const { return m_waitForPushDate; }
  std::int32_t pushCountNotNotify() const { return m_pushCountNotNotify; }

private:
  std::optional<platform::foundation::Date> m_lastPushDate;
  std::optional<platform::foundation::Date> m_waitForPushDate;
  std::int32_t m_pushCountNotNotify = 0;
};
