#pragma once
// The overlay the player screen lays over a pre-roll ad: wires the overlay
// view's controls to the blocks the screen gives (click on the ad or the
// details button, full screen, small screen, back), sets the countdown,
// detail text and click area, and mutes and unmutes the ad. The muted-by-
// user flag is process-wide: after the user mutes one ad, every later ad
// starts muted; the volume is given back when a block ends. Muting sets the
// device's media volume (VmpMediaVolume), so the ad is silent at the sound
// output; the sound buttons follow the volume whoever changes it. Main thread.

#include "app/UI/Player/VmpMediaVolume.h"
#include "app/UI/Player/VmpPreAdvtUIView.h"

#include <functional>
#include <memory>
#include <string>

class VmpPreAdvtUIController : public VmpMediaVolumeDelegate,
                               public std::enable_shared_from_this<VmpPreAdvtUIController> {
public:
  static constexpr const char* kDefaultInfoText = "了解详情";
  static constexpr const char* kDefaultClickArea = "0,0,1,1";

  static std::shared_ptr<VmpPreAdvtUIController> initWithFrame(const platform::ui::Rect& frame);

  const std::shared_ptr<VmpPreAdvtUIView>& view() const { return m_view; }
  void setCallback(std::function<void()> b) { m_callback = std::move(b); }
  void setZoomInCallback(std::function<void()> b) { m_zoomInClicked = std::move(b); }
  void setZoomOutCallback(std::function<void()> b) { m_zoomOutClicked = std::move(b); }
  void setBackBtnCallback(std::function<void()> b) { m_backBtnClick = std::move(b); }
  void setNeedSmall(bool need);
  void setCountDown(std::int64_t seconds);
  void setInfoText(const std::optional<std::string>& text);
  void setClickArea(const std::optional<std::string>& area);
  void showSmallView(bool small) { m_view->showSmallView(small); }

  void soundButtonClicked();
  void noSoundButtonClicked();
  void updateVolume();
  void updateVolumeView();
  // Stops following the volume and gives back the one saved by a mute.
  void resetSystemVolume();
  void mediaVolumeChanged(float volume) override;

  VmpMediaVolume& mediaVolume() { return *m_mediaVolume; }
  // Process-wide: the user muted an ad, so later ads start muted.
  static bool& mutedByUser();
  float savedSound() const { return m_savedSound; }

private:
  VmpPreAdvtUIController() = default;
  void loadView(const platform::ui::Rect& frame);
  void loadMediaVolume();

  std::shared_ptr<VmpPreAdvtUIView> m_view;
  std::unique_ptr<VmpMediaVolume> m_mediaVolume;
  float m_savedSound = 0;
  std::function<void()> m_callback, m_zoomInClicked, m_zoomOutClicked, m_backBtnClick;
};
