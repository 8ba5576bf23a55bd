#pragma once
// The single entry of all playback. Keeps one play task per kind (long
// video, short video, download, live), makes the right one current, stops
// the task of another kind first and hands the player UI and the media page
// to the task; forwards the player UI's actions to the current task (the ad
// video, when there is one, takes precedence); answers whether a video
// plays. Leaving the player posts "kPlayerExitedNotification" with the
// manager as its object and the seconds since the last play operation.
//
// At most one kind slot is filled; a slot is reused by later plays of its
// kind. Main thread only.

#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpPlayAd.h"
#include "app/UI/Player/VmpPlayLive.h"
#include "app/UI/Player/VmpPlayLocal.h"
#include "app/UI/Player/VmpPlayMedia.h"
#include "app/UI/Player/VmpPlayVideo.h"
#include "platform/Object.h"

#include <functional>
#include <memory>
#include <optional>

class VmpPlayManager : public platform::foundation::Object,
                       public VmpPlayUICallBackProtocol,
                       public std::enable_shared_from_this<VmpPlayManager> {
public:
  std::string class_name() const override { return "VmpPlayManager"; }
  static constexpr const char* kPlayerExitedNotification = "kPlayerExitedNotification";
  static constexpr const char* kPlayerPlayDuration = "kPlayerPlayDuration";
  static constexpr const char* kRequestLocalMediaEpisode = "vmpRequestLocalMediaEpisode";
  using AdFactory = std::function<std::shared_ptr<VmpPlayAd>(std::weak_ptr<PlayUIOperations>)>;

  static std::shared_ptr<VmpPlayManager> sharedInstance();
  // Tests: a fresh shared manager.
  static void releaseInstance();
  static std::shared_ptr<VmpPlayManager> create() { return std::shared_ptr<VmpPlayManager>(new VmpPlayManager()); }

  void setPlayerUIdelegate(const std::shared_ptr<PlayUIOperations>& ui);
  void setMeidaPagedelegate(std::weak_ptr<VmpMediaPageDelegate> page) { m_mediaPageDelegate = std::move(page); }
  void setPlayAdFactory(AdFactory factory) { m_adFactory = std::move(factory); }

  void playAdWithUrl(const std::string& url, const std::string& title);
  void playMediaWithMediaId(const std::string& mediaId);
  void playMediaWithMediaProfile(std::shared_ptr<VmpEntityMediaProfile> profile,
                                 std::shared_ptr<VmpEntityMediaEpisodes> episodeList,
                                 std::shared_ptr<VmpMediaEpisodeEntity> episode, std::string messageId);
  void playVideoWithMediaProfile(std::shared_ptr<VmpEntityMediaProfile> profile,
                                 std::shared_ptr<VmpEntityVideoProfile> videoProfile,
                                 std::vector<VmpPlayVideo::Video> videoList, std::string messageId);
  void playLocalMedia(const std::shared_ptr<VmpTaskEntity>& record);
  void playLiveWithLiveId(const std::string& liveId, const std::string& liveName, const std::string& channelId);

  void stopPlay();
  void quitPlay();
  // The application ends: the play on screen leaves its position in the
  // history; it is neither stopped nor reported.
  void savePlayPosition();
  void notifyPlayDuration();
  bool isPlaying() const;
  bool isInPlayerUI() const { return !m_playerUIdelegate.expired(); }
  std::weak_ptr<PlayUIOperations> playerUIdelegate() const { return m_playerUIdelegate; }
  bool isFullScreen() const;
  void videoList(std::vector<VmpPlayVideo::Video> list);
  std::shared_ptr<VmpTaskEntity> localCurrentPlayTask() const;
  void pausePlay();
  void resumePlay();

  // VmpPlayUICallBackProtocol
  void ui_retryPlay() override;
  void ui_3GPlay() override;
  void ui_preAdvtClicked() override;
  void ui_pauseAdvtLoaded(bool loaded) override;
  void ui_pauseAdvtClicked() override;
  void ui_pauseAdvtClosed() override {}
  void ui_taobaoPauseAdvtLoaded(bool loaded) override;
  void ui_taobaoPauseAdvtClicked() override;
  void ui_pause() override;
  void ui_play() override;
  void ui_seek(double fromTime, double bufferTime, double toTime) override;
  void ui_bitRateChanged(const std::string& clarityName) override;
  void ui_playerScaleChanged(bool fill) override;
  void ui_stopPlay() override { quitPlay(); }
  void ui_playPrev() override;
  void ui_playNext() override;
  std::vector<std::shared_ptr<VmpTaskEntity>> ui_selectEposides() override;
  void ui_addMovieObservers() override;
  void ui_removeMovieObservers() override;

  // Inspection.
  const std::shared_ptr<VmpPlayTask>& playTask() const { return m_playTask; }
  const std::shared_ptr<VmpPlayAd>& playAd() const { return m_playAd; }
  const std::shared_ptr<VmpPlayMedia>& playMedia() const { return m_playMedia; }
  const std::shared_ptr<VmpPlayVideo>& playVideo() const { return m_playVideo; }
  const std::shared_ptr<VmpPlayLocal>& playLocal() const { return m_playLocal; }
  const std::shared_ptr<VmpPlayLive>& playLive() const { return m_playLive; }

private:
  VmpPlayManager() = default;
  // Stops the current task when it is not `slot`.
  void stopAnotherKind(const std::shared_ptr<VmpPlayTask>& slot);
  template <class T>
  std::shared_ptr<T>& takeSlot(std::shared_ptr<T>& slot);
  void becameCurrent(std::shared_ptr<VmpPlayTask> task);

  std::optional<platform::TimePoint> m_startPlayTime;
  std::shared_ptr<VmpPlayTask> m_playTask;
  std::shared_ptr<VmpPlayAd> m_playAd;
  std::shared_ptr<VmpPlayMedia> m_playMedia;
  std::shared_ptr<VmpPlayVideo> m_playVideo;
  std::shared_ptr<VmpPlayLocal> m_playLocal;
  std::shared_ptr<VmpPlayLive> m_playLive;
  std::weak_ptr<PlayUIOperations> m_playerUIdelegate;
  std::weak_ptr<VmpMediaPageDelegate> m_mediaPageDelegate;
  AdFactory m_adFactory;
};
