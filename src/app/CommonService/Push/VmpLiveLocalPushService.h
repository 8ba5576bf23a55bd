#pragma once
// Live reminders: a local notification 180 s before a booked programme
// starts (60 s from now when that moment has passed; none once the
// programme has started). Body "您预约的节目%@即将开始", action "直播预约",
// the default sound, user info {"LivePush": programme id, "liveID",
// "programName", "liveName"}. Stateless; main thread; time is the platform
// clock's wall time.

#include "app/CommonService/Database/VmpDBServiceLive.h"
#include "platform/Date.h"

#include <string_view>

class VmpLiveLocalPushService {
public:
  static constexpr const char* kLivePushKey = "LivePush";
  static constexpr const char* kLiveIdKey = "liveID";
  static constexpr const char* kProgramNameKey = "programName";
  static constexpr const char* kLiveNameKey = "liveName";
  static constexpr double kLeadTime = 180.0;
  static constexpr double kLateDelay = 60.0;

  static void sendPushWithProgram(const VmpLiveProgramRecord& program);
  // Cancels the first scheduled reminder of the programme's id (at most one).
  static void cancelPushWithProgram(const VmpLiveProgramRecord& program);
  static void sendLocalPush(const VmpLiveProgramRecord& program, const platform::foundation::Date& date);

  // The leading decimal number of a text ("1500000000", "12.5x" -> 12.5);
  // 0 when it starts with none. Independent of any locale.
  static double numericValue(std::string_view text);
};
