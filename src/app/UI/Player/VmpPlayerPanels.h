#pragma once
// The controls drawn over the video: the full-screen panel (navigation bar
// with back, title and option buttons; tool bar with play/pause, next
// episode, time text, progress slider, favourite, download and zoom out;
// the dialogs those buttons open), the small view's thin tool bar (play/
// pause, slider with time text, zoom in), and the container that shows one
// of them at a time, fades in and out and hides itself 5 seconds after the
// last interaction. Main thread; timers hold the panel weakly.

#include "app/UI/Player/VmpPlayerIndicators.h"
#include "app/UI/Player/VmpPlayerSmallWidgets.h"
#include "app/UI/Player/VmpSettingView.h"
#include "platform/media/VolumeView.h"
#include "platform/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A side panel of the full-screen panel (episodes, downloads, related):
// 337 points wide at the right edge, refreshed by show() before it slides in.
class VmpPlayerSidePanel : public platform::ui::View {
public:
  using View::View;
  virtual void show() {}
  // Whether it has anything to list (enables its button).
  virtual bool canShowed() const { return false; }
};

// The clarity list under the clarity button: one row a name, the current one
// selected. Picking another name sends kValueChanged (currentBitRate() is the
// new one); picking the current one sends kTouchUpInside.
class VmpPlayerBitRateView : public platform::ui::Control {
public:
  static std::shared_ptr<VmpPlayerBitRateView> make(const std::vector<std::string>& names, const std::string& current,
                                                    const platform::ui::Rect& baseFrame);
  using Control::Control;
  std::string class_name() const override { return "VmpPlayerBitRateView"; }
  const std::string& currentBitRate() const { return m_currentBitRate; }
  void bitRateButtonClicked(size_t index);

private:
  std::vector<std::string> m_bitRates;
  std::shared_ptr<VmpStackLayout> m_btnLayout;
  std::string m_currentBitRate;
};

class VmpPlayerBigPanelView : public VmpThroughView {
public:
  // Makes the side panels of a player (enter type, kind, frame); a kind the
  // factory does not know gets nullptr. Installed by the screens that own
  // those panels.
  enum class Side { kDownload, kEpisodes, kRelated };
  using SideFactory = std::function<std::shared_ptr<VmpPlayerSidePanel>(long enterType, Side side,
                                                                        const platform::ui::Rect& frame)>;
  static SideFactory& sideFactory();

  static std::shared_ptr<VmpPlayerBigPanelView> make(const platform::ui::Rect& frame, long enterType);
  using VmpThroughView::VmpThroughView;
  ~VmpPlayerBigPanelView() override;
  std::string class_name() const override { return "VmpPlayerBigPanelView"; }

  // Opens `dialog` when it is closed and closes every other one; given an
  // open dialog, nullptr or anything else, closes them all.
  void showDialog(const platform::ui::View* dialog);
  void createBitRateViewWith(const std::vector<std::string>& names, const std::string& current);
  void setBitRateBtnTitle(const std::string& title);
  void setZoomBtnEnable(bool enable);
  void setUiStage(long stage);
  void videoListBtnEnabled();
  void recommendBtnEnabled();

  std::shared_ptr<platform::ui::View> navigationBar, statusBarBg, toolBar;
  std::shared_ptr<VmpCenterButton> backBtn, forwardBtn, pauseBtn, playBtn, zoomOutBtn, collectionBtn, downloadBtn,
      settingBtn;
  // Never built: the full-screen layout has no praise button.
  std::shared_ptr<VmpCenterButton> praiseBtn;
  std::shared_ptr<platform::ui::Button> bitRateBtn, videoListBtn, recommendBtn;
  // The output-route button: a view holding the platform's volume view.
  std::shared_ptr<platform::ui::View> airPlayeBtn;
  std::shared_ptr<platform::media::VolumeView> volumeView;
  // The brightness-and-volume dialog under settingBtn.
  std::shared_ptr<VmpSettingView> settingView;
  // An empty hidden view: nothing in the player opens sharing.
  std::shared_ptr<platform::ui::View> sharingView;
  std::shared_ptr<platform::ui::Label> titleLabel, timeLabel;
  std::shared_ptr<VmpBigPlayerSliderView> playerSlider;
  std::shared_ptr<VmpPlayerBitRateView> bitRateView;
  std::shared_ptr<VmpPlayerSidePanel> downloadView, videoListView, recommendView;
  // Told whenever a bar button is pressed (the container restarts its timer).
  std::function<void()> onInteraction;

private:
  void build();
  void resetStatus();
  void slideIn(const std::shared_ptr<platform::ui::View>& view);
  std::shared_ptr<platform::ui::Button> textButton(const std::string& title, const std::string& id);

  long m_enterType = 0;
  bool m_zoomBtnEnable = false;
  long m_uiStage = 0;
  std::shared_ptr<VmpStackLayout> m_buttonRow;
};

class VmpPlayerSmallPanelView : public VmpThroughView {
public:
  static std::shared_ptr<VmpPlayerSmallPanelView> make(const platform::ui::Rect& frame, long enterType);
  using VmpThroughView::VmpThroughView;
  std::string class_name() const override { return "VmpPlayerSmallPanelView"; }

  std::shared_ptr<VmpCenterButton> zoomInBtn, pauseBtn, playBtn;
  std::shared_ptr<platform::ui::View> toolBarView;
  std::shared_ptr<VmpSmallPlayerSliderView> playerSlider;
};

class VmpPlayerPanelViewDelegate {
public:
  virtual ~VmpPlayerPanelViewDelegate() = default;
  virtual void panelViewHided(bool hidden) = 0;
};

class VmpPlayerPanelView : public VmpThroughView {
public:
  static constexpr const char* kHiddenTimerBegin = "VmpPUIPanelHiddenTimerBegin";
  static constexpr const char* kHiddenTimerStop = "VmpPUIPanelHiddenTimerStop";
  static constexpr const char* kVolumeManualChanged = "MediaVolumeManualChangedNotification";
  static constexpr double kAutoHideSeconds = 5.0;

  using Action = std::function<void()>;
  using SliderAction = std::function<void(VmpSlider&)>;

  // Built whole: frames, enter type, both panels and the observations.
  static std::shared_ptr<VmpPlayerPanelView> make(long enterType, const platform::ui::Rect& bigFrame,
                                                  const platform::ui::Rect& smallFrame);
  using VmpThroughView::VmpThroughView;
  ~VmpPlayerPanelView() override;
  std::string class_name() const override { return "VmpPlayerPanelView"; }

  void setDelegate(std::weak_ptr<VmpPlayerPanelViewDelegate> d) { m_delegate = std::move(d); }
  void addBackTarget(Action a);
  void addZoomOutButtonTarget(Action a);
  void addZoomInButtonTarget(Action a);
  void addDurationChangedTarget(SliderAction a);
  void addPlayTarget(Action a);
  void addPauseTarget(Action a);
  void addNextEpisodeTarget(Action a);
  void addBitRateChangedTarget(Action a);
  void addFavariteButtonTarget(Action a);
  void setFavariteButtonEnable(bool on);
  void setFavariteButtonSelected(bool on);
  void addPraiseButtonTarget(Action a);
  // A liked item's button stays disabled; false enables it again.
  void setPraiseButtonSelected(bool on);
  void setNextButtonEnable(bool on);
  void setPlayPauseEnable(bool on);
  void showPlayNotPause(bool playing);
  void setSliderEnable(bool on);
  void setDuration(double seconds);
  void setPlayableDuration(double seconds);
  void setCurrentTime(double seconds);
  void setTitle(const std::string& title);
  void createBitRateViewWith(const std::vector<std::string>& names, const std::string& current);
  std::string currentBitRate() const;
  void setZoomBtnEnable(bool on);
  void setUiStage(long stage);
  long uiStage() const { return m_uiStage; }
  void setCurShowSmallView(bool small);
  bool curShowSmallView() const { return m_curShowSmallView; }
  void showPanelView(bool show, bool animated);
  bool isPanelViewShowing() const { return m_isPanelViewShowing; }
  void beginHiddenPanelTimer();
  void stopHiddenPanelTimer();
  void resetHiddenPanelTimer() { beginHiddenPanelTimer(); }
  void hideSharePlat();
  void resetUI();
  void prepareExit();

  const std::shared_ptr<VmpPlayerBigPanelView>& bigPanelView() const { return m_bigPanelView; }
  const std::shared_ptr<VmpPlayerSmallPanelView>& smallPanelView() const { return m_smallPanelView; }
  bool hiddenTimerRunning() const { return m_hiddenPanelTimer != nullptr; }

private:
  void loadUI();

  std::shared_ptr<VmpPlayerBigPanelView> m_bigPanelView;
  std::shared_ptr<VmpPlayerSmallPanelView> m_smallPanelView;
  long m_enterType = 0;
  platform::ui::Rect m_bigViewFrame, m_smallViewFrame;
  std::shared_ptr<platform::runloop::Timer> m_hiddenPanelTimer;
  bool m_curShowSmallView = false;
  bool m_isPanelViewShowing = true;
  std::weak_ptr<VmpPlayerPanelViewDelegate> m_delegate;
  long m_uiStage = 0;
};
