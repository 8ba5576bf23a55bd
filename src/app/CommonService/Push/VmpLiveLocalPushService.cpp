/*
 * Turns a programme's start-time text into one scheduled notification and finds that notification
 * again by the programme id kept in its user info. Sending computes the fire time and hands it to
 * sendLocalPush; cancelling searches the application's scheduled list, so no state is kept here.
 */
#include "app/CommonService/Push/VmpLiveLocalPushService.h"

#include "foundation/VmFormat.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/LocalNotification.h"

#include <charconv>

namespace pf = platform::foundation;

double VmpLiveLocalPushService::numericValue(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  // from_chars accepts neither leading blanks nor a plus sign, so both are stripped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() ? value : 0.0;
}

void VmpLiveLocalPushService::sendPushWithProgram(const VmpLiveProgramRecord& program) {
  const double now = platform::Clock::current()->wall_now().seconds_since_1970;
  const double start = numericValue(program.timestamp);
  // A start text without a number counts as 0, which is long past, so no reminder is set for it.
  if (now > start) return;
  double fire = start - kLeadTime;
  // With a start at 1000 the reminder is due at 820; booked at 900, it fires at 960 instead.
  if (fire < now) fire = now + kLateDelay;
  sendLocalPush(program, pf::Date{fire});
}

void VmpLiveLocalPushService::cancelPushWithProgram(const VmpLiveProgramRecord& program) {
  auto& app = pf::Application::shared();
  for (const auto& n : app.scheduled_local_notifications()) {
    const auto it = n.user_info.find(kLivePushKey);
    // Notifications without this key, such as the download notices, are passed over.
    if (it != n.user_info.end() && it->second.if_string() && *it->second.if_string() == program.programID) {
      app.cancel_local_notification(n.id);
      return;
    }
  }
}

void VmpLiveLocalPushService::sendLocalPush(const VmpLiveProgramRecord& program, const pf::Date& date) {
  pf::LocalNotification reminder;
  reminder.fire_date = date;
  reminder.alert_body = VM::format("您预约的节目%1%即将开始", program.name);
  reminder.alert_action = "直播预约";
  reminder.sound_name = "default";
  reminder.repeat_interval = 0;
  reminder.user_info = pf::Dictionary{{kLivePushKey, program.programID},
                                      {kLiveIdKey, program.liveID},
                                      {kProgramNameKey, program.name},
                                      {kLiveNameKey, program.liveName}};
  pf::Application::shared().schedule_local_notification(std::move(reminder));
}
