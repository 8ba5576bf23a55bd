#pragma once
// The report manager of one on-demand play. At creation it sends the play
// record and makes the shared first-buffer object current; later buffering
// goes to the seek object when a seek is pending, else to the stall
// object. While `validate` is false (a finished download) buffering, seeks
// and the stop are ignored. A stop for a failed play (reason 4) also sends
// the play-failed record. Main thread; created and released by the play task.

#include "app/CommonService/VmpPlayDragBufferReport.h"
#include "app/CommonService/VmpPlayFailedReport.h"
#include "app/CommonService/VmpPlayFirstBufferReport.h"
#include "app/CommonService/VmpPlayReportMgrBase.h"
#include "app/CommonService/VmpPlayStuckBufferReport.h"
#include "app/CommonService/VmpPlayWatchReport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct VmpPlayStartInfo {
  double playPos = 0; // seconds, the play-history position
  std::string mediaId, episodeId;
  std::string hashId;  // none for short videos
  std::string videoId; // short videos only
  std::string clarity;
  std::int32_t mediaType = 1; // 1 long video, 2 short video
  std::optional<std::string> messageID;
  bool lianBo = false; // started by next or previous episode
  std::string channelID;
};

class VmpPlayReportMgr : public VmpPlayReportMgrBase {
public:
  explicit VmpPlayReportMgr(const VmpPlayStartInfo& info);

  void reset() override;
  void onPlayStart(const std::string& infoHash, const std::string& clarity, const std::string& serverIP) override;
  void onPlayBuffering(double position) override;
  void onPlayBufferOK() override;
  void onPlayStop(double position, int reason) override;
  void onPlayDrag(double fromPlayPos, double playAblePos, double toPlayPos) override;
  void pauseButtonClicked() override { watchReport->pauseButtonClicked(); }
  void playButtonClicked() override { watchReport->playButtonClicked(); }

  VmpPlayBufferReport* currentBufferReport() const { return m_current; }

  const std::shared_ptr<VmpPlayFirstBufferReport> firstBufferReport;
  const std::shared_ptr<VmpPlayDragBufferReport> dragBufferReport = std::make_shared<VmpPlayDragBufferReport>();
  const std::shared_ptr<VmpPlayStuckBufferReport> stuckBufferReport = std::make_shared<VmpPlayStuckBufferReport>();
  const std::shared_ptr<VmpPlayWatchReport> watchReport = std::make_shared<VmpPlayWatchReport>();
  const std::shared_ptr<VmpPlayFailedReport> failedReport = std::make_shared<VmpPlayFailedReport>();

private:
  VmpPlayBufferReport* m_current = nullptr; // one of the objects above, or none
};
