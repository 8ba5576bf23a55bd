/*
 * Passes the events of one play on to its measuring objects. m_current points to the one timing
 * the present buffering: the first-buffer object at creation, then none after a buffer OK or a
 * stop, until the next onPlayBuffering picks the seek or stall object. onPlayStart renews the
 * hash, clarity and server the objects report. The watch and failed reports are never current and
 * get the stop directly.
 */
#include "app/CommonService/VmpPlayReportMgr.h"

#include "app/CommonService/VmpPlayReport.h"

VmpPlayReportMgr::VmpPlayReportMgr(const VmpPlayStartInfo& info)
    : firstBufferReport(VmpPlayFirstBufferReport::sharedInstance()) {
  // The shared object may still hold an earlier play's values, so it is cleared before this play's
  // are written.
  firstBufferReport->reset();
  // The watch report reads the stall count and total from this object when the play stops.
  watchReport->reportStuck = stuckBufferReport;

  VmpPlayReport play;
  play.mid = info.mediaId;
  play.eid = info.episodeId;
  play.vid = info.videoId;
  play.infohash = info.hashId;
  play.isLian = info.lianBo;
  play.mediaType = info.mediaType;
  // The play record goes out whatever validate says; that flag is checked only in the buffering,
  // seek and stop handlers.
  play.report();

  m_current = firstBufferReport.get();
  firstBufferReport->enterPlayerTime = VmpSQLogBase::now();
  firstBufferReport->mid = info.mediaId;
  firstBufferReport->eid = info.episodeId;
  firstBufferReport->vid = info.videoId;
  firstBufferReport->hashId = info.hashId;
  firstBufferReport->bitRateString = info.clarity;
  firstBufferReport->videoType = info.mediaType;
  firstBufferReport->messageId = info.messageID.value_or("");
  firstBufferReport->lian = info.lianBo;
  firstBufferReport->type = info.channelID;
  firstBufferReport->beginPos = info.playPos * 1000.0;

  dragBufferReport->hashid = info.hashId;
  dragBufferReport->bitRate = info.clarity;
  stuckBufferReport->hashid = info.hashId;
  stuckBufferReport->bitRate = info.clarity;
  watchReport->mid = info.mediaId;
  watchReport->episodeId = info.episodeId;
  watchReport->vid = info.videoId;
  watchReport->hashid = info.hashId;
  watchReport->bitRate = info.clarity;
  watchReport->mediaType = info.mediaType;
  watchReport->type = info.channelID;
  // The watch time starts here, at creation, so the time before onPlayStart counts as well.
  watchReport->onStartPlay(info.playPos);
  failedReport->infohash = info.hashId;
  failedReport->bitRate = info.clarity;
}

// Clears the measured values and identities but leaves m_current and the watch report's link to
// the stall object in place.
void VmpPlayReportMgr::reset() {
  firstBufferReport->reset();
  dragBufferReport->reset();
  stuckBufferReport->reset();
  watchReport->reset();
  failedReport->reset();
}

void VmpPlayReportMgr::onPlayStart(const std::string& infoHash, const std::string& clarity,
                                   const std::string& serverIP) {
  firstBufferReport->hashId = infoHash;
  firstBufferReport->bitRateString = clarity;
  firstBufferReport->serverIP = serverIP;
  // The first-buffer duration counts from here, while its total counts from enterPlayerTime, set
  // in the constructor.
  firstBufferReport->startBufferTime = VmpSQLogBase::now();
  dragBufferReport->hashid = infoHash;
  dragBufferReport->bitRate = clarity;
  dragBufferReport->serverIP = serverIP;
  stuckBufferReport->hashid = infoHash;
  stuckBufferReport->bitRate = clarity;
  stuckBufferReport->serverIP = serverIP;
  watchReport->hashid = infoHash;
  watchReport->bitRate = clarity;
  failedReport->infohash = infoHash;
  failedReport->bitRate = clarity;
  failedReport->serverIP = serverIP;
}

void VmpPlayReportMgr::onPlayBuffering(double position) {
  if (!validate) return;
  // A pending seek wins even over an object that is already current. Without one, a repeated
  // buffering event stays with the current object.
  if (dragBufferReport->isPending()) {
    m_current = dragBufferReport.get();
  } else if (!m_current) {
    m_current = stuckBufferReport.get();
  }
  m_current->onPlayBuffering(position);
}

void VmpPlayReportMgr::onPlayBufferOK() {
  if (!validate) return;
  if (m_current) m_current->onPlayBufferOK();
  // A seek that got its buffer OK too early is still pending, so the next buffering selects the
  // seek object again.
  m_current = nullptr;
}

void VmpPlayReportMgr::onPlayStop(double position, int reason) {
  if (!validate) return;
  // This must come before the watch report: a stall cut off by the stop is added to the count and
  // total here, and the watch record reads them next.
  if (m_current) m_current->onPlayStop(position, reason);
  m_current = nullptr;
  watchReport->onPlayStop(position, reason);
  failedReport->onPlayStop(position, reason);
}

void VmpPlayReportMgr::onPlayDrag(double fromPlayPos, double playAblePos, double toPlayPos) {
  if (!validate) return;
  // Only notes the seek; m_current changes at the next onPlayBuffering.
  dragBufferReport->onPlayDrag(fromPlayPos, playAblePos, toPlayPos);
}
