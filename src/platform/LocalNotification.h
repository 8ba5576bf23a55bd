#pragma once
// A local notification as the application schedules it: shown at its fire
// date with a body and an action, carrying user info back when it is opened.

#include "platform/Date.h"
#include "platform/Value.h"

#include <cstdint>
#include <string>

namespace platform::foundation {

struct LocalNotification {
  std::uint64_t id = 0; // set by Application::schedule_local_notification
  Date fire_date;
  std::string alert_body;
  std::string alert_action;
  std::string sound_name;        // empty: silent
  std::string time_zone;         // empty: the default time zone
  std::int64_t repeat_interval = 0; // seconds between repeats; 0: once
  Dictionary user_info;
};

} // namespace platform::foundation
