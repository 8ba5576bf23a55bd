/*
 * Keeps each booking in the store paired with its scheduled reminder: booking and deleting touch
 * both sides. Listing also cleans up, since it deletes overdue bookings as it goes; counting goes
 * through the same listing and so has the same effect.
 */
#include "app/CommonService/Push/VmpLiveOrderService.h"

#include "app/CommonService/Push/VmpLiveLocalPushService.h"
#include "platform/Clock.h"

#include <algorithm>

std::shared_ptr<VmpLiveOrderService> VmpLiveOrderService::sharedInstance() {
  static const auto instance = std::make_shared<VmpLiveOrderService>();
  return instance;
}

bool VmpLiveOrderService::isOrderExistWithProgramID(const std::string& programId) const {
  return VmpDBServiceLive::shareInstance()->isExistingRecord(programId);
}

bool VmpLiveOrderService::insertOneOrder(const VmpLiveProgramRecord& program) {
  // The lookup has to come before the store is written, or a new booking would look like an old
  // one. Without the cancel, booking again would leave two reminders with the same id, and a later
  // cancel removes only one.
  if (isOrderExistWithProgramID(program.programID)) VmpLiveLocalPushService::cancelPushWithProgram(program);
  VmpLiveLocalPushService::sendPushWithProgram(program);
  return VmpDBServiceLive::shareInstance()->insertOrUpdateDataToTable(program);
}

bool VmpLiveOrderService::deleteOneOrder(const VmpLiveProgramRecord& program) {
  VmpLiveLocalPushService::cancelPushWithProgram(program);
  return VmpDBServiceLive::shareInstance()->deleteOneRecordWithProgramId(program);
}

bool VmpLiveOrderService::isProgramOverdueWithEndTime(const std::string& endTime) {
  return platform::Clock::current()->wall_now().seconds_since_1970 > VmpLiveLocalPushService::numericValue(endTime);
}

std::vector<VmpLiveProgramRecord> VmpLiveOrderService::querryAllRecords() {
  std::vector<VmpLiveProgramRecord> all = VmpDBServiceLive::shareInstance()->querryAllRecords();
  for (auto it = all.begin(); it != all.end();) {
    if (isProgramOverdueWithEndTime(it->endtimestamp)) {
      // Must precede the erase, which invalidates the record passed here by reference.
      deleteOneOrder(*it);
      it = all.erase(it);
    } else {
      ++it;
    }
  }
  // Stable, so bookings with equal start texts keep the store's order.
  std::stable_sort(all.begin(), all.end(),
                   [](const VmpLiveProgramRecord& a, const VmpLiveProgramRecord& b) { return a.timestamp < b.timestamp; });
  return all;
}
