/*
 * Turns a stop with reason kPlayFailed into one record, built from the fields the manager filled
 * in beforehand; any other reason returns early.
 */
#include "app/CommonService/VmpPlayFailedReport.h"

#include "app/CommonService/VmpPlayFaildSQLog.h"
#include "app/CommonService/VmpPlayReportMgrBase.h"
#include "app/CommonService/VmpReportInterface.h"

void VmpPlayFailedReport::onPlayStop(double position, int reason) {
  if (reason != VmpPlayReportMgrBase::kPlayFailed) return;
  VmpPlayFaildSQLog record;
  record.infohash = infohash;
  record.serverIP = serverIP;
  // Seconds become milliseconds: 12.5 gives 12500.
  record.pos = position * 1000.0;
  record.failedReason = kPlayFailedError;
  record.bitRate = VmpReportInterface::clarityCode(bitRate);
  VmpReportInterface::sharedInstance()->addASQLog(record);
}

void VmpPlayFailedReport::reset() {
  infohash.clear();
  bitRate.clear();
  serverIP.clear();
}
