#pragma once
// The report manager of one live play: sends the live play record at once,
// measures the first buffering and every stall after it. Main thread;
// created and released by the play task.

#include "app/CommonService/VmpPlayLiveFirstBufferReport.h"
#include "app/CommonService/VmpPlayLiveStuckBufferReport.h"
#include "app/CommonService/VmpPlayReportMgrBase.h"

#include <memory>
#include <string>

class VmpLivePlayReportMgr : public VmpPlayReportMgrBase {
public:
  explicit VmpLivePlayReportMgr(const std::string& channelId);

  void onPlayStart(const std::string& infoHash, const std::string& clarity, const std::string& serverIP) override;
  void onPlayBuffering(double position) override;
  void onPlayBufferOK() override;
  void onPlayStop(double position, int reason) override;

  VmpPlayBufferReport* currentBufferReport() const { return m_current; }

  const std::unique_ptr<VmpPlayLiveFirstBufferReport> playLiveFirstBufferReport;
  const std::unique_ptr<VmpPlayLiveStuckBufferReport> playLiveStuckBufferReport;

private:
  VmpPlayBufferReport* m_current = nullptr;
};
