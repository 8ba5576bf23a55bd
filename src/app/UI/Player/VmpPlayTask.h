#pragma once
// The base of every play task: one object per kind of item (long video,
// short video, download, live), reused for each item of that kind. For the
// item it plays it obtains a kernel task, waits for the kernel web
// server's port, builds the play address, drives a movie player, keeps the
// play state as bits, runs three run-loop timers, tells the player UI what
// to show and ends every play with one of the stop operations, which save
// the position, send the stop report and release the kernel task.
//
// State bits: 0x01 closed, 0x02 first buffering, 0x04 buffering,
// 0x08 buffered, 0x10 playing, 0x20 paused, 0x40 paused by the user. Values
// set whole: 1 closed, 0x22 start, 0x24 restart, 0x64 restart waiting for
// the user's play.
//
// Main thread only. Made with create<T>(); the timers hold the task weakly
// and every stop path stops them.

#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpPlayTaskDeps.h"
#include "app/UI/Player/VmpPlayerDelegate.h"
#include "app/Utility/VmpAppContext.h"
#include "platform/Clock.h"
#include "platform/Object.h"
#include "platform/Timer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpMediaPageDelegate {
public:
  virtual ~VmpMediaPageDelegate() = default;
  // Optional operations: answersX() says whether the page implements X.
  virtual bool answersHasPrevues() const { return false; }
  virtual bool hasPrevues() { return false; }
  virtual void playPrevues() {}
  virtual bool answersHasMediaAdvance() const { return false; }
  virtual bool hasMediaAdvance() { return false; }
  virtual bool answersPlayMediaAdvance() const { return false; }
  virtual void playMediaAdvance() {}
  virtual bool answersHasRelates() const { return false; }
  virtual bool hasRelates() { return false; }
  virtual void playRelates() {}
};

class VmpPlayTask : public platform::foundation::Object,
                    public VmpPlayerDelegate,
                    public VmpDownloadPlayTaskDelegate,
                    public VmpAppContextDelegate,
                    public VmpPlayPreAdDelegate,
                    public std::enable_shared_from_this<VmpPlayTask> {
public:
  enum StateBit : int64_t {
    kClosed = 0x01,
    kFirstBuffering = 0x02,
    kBuffering = 0x04,
    kBuffered = 0x08,
    kPlaying = 0x10,
    kPaused = 0x20,
    kUserPaused = 0x40,
  };
  static constexpr double kTimeOutSeconds = 10.0;
  static constexpr double kTickSeconds = 1.0;
  static constexpr double kBufferAheadSeconds = 5.0;
  static constexpr double kEndSlackSeconds = 0.1;
  static constexpr double kSeekFinishSeconds = 3.0;

  static constexpr const char* kRetryMediaPlay = "kRetryMediaPlay";
  static constexpr const char* kPlayFinishedNotification = "kPlayFinishedNotification";
  static constexpr const char* kNewEpisodeBeginPlay = "newEpisodeBeginPlayNotification";

  // A task travels as the sender of the notifications it posts about its
  // item (an observer may then ask for one task's news only).
  std::string class_name() const override { return "VmpPlayTask"; }

  template <class T>
  static std::shared_ptr<T> create() {
    auto task = std::shared_ptr<T>(new T());
    task->init();
    return task;
  }
  ~VmpPlayTask() override;

  void setPlayerUIdelegate(std::weak_ptr<PlayUIOperations> ui) { m_playerUIdelegate = std::move(ui); }
  void setMediaPageDelegate(std::weak_ptr<VmpMediaPageDelegate> page) { m_mediaPageDelegate = std::move(page); }

  virtual void startPlay();
  virtual void reStartPlay();
  virtual void reStartPlayWhileChangeClarity(const std::string& clarityName);
  void reStartPlayWhileIn3GNetWork();
  virtual void reStartPlayWhileAppEnterForgroud();

  void stopPlayWhileChangeClarity();
  virtual void stopPlayWhileAppEnterBack();
  void stopPlayWhilePlayChanged();
  void stopPlayWhilePlayFinished();
  void stopPlayWhileQuitPlayer();
  void stopPlayWhileNoNetwork();
  void stopPlayWhilePlayFailed();
  void stopPlayWhileAddPlayTaskFailed();
  void stopPlayWhileMeidaProfileFailed();

  void closePlayer();
  void playMovie();
  bool pausePlay();
  bool resumePlay();
  void playBufferOkToPlay();
  void seekPlayFromTime(double fromTime, double bufferTime, double toTime);
  void changePlayerScale(bool fill);
  void addMovieObservers(bool observe);
  bool isPlayable();
  void lastPlayFinished();

  double getPlayDuration() const;
  double getCurrentPlayTime() const;
  double getPlayHistoryTime() const;
  double getPlayableDuration() const;

  int64_t playState() const { return m_playState; }
  void setPlayState(int64_t state) { m_playState = state; }
  bool isEpisodic() const { return m_isEpisodic; }
  void setIsEpisodic(bool v) { m_isEpisodic = v; }
  bool isClosed() const { return (m_playState & kClosed) != 0; }

  // Hooks of the kinds.
  virtual void addPlayTask() {}
  virtual void addPlayTask(const std::shared_ptr<VmpTaskEntity>& record);
  virtual void updatePlayHistory() {}
  virtual void updatePlayHistoryClarity(const std::string& code);
  virtual void updatePlayIndex() {}
  virtual void updatePlayNextAndPrev() {}
  virtual void updatePlayerUI() {}
  virtual void playPrev() {}
  virtual void playNext() {}
  virtual std::optional<std::string> getPlayNextTitle() { return std::nullopt; }
  virtual std::vector<std::shared_ptr<VmpTaskEntity>> allEposides() { return {}; }
  virtual void initlizePlayerUI();
  virtual std::string generatePlayContentUrl(int32_t port);

  // Reports.
  virtual void initlizePlayReport();
  void reportWhilePlayStop(int reason);

  // Ads.
  bool isPlayingPreAd() const { return m_playPreAd != nullptr; }
  void playPreAd();
  // The kind's request to the pre-roll and pause ads (media ids by default).
  virtual void requestPreAd(VmpPlayPreAd& ad);
  virtual void requestPauseAd(VmpPlayPauseAd& ad);
  void stopPlayPreAd();
  void clickPreAd();
  void playPauseAd();
  void stopPlayPauseAd();
  void showCommonPauseAd();
  void showTaobaoPauseAd();
  void clickCommonPauseAd();
  void clickTaobaoPauseAd();
  void preAdvtPlayFinished() override;

  // History.
  void savePlayHistotyPlayTime(double position, double duration);

  // Download category.
  void removePlayTask();
  void startDownloadPlayTask();
  void stopDownloadPlayTask();
  virtual void setPlayTaskDownloadPos(double seconds);
  void queryPlayTask();
  void addPlayTaskSucess(int32_t port) override;

  // VmpPlayerDelegate
  void onPlayBuffering() override;
  void onPlayBufferOK() override;
  void onPlaying() override;
  void onPlayPaused() override;
  void onPlayFinished() override {}
  void onPlayFailed() override;
  void onPlayDuration(double seconds) override;
  void pullOutHeadphone() override { pausePlay(); }

  // VmpAppContextDelegate
  void onAppDidEnterBackground() override;
  void onAppWillEnterForeground() override;

  // Inspection.
  const std::shared_ptr<VmpTaskEntity>& currentPlayTask() const { return m_currentPlayTask; }
  const std::shared_ptr<VmpPlayer>& currentPlayer() const { return m_currentPlayer; }
  const std::shared_ptr<VmpPlayHistory>& currentPlayHistory() const { return m_currentPlayHistory; }
  // The player's position (and clarity) into the play history; the play
  // goes on.
  void saveCurrentPosition();
  int32_t playerServerPort() const { return m_playerServerPort; }
  bool isPlayPreAdFlag() const { return m_isPlayPreAd; }
  bool hasPlayingTimer() const { return m_playingTimer != nullptr; }
  bool hasBufferTimer() const { return m_bufferTimer != nullptr; }
  bool hasTimeOut() const { return m_timeOut != nullptr; }
  const std::shared_ptr<VmpPlayReportMgrBase>& reportManager() const { return m_sqReportManager; }

protected:
  VmpPlayTask() = default;
  void init();

  std::shared_ptr<PlayUIOperations> ui() const { return m_playerUIdelegate.lock(); }
  std::shared_ptr<VmpMediaPageDelegate> page() const { return m_mediaPageDelegate.lock(); }
  bool isNoNetwork() const;
  bool isCellular() const;
  bool isInBackground() const;
  bool recordIsDownloaded() const { return m_currentPlayTask && m_currentPlayTask->isDownloadFinshed(); }
  std::shared_ptr<VmpPlayHistoryManager> historyManager() const;
  std::shared_ptr<VmpPlayPreAd> makePreAd();
  std::shared_ptr<VmpPlayPauseAd> makePauseAd();
  void postNotification(const std::string& name, platform::foundation::Dictionary info = {});
  // The same with this task as the notification's object.
  void postNotificationFromSelf(const std::string& name, platform::foundation::Dictionary info);

  void startTimeOut();
  void stopTimeOut();
  void startBufferTimer();
  void stopBufferTimer();
  void startPlayingTimer();
  void stopPlayingTimer();
  void onTimeOut();
  void onBufferTick();
  void onPlayingTick();
  void updatePlayerUISpeed();
  void updatePlayerUIPlayAble();

  VmpPlayTaskDeps m_deps;
  std::shared_ptr<VmpPlayer> m_currentPlayer;
  std::shared_ptr<VmpPlayPreAd> m_playPreAd;
  std::shared_ptr<VmpPlayPauseAd> m_playPauseAd;
  std::shared_ptr<VmpPlayHistory> m_currentPlayHistory;
  std::shared_ptr<VmpPlayTaskKernel> m_downloadPlayTaskMgr;
  std::shared_ptr<VmpTaskEntity> m_currentPlayTask;
  std::shared_ptr<VmpPlayReportMgrBase> m_sqReportManager;
  std::shared_ptr<VmpAppContext> m_appContext;
  bool m_isAirPlayVideoActive = false;
  bool m_isPlayPreAd = true;
  std::string m_messageId;
  int32_t m_playerServerPort = -1;
  std::weak_ptr<PlayUIOperations> m_playerUIdelegate;
  std::weak_ptr<VmpMediaPageDelegate> m_mediaPageDelegate;
  bool m_isPlayAbleIn3GNetWork = false;
  std::optional<platform::TimePoint> m_prepareToPlayTime;
  std::shared_ptr<platform::runloop::Timer> m_playingTimer, m_bufferTimer, m_timeOut;
  bool m_isEpisodic = false;
  int64_t m_playState = kClosed;
};
