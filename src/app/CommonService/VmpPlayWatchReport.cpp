/*
 * onStartPlay fixes the start position and time, the button handlers add up pauses, and onPlayStop
 * completes the picture and sends it. Stalls are not measured here but read from reportStuck.
 */
#include "app/CommonService/VmpPlayWatchReport.h"

#include "app/CommonService/VmpPlayTotalTimeSQLog.h"
#include "app/CommonService/VmpReportInterface.h"

#include <cmath>

void VmpPlayWatchReport::onStartPlay(double position) {
  startPlayPos = position;
  startPlayTm = VmpSQLogBase::now();
}

void VmpPlayWatchReport::pauseButtonClicked() {
  ++pauseButtonClickCount;
  lastPauseButtonClickedTime = VmpSQLogBase::now();
}

void VmpPlayWatchReport::playButtonClicked() {
  // A play click without a pause before it adds nothing.
  if (!lastPauseButtonClickedTime) return;
  // A pause at 100 s and a play at 130 s add 30; clearing the pause time keeps a second play click
  // from adding it again.
  totalPuaseTime += VmpSQLogBase::now() - *lastPauseButtonClickedTime;
  lastPauseButtonClickedTime.reset();
}

void VmpPlayWatchReport::onPlayStop(double position, int reason) {
  switch (reason) {
  case 0:
  case 2:
  case 3:
  case 4:
    interruptReason = reason;
    break;
  default:
    // Background, a failed task and a failed profile (5, 6 and 7) are sent as 1, like a user quit.
    interruptReason = 1;
  }
  endPlayPos = position;
  // Wall time since onStartPlay, with pauses and stalls included; the record carries those
  // separately.
  send(VmpSQLogBase::now() - startPlayTm);
}

void VmpPlayWatchReport::send(double watchSeconds) {
  // Moves of less than a second count as none: 10.0 to 10.6 is sent as 10600 for both positions.
  if (std::fabs(endPlayPos - startPlayPos) < 1.0) startPlayPos = endPlayPos;
  VmpPlayTotalTimeSQLog record;
  record.infohash = hashid;
  record.spos = startPlayPos * 1000.0;
  record.epos = endPlayPos * 1000.0;
  record.vtm = watchSeconds * 1000.0;
  record.pn = reportStuck ? reportStuck->stuckCount : 0;
  record.tu = (reportStuck ? reportStuck->stuckTotal : 0) * 1000.0;
  record.mid = mid;
  record.eid = episodeId;
  record.vid = vid;
  record.bitRate = VmpReportInterface::clarityCode(bitRate);
  record.videoType = mediaType;
  record.pbre = interruptReason;
  record.totalPauseCount = pauseButtonClickCount;
  record.totalPauseTime = totalPuaseTime * 1000.0;
  record.type = type;
  VmpReportInterface::sharedInstance()->addASQLog(record);
  // Only the pause figures start afresh after a send; positions, start time and identity stay
  // until reset or the next assignment.
  pauseButtonClickCount = 0;
  lastPauseButtonClickedTime.reset();
  totalPuaseTime = 0;
}

void VmpPlayWatchReport::reset() {
  startPlayPos = endPlayPos = startPlayTm = 0;
  interruptReason = 0;
  pauseButtonClickCount = 0;
  lastPauseButtonClickedTime.reset();
  totalPuaseTime = 0;
  mediaType = 0;
  bitRate.clear();
  mid.clear();
  episodeId.clear();
  hashid.clear();
  vid.clear();
  type.clear();
}
