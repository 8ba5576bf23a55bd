/*
 * Switches one non-owning pointer, m_current, between two report objects that the manager owns. It
 * starts on the first-buffer report, goes null when buffering ends or play stops, and the next
 * buffering picks the stall report. Both get the info hash in onPlayStart.
 */
#include "app/CommonService/VmpLivePlayReportMgr.h"

#include "app/CommonService/VmpLivePlaySQLog.h"
#include "app/CommonService/VmpReportInterface.h"

namespace {

// Returns its argument so that the record can go out inside the initializer list, before either
// report object exists; hashId is still empty then.
std::string sendPlayRecord(const std::string& channelId) {
  VmpLivePlaySQLog record;
  record.channelId = channelId;
  VmpReportInterface::sharedInstance()->addASQLog(record);
  return channelId;
}

} // namespace

VmpLivePlayReportMgr::VmpLivePlayReportMgr(const std::string& channelId)
    : playLiveFirstBufferReport(std::make_unique<VmpPlayLiveFirstBufferReport>(sendPlayRecord(channelId))),
      playLiveStuckBufferReport(std::make_unique<VmpPlayLiveStuckBufferReport>(channelId)) {
  validate = true;
  m_current = playLiveFirstBufferReport.get();
}

void VmpLivePlayReportMgr::onPlayStart(const std::string& infoHash, const std::string&, const std::string&) {
  playLiveFirstBufferReport->hashId = infoHash;
  playLiveStuckBufferReport->hashId = infoHash;
  playLiveFirstBufferReport->startBufferTime = VmpSQLogBase::now();
}

void VmpLivePlayReportMgr::onPlayBuffering(double position) {
  if (!m_current) m_current = playLiveStuckBufferReport.get();
  m_current->onPlayBuffering(position);
}

void VmpLivePlayReportMgr::onPlayBufferOK() {
  if (m_current) m_current->onPlayBufferOK();
  m_current = nullptr;
}

void VmpLivePlayReportMgr::onPlayStop(double position, int reason) {
  // With no buffering under way m_current is null, so a stop during smooth play reports nothing
  // here.
  if (m_current) m_current->onPlayStop(position, reason);
  m_current = nullptr;
}
