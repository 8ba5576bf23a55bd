/*
 * A seek is held as one pending measurement, marked by a nonzero startDragTime. onPlayDrag opens
 * it, and onPlayBufferOK or onPlayStop closes it through send, which turns the stored seconds into
 * milliseconds.
 */
#include "app/CommonService/VmpPlayDragBufferReport.h"

#include "app/CommonService/VmpDragBufferSQLog.h"
#include "app/CommonService/VmpReportInterface.h"

void VmpPlayDragBufferReport::send(bool success, double duration) {
  VmpDragBufferSQLog record;
  record.ih = hashid;
  record.isSuccess = success;
  record.dpos = beforeDragPlayAblePos * 1000.0;
  record.spos = beforeDragPlayPos * 1000.0;
  record.bpos = dragToPlayPos * 1000.0;
  record.btm = duration * 1000.0;
  record.bitRate = VmpReportInterface::clarityCode(bitRate);
  record.serverIP = serverIP;
  VmpReportInterface::sharedInstance()->addASQLog(record);
}

void VmpPlayDragBufferReport::onPlayDrag(double from, double playable, double to) {
  if (isPending()) {
    // The earlier seek is sent before the fields below are overwritten, because send reads its
    // positions from them.
    send(false, VmpSQLogBase::now() - startDragTime);
    startDragTime = 0;
  }
  beforeDragPlayPos = from;
  beforeDragPlayAblePos = playable;
  dragToPlayPos = to;
  startDragTime = VmpSQLogBase::now();
}

void VmpPlayDragBufferReport::onPlayBufferOK() {
  if (!isPending()) return;
  const double duration = VmpSQLogBase::now() - startDragTime;
  // A buffer OK after 0.3 s leaves startDragTime as it is, so a later one is still measured from
  // the seek itself; exactly 0.5 s is sent.
  if (duration < kMinimumSeconds) return;
  send(true, duration);
  startDragTime = 0;
}

void VmpPlayDragBufferReport::onPlayStop(double, int) {
  if (!isPending()) return;
  send(false, VmpSQLogBase::now() - startDragTime);
  startDragTime = 0;
}

void VmpPlayDragBufferReport::reset() {
  beforeDragPlayPos = beforeDragPlayAblePos = dragToPlayPos = 0;
  startDragTime = 0;
  hashid.clear();
  bitRate.clear();
  serverIP.clear();
}
