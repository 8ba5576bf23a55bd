/*
 * The shared object is itself the record: sendWithStatus fills the inherited fields, passes the
 * object to the report interface and then clears it.
 */
#include "app/CommonService/VmpPlayFirstBufferReport.h"

#include "app/CommonService/VmpReportInterface.h"

std::shared_ptr<VmpPlayFirstBufferReport> VmpPlayFirstBufferReport::sharedInstance() {
  static auto* instance = new std::shared_ptr<VmpPlayFirstBufferReport>(new VmpPlayFirstBufferReport());
  return *instance;
}

void VmpPlayFirstBufferReport::reset() {
  // Assigning a fresh record through the base reference resets the inherited fields only, so the
  // members added by this class are cleared one by one.
  static_cast<VmpFirstBufferSQLog&>(*this) = VmpFirstBufferSQLog();
  startBufferTime.reset();
  enterPlayerTime.reset();
  bitRateString.clear();
}

void VmpPlayFirstBufferReport::sendWithStatus(int s) {
  const double t = now();
  status = s;
  bitRate = VmpReportInterface::clarityCode(bitRateString);
  // Without a start time value_or(t) yields t, and the duration is 0.
  bufferTime = (t - startBufferTime.value_or(t)) * 1000.0;
  totalBufferTime = (t - enterPlayerTime.value_or(t)) * 1000.0;
  VmpReportInterface::sharedInstance()->addASQLog(*this);
  reset();
}

void VmpPlayFirstBufferReport::onPlayBufferOK() { sendWithStatus(0); }

void VmpPlayFirstBufferReport::onPlayStop(double, int reason) { sendWithStatus(VmpPlayReportMgrBase::stopStatus(reason)); }
