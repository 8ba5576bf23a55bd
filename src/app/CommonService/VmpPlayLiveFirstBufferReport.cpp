/*
 * Sends a record with two durations that end at the same moment, one counted from startBufferTime
 * and one from enterPlayTime, which the constructor sets. A stop that is not filtered out ends the
 * measurement just as a buffer OK does.
 */
#include "app/CommonService/VmpPlayLiveFirstBufferReport.h"

#include "app/CommonService/VmpLiveFbufferSQLog.h"
#include "app/CommonService/VmpReportInterface.h"

VmpPlayLiveFirstBufferReport::VmpPlayLiveFirstBufferReport(std::string channel)
    : channelId(std::move(channel)), enterPlayTime(VmpSQLogBase::now()) {}

void VmpPlayLiveFirstBufferReport::onPlayStop(double, int reason) {
  if (reason == VmpPlayReportMgrBase::kReplaced || reason == VmpPlayReportMgrBase::kClarityChanged) return;
  report(VmpPlayReportMgrBase::stopStatus(reason));
}

void VmpPlayLiveFirstBufferReport::report(int status) {
  const double now = VmpSQLogBase::now();
  VmpLiveFbufferSQLog record;
  record.hashId = hashId;
  record.channelId = channelId;
  record.status = status;
  record.bufferTime = (now - startBufferTime.value_or(now)) * 1000.0;
  record.realBufferTime = (now - enterPlayTime.value_or(now)) * 1000.0;
  VmpReportInterface::sharedInstance()->addASQLog(record);
  // With both times cleared, a further report would carry durations of 0 unless they are set
  // again.
  startBufferTime.reset();
  enterPlayTime.reset();
}
