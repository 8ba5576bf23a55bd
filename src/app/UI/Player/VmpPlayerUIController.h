#pragma once
// Everything drawn over and around the video while the player is open: the
// root view the host page embeds, the movie's view, the gesture layer, the
// indicator, the seek overlay, the control panel, the lock screen and the
// one-time guidance picture. The play tasks drive it only through
// PlayUIOperations; the user's actions go back to the play manager through
// VmpPlayUICallBackProtocol (held weakly, as is the host page).
//
// Enter types: 0 media page with long media, 1 media page with short videos
// or topics, 2 local media from the download screens, 3 local media opened
// by an ad click, 4 live channel; 0, 1 and 4 may show the small embedded
// player. UI stages: 1 preparing, 2 pre-roll ad, 3 content playing.
//
// Create with make() (the subclass fills the frames); it registers itself
// with the play manager. Main thread; its timers hold it weakly.

#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpPlayerIndicators.h"
#include "app/UI/Player/VmpPlayerPanels.h"
#include "app/UI/Player/VmpPlayerSmallWidgets.h"
#include "app/UI/Player/VmpPlayerTouchControl.h"
#include "platform/Timer.h"

#include <memory>
#include <string>

namespace platform::ui {
class ViewController;
}
class VmpPreAdvtUIController;
class VmpPauseAdvtView;
class VmpWebView;
class VmpNativePauseAdvtController;
class VmpPlayerAdsBridge;
namespace platform::partnerads {
class PartnerInterstitialView;
}

class VmpPlayerUIController : public PlayUIOperations,
                              public VmpPlayerTouchControlDelegate,
                              public VmpPlayerPanelViewDelegate,
                              public std::enable_shared_from_this<VmpPlayerUIController> {
public:
  static constexpr const char* kLocalListNotification = "VMPPU_LOCALLIST_KEY";
  static constexpr const char* kLocalListMid = "VMPPU_LOCALLIST_P_MID";
  static constexpr const char* kLocalListMType = "VMPPU_LOCALLIST_P_MTYPE";
  static constexpr const char* kLocalListChannelId = "VMPPU_LOCALLIST_P_CHANNELID";
  static constexpr const char* kRequestMediaEpisode = "vmpRequestMediaEpisode";
  static constexpr const char* kGuidanceKey = "player_ui_firstGuidance";
  // The movie's view, for scripts.
  static constexpr const char* kMovieIdentifier = "playerMovie";
  static constexpr const char* kGuidanceVersion = "2.0.9.2";
  static constexpr double kBufferTipSeconds = 10.0;
  // Seconds a full-width drag over the video moves.
  static constexpr double kDragSeekSeconds = 120.0;

  static constexpr const char* kTextFinished = "视频已播放完，点击重新播放";
  static constexpr const char* kTextNoNetwork = "网络不可用，请检查后重试";
  static constexpr const char* kTextLoadFailed = "视频加载失败，请点击重试";
  static constexpr const char* kTextDiskFull = "磁盘空间满, 请清理磁盘后重试";
  static constexpr const char* kText3G = "当前为3G或4G网络，会耗费流量，您可手动选择播放";

  ~VmpPlayerUIController() override;

  std::shared_ptr<platform::ui::View> view() const { return m_rootView; }
  platform::ui::Rect smallFrame() const { return m_rootSmallFrame; }
  platform::ui::Rect bigFrame() const { return m_rootBigFrame; }
  std::shared_ptr<platform::ui::ViewController> currentViewController() const override {
    return m_viewController.lock();
  }
  void setViewController(std::weak_ptr<platform::ui::ViewController> vc) { m_viewController = std::move(vc); }
  long enterType() const { return m_enterType; }
  void setEnterType(long type) { m_enterType = type; }
  void setNeedHalfScreen(bool need) { m_needSmallView = need; }

  // The host's appearance, forwarded: the screen is kept from dimming while
  // the host shows.
  virtual void viewWillAppear();
  void viewDidAppear();
  virtual void viewWillDisappear();
  void viewDidDisappear();
  virtual void prepareExit();

  void setFavariteButtonEnable(bool on) { m_panelView->setFavariteButtonEnable(on); }
  void setFavariteButtonSelected(bool on) { m_panelView->setFavariteButtonSelected(on); }
  void addFavariteButtonTarget(std::function<void()> a) { m_panelView->addFavariteButtonTarget(std::move(a)); }
  void addPraiseButtonTarget(std::function<void()> a) { m_panelView->addPraiseButtonTarget(std::move(a)); }
  void setPraiseButtonSelected(bool on) { m_panelView->setPraiseButtonSelected(on); }

  // PlayUIOperations
  void setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol> delegate) override { m_delegate = std::move(delegate); }
  bool isFullScreen() const override { return !m_curShowSmallView; }
  void startPlayMediaTaskInit(const VmpPlayerInfo& info) override;
  void playMedia(const VmpPlayerInfo& info) override;
  void setMediaPlayer(std::shared_ptr<platform::ui::View> view) override;
  void waitConfirm3GPlay(const VmpPlayerInfo* info) override;
  void mediaPlayBufferBegin() override;
  void mediaPlayBufferEnd(bool firstBuffer) override;
  void mediaPlayed() override;
  void mediaPaused() override;
  void setDuration(double seconds) override;
  void setPlayableDuration(double seconds) override;
  void setDLSpeed(double speed) override;
  void setCurrentTime(double seconds, bool force) override;
  void showNextEpisodePrompt(const std::string& title) override;
  void mediaTasksPlayEnd(int code) override;
  void mediaPlayableDataLack();
  void playerDataInvalide();
  double getDuration() const { return m_totalDuration; }
  double getPlayableDuration() const { return m_playableDuration; }
  double getCurrentTime() const { return m_curDuration; }

  // Ads in the player (VmpPlayerUIControllerAds.cpp).
  void preAdvtBeganWithIndex(std::int64_t index, std::shared_ptr<platform::ui::View> player,
                             std::uint64_t remainingTime, std::shared_ptr<VmpPrerollAdInfo> info) override;
  void preAdvtRemainingTime(std::int64_t seconds) override;
  void preAdvtPlayEnd(std::uint64_t index) override;
  void playAdvtFinished() override;
  bool openWeb(const std::string& url, std::uint64_t type) override;
  bool isRequestPauseAdvt() override { return true; }
  bool showsPreAdvt() override { return true; }
  void showPauseAdvt(std::shared_ptr<VmpAdInfoBase> ad) override;
  void showTBPauseAdvt(std::shared_ptr<VmpTaobao_pausedAdInfo> ad) override;
  void showTencentPauseAdvt(std::shared_ptr<VmpAdInfoBase> ad) override;
  void hidePauseAdvt();
  void hideTaobaoAdvt();
  // The e-commerce partner's pause ad (its SDK's view), while loading or shown.
  const std::shared_ptr<platform::partnerads::PartnerInterstitialView>& partnerPauseAdView() const {
    return m_taobaoAdSdkView;
  }
  const std::shared_ptr<VmpPreAdvtUIController>& preAdvtPanel() const { return m_preAdvtPanelView; }
  const std::shared_ptr<VmpPauseAdvtView>& pauseAdvtView() const { return m_pauseAdvtView; }
  // The ad network's native pause ad (made on its first showing).
  const std::shared_ptr<VmpNativePauseAdvtController>& nativePauseAd() const { return m_tencentAd; }
  const std::shared_ptr<VmpWebView>& advtEmbeddedPage() const { return m_advtEmbeddedPageView; }

  // VmpPlayerTouchControlDelegate
  void touchControlSingleTaped() override;
  void touchControlDoubleTaped() override;
  void touchControlPinchedOpen() override;
  void touchControlPinchedClose() override;
  void touchPlaybackProgressChanged(double ratio) override;
  void touchPlayBackSeek(double ratio) override;

  // VmpPlayerPanelViewDelegate
  void panelViewHided(bool hidden) override;

  // Actions of the panel (the subclass decides back and zoom).
  virtual void backbuttonPressed() {}
  virtual void zoomOutBtnClicked() {}
  virtual void zoomInBtnClicked() {}
  void lockScreenBtnClicked();
  void setShowSmallView(bool small, double duration);
  void showPanelView(bool show, bool animated = true);

  // Inspection.
  long uiStage() const { return m_uiStage; }
  bool isLocked() const { return m_isLock; }
  bool isPlaying() const { return m_isPlaying; }
  const std::shared_ptr<VmpPlayerPanelView>& panelView() const { return m_panelView; }
  const std::shared_ptr<VmpPlayerUIIndicatorView>& indicatorView() const { return m_UIIndicatorView; }
  const std::shared_ptr<VmpPlayerTouchControl>& touchControl() const { return m_touchControl; }
  const std::shared_ptr<VmpLockScreenView>& lockScreenView() const { return m_lockScreenView; }
  const std::shared_ptr<VmpFFandREWView>& touchOverlay() const { return m_touchOverlay; }
  bool bufferTimerRunning() const { return m_bufferTimer != nullptr; }
  // Tests: the process-wide counters back to their start.
  static void resetProcessState();

protected:
  VmpPlayerUIController() = default;
  // Fills the four frames; the subclass knows the device.
  virtual void loadFrame() {}
  virtual void loadUI();
  virtual void viewWillChangeToSmall(bool) {}
  virtual void enterMediaPageWithMediaID(const std::string&, const std::string&, const std::string&) {}
  // The construction steps after the frames: enter type, host, view tree,
  // registration with the play manager, observations.
  void setUp(std::weak_ptr<platform::ui::ViewController> host, long enterType);
  std::shared_ptr<VmpPlayUICallBackProtocol> delegate() const { return m_delegate.lock(); }

  platform::ui::Rect m_rootBigFrame, m_rootSmallFrame, kBigBounds, kSmallBounds;
  long m_enterType = 0;
  bool m_needSmallView = false;
  bool m_curShowSmallView = false;
  bool m_isLock = false;

private:
  void setPlayerStage(long stage);
  bool updateGuidanceView();
  void updateLockView();
  void startBufferTimer();
  void stopBufferTimer();
  void sliderMovedEnd(VmpSlider& slider);
  void bitRateChanged();
  void playbackProgressChanged(double ratio, bool completed);
  void pausePlayerWhendisappear(bool disappearing);
  void showMessage(const char* text, void (VmpPlayUICallBackProtocol::*callback)());
  void setPlayControlsEnabled(bool enabled);

  std::weak_ptr<VmpPlayUICallBackProtocol> m_delegate;
  std::weak_ptr<platform::ui::ViewController> m_viewController;
  long m_uiStage = 0;
  bool m_isPlaying = false;
  bool m_isLoaclMedia = false;
  double m_totalDuration = 0, m_curDuration = 0, m_playableDuration = 0;
  std::shared_ptr<platform::ui::View> m_rootView, m_playerView;
  std::shared_ptr<VmpFFandREWView> m_touchOverlay;
  std::shared_ptr<VmpLockScreenView> m_lockScreenView;
  std::shared_ptr<VmpGuidanceView> m_guidanceView;
  std::shared_ptr<VmpPlayerPanelView> m_panelView;
  std::shared_ptr<VmpPlayerUIIndicatorView> m_UIIndicatorView;
  std::shared_ptr<VmpPlayerTouchControl> m_touchControl;
  std::shared_ptr<platform::runloop::Timer> m_bufferTimer;

  // Ads (VmpPlayerUIControllerAds.cpp).
  friend class VmpPlayerAdsBridge;
  // Inserts `view` directly above the gesture layer.
  void insertAboveTouchLayer(const std::shared_ptr<platform::ui::View>& view);
  // A new play drops the ad views; a size change lays them out again.
  void removePreAdvtViews();
  void adViewsChangeToSmall(bool small);
  void advtWebPageClosed();
  void partnerPauseAdLoaded(platform::partnerads::PartnerInterstitialView& view);
  void removeNativePauseAdvt();
  std::shared_ptr<VmpPlayerAdsBridge> adsBridge();
  std::shared_ptr<platform::ui::View> m_advtPlayerView;
  std::shared_ptr<VmpPreAdvtUIController> m_preAdvtPanelView;
  std::shared_ptr<VmpPauseAdvtView> m_pauseAdvtView;
  std::shared_ptr<VmpWebView> m_advtEmbeddedPageView;
  std::shared_ptr<VmpPlayerAdsBridge> m_adsBridge;
  std::shared_ptr<platform::partnerads::PartnerInterstitialView> m_taobaoAdSdkView;
  std::shared_ptr<VmpNativePauseAdvtController> m_tencentAd;
};
