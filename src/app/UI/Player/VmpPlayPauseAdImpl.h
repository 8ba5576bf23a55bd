#pragma once
// The pause ad of a play: when the user pauses, asks the pause-ad delivery
// controller for an ad and hands what it delivers to the player UI (the
// service's own ad, the e-commerce SDK's or the native network's); reports
// its views and clicks; cancels and hides it when play resumes. Main thread;
// made with create() by the play task.

#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/CommonService/Advt/VmpPauseMovieAdController.h"
#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpPlayPauseAd.h"

#include <memory>
#include <string>

class VmpPlayPauseAdImpl : public VmpPlayPauseAd,
                           public VMPauseMovieAdvtControllerDelegate,
                           public std::enable_shared_from_this<VmpPlayPauseAdImpl> {
public:
  static std::shared_ptr<VmpPlayPauseAdImpl> create() {
    return std::shared_ptr<VmpPlayPauseAdImpl>(new VmpPlayPauseAdImpl());
  }

  // VmpPlayPauseAd
  void setPlayerUIdelegate(std::weak_ptr<PlayUIOperations> ui) override { m_playerUIdelegate = std::move(ui); }
  void playAdWithChannelId(const std::string& channelId, const std::string& mediaId, bool isLocalMedia) override;
  void playAdWithVideoChannelId(const std::string& videoChannelId, const std::string& videoId,
                                const std::string& mediaChannelId, const std::string& mediaId) override;
  void playAdWithLiveChannelId(const std::string& channelId, const std::string& liveId) override;
  void stopPlay() override;
  void showCommonAd() override { m_commonPauseAdReporter.viewReport(); }
  void showTaobaoAd() override { m_tbPauseAdReporter.viewReport(); }
  void clickCommonAd() override;
  void clickTaobaoAd() override { m_tbPauseAdReporter.clickReport(); }

  // VMPauseMovieAdvtControllerDelegate
  void reqPauseMovieInfoFinshed(int kind) override;

  bool openWeb(const std::string& url, std::uint64_t type);
  const std::shared_ptr<VmpPauseMovieAdController>& pauseAd() const { return m_pauseAd; }

private:
  VmpPlayPauseAdImpl() = default;
  std::shared_ptr<PlayUIOperations> ui() const { return m_playerUIdelegate.lock(); }
  // The controller, made on the first request; nullptr when no ad is wanted now.
  std::shared_ptr<VmpPauseMovieAdController> controllerForRequest();

  std::weak_ptr<PlayUIOperations> m_playerUIdelegate;
  std::shared_ptr<VmpPauseMovieAdController> m_pauseAd;
  VmpPauseMovieAdReportManager m_commonPauseAdReporter;
  VmpTaoBao_PausedAdReportManager m_tbPauseAdReporter;
};
