#pragma once
// The live-programme bookings as the live screens use them: keeps the
// reminders (VmpLiveLocalPushService) and the bookings store
// (VmpDBServiceLive) in step. Booking again replaces the reminder; listing
// drops overdue bookings (end time passed, or no end time) with their
// reminders and sorts the rest by their start-time text (plain text order,
// not numeric). Shared instance; main thread.

#include "app/CommonService/Database/VmpDBServiceLive.h"

#include <memory>
#include <string>
#include <vector>

class VmpLiveOrderService {
public:
  static std::shared_ptr<VmpLiveOrderService> sharedInstance();

  bool isOrderExistWithProgramID(const std::string& programId) const;
  bool insertOneOrder(const VmpLiveProgramRecord& program);
  bool deleteOneOrder(const VmpLiveProgramRecord& program);
  std::vector<VmpLiveProgramRecord> querryAllRecords();
  std::int64_t getOrderCount() { return static_cast<std::int64_t>(querryAllRecords().size()); }
  static bool isProgramOverdueWithEndTime(const std::string& endTime);
};
