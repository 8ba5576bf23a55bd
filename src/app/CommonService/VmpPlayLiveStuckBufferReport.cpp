/*
 * onPlayBuffering notes when a stall begins, and report closes it on a buffer OK or an accepted
 * stop.
 */
#include "app/CommonService/VmpPlayLiveStuckBufferReport.h"

#include "app/CommonService/VmpLiveStuckSQLog.h"
#include "app/CommonService/VmpReportInterface.h"

void VmpPlayLiveStuckBufferReport::onPlayBuffering(double) { startBufferTime = VmpSQLogBase::now(); }

void VmpPlayLiveStuckBufferReport::onPlayStop(double, int reason) {
  if (reason == VmpPlayReportMgrBase::kReplaced || reason == VmpPlayReportMgrBase::kClarityChanged) return;
  report(VmpPlayReportMgrBase::stopStatus(reason));
}

void VmpPlayLiveStuckBufferReport::report(int status) {
  const double now = VmpSQLogBase::now();
  // A stall from 100.0 to 102.5 s gives 2500; with no start noted the result is 0 and the check
  // below drops it.
  const double stuck = (now - startBufferTime.value_or(now)) * 1000.0;
  // Cleared before the early return, so a dropped stall leaves no start time behind.
  startBufferTime.reset();
  if (stuck < 1.0) return;
  VmpLiveStuckSQLog record;
  record.hashId = hashId;
  record.channelId = channelId;
  record.status = status;
  record.stuckTime = stuck;
  VmpReportInterface::sharedInstance()->addASQLog(record);
}
