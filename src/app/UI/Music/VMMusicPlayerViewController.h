#pragma once
// The music player screen of the music channel: the song's name in the top
// bar, its cover, a status line, elapsed time, progress and length, previous
// / play-pause / next and a volume slider. It plays nothing itself: it hands
// its song list to the shared music play control and shows what the control
// does, every 0.3 s while on screen (the timer holds the screen weakly and
// stops when it goes). While on screen it receives the device's
// remote-control events. The music goes on after the screen is left.
// Main thread; make_shared, then setCurrentIndex, initMusicList, push.

#include "app/UI/Music/VMLDSlider.h"
#include "app/UI/Music/VMMusicPlayControl.h"
#include "app/UI/Music/VMMusicReflectionView.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "app/UI/Widgets/VmpIVOImageDelegate.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/RemoteControl.h"
#include "platform/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <memory>
#include <string>

class VMMusicPlayerViewController : public VMBaseViewController,
                                    public VMLDSliderDelegate,
                                    public VMMusicVolumeDelegate,
                                    public VmpIVOImageDelegate {
public:
  static constexpr int kVolumeSliderTag = 107;
  static constexpr const char* kBuffering = "正在缓冲...";

  VMMusicPlayerViewController();
  ~VMMusicPlayerViewController() override;
  std::string class_name() const override { return "VMMusicPlayerViewController"; }

  void setCurrentIndex(std::int64_t index) { m_currentIndex = index; }
  std::int64_t currentIndex() const { return m_currentIndex; }
  void initMusicList(const VMMusicPlayControl::Songs& songs);

  void playBtn_Action();
  void preBtn_Action();
  void nextBtn_Action();
  void UpdateShow();
  void firstPlaying();
  void return_Action();
  void remoteControlReceivedWithEvent(platform::RemoteControlEvent event);
  void Notify_NextSong();
  void Notify_Fail(const std::string& text);

  // "mm:ss" of whole seconds (minutes with a leading 0 up to 599 s).
  static std::string getTimeStr(double seconds);
  // The progress bar's value: elapsed / length in [0, 1]; 0 without a length.
  static float progressOf(double elapsed, double duration);

  void progressChanged(VMLDSlider& slider, float progress) override;
  void mediaVolume(VMMusicVolumeSlider& slider, float volume) override;
  // The cover's picture came: the reflection mirrors it.
  void imageViewLoadedImage(platform::ui::View& view) override;

  const std::shared_ptr<platform::ui::Label>& titleLabel() const { return m_title; }
  const std::shared_ptr<platform::ui::Label>& messageLabel() const { return m_message; }
  const std::shared_ptr<platform::ui::Label>& currTimeLabel() const { return m_currTime; }
  const std::shared_ptr<VMLDSlider>& slider() const { return m_slider; }
  const std::shared_ptr<VMLDSlider>& volSlider() const { return m_volSlider; }
  const std::shared_ptr<VmpIVOImageView>& middleImageView() const { return m_cover; }
  const std::shared_ptr<VMMusicReflectionView>& reflectionLayer() const { return m_reflection; }

  void load_view() override;
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_will_disappear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void showSong();
  // The default cover, then the picture of `url` (none: the default stays).
  void loadMiddleImage(const std::string& url);
  void startTimer();
  void setButtonImageNamed(const std::string& name);

  std::shared_ptr<VMMusicPlayControl::Songs> m_musicList = std::make_shared<VMMusicPlayControl::Songs>();
  std::int64_t m_currentIndex = 0;
  std::shared_ptr<VMMusicPlayControl> m_musicService;
  std::shared_ptr<platform::ui::Button> m_playBtn, m_preBtn, m_nextBtn;
  std::shared_ptr<VMLDSlider> m_volSlider, m_slider;
  std::shared_ptr<platform::ui::Label> m_title, m_currTime, m_duration, m_message;
  std::shared_ptr<VmpIVOImageView> m_cover;
  std::shared_ptr<VMMusicReflectionView> m_reflection;
  std::shared_ptr<platform::runloop::Timer> m_timer;
  std::shared_ptr<VMMusicVolumeSlider> m_mediaVolume;
  std::string m_currentImageName;
};
