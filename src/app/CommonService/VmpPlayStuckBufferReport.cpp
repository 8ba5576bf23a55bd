/*
 * Times a stall from onPlayBuffering to the buffer OK or stop, sends a record for it and adds it
 * to running totals that last until reset.
 */
#include "app/CommonService/VmpPlayStuckBufferReport.h"

#include "app/CommonService/VmpPlayStuckSQLog.h"
#include "app/CommonService/VmpReportInterface.h"

void VmpPlayStuckBufferReport::onPlayBuffering(double position) {
  stuckPos = position;
  stuckStartTm = VmpSQLogBase::now();
}

void VmpPlayStuckBufferReport::onPlayBufferOK() { report(true); }

void VmpPlayStuckBufferReport::onPlayStop(double, int) { report(false); }

void VmpPlayStuckBufferReport::report(bool success) {
  const double now = VmpSQLogBase::now();
  // A start of 0 means none was noted; using now instead gives a duration of 0 rather than the
  // seconds since 1970.
  const double duration = now - (stuckStartTm != 0 ? stuckStartTm : now);
  // Stalls of 2 s and 3 s leave a count of 2 and a total of 5, which the watch report sends at the
  // stop.
  ++stuckCount;
  stuckTotal += duration;
  VmpPlayStuckSQLog record;
  record.infohash = hashid;
  record.isSuccess = success;
  record.stkpos = stuckPos * 1000.0;
  record.stktm = duration * 1000.0;
  record.bitRate = VmpReportInterface::clarityCode(bitRate);
  record.serverIP = serverIP;
  VmpReportInterface::sharedInstance()->addASQLog(record);
}

void VmpPlayStuckBufferReport::reset() {
  stuckStartTm = stuckPos = stuckTotal = 0;
  stuckCount = 0;
  hashid.clear();
  bitRate.clear();
  serverIP.clear();
}
