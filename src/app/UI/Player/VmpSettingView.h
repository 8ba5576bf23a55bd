#pragma once
// The brightness-and-volume dialog of the full-screen panel and its two
// vertical sliders. VmpLightSlider moves the screen's brightness and follows
// it; VmpMediaVolumeSlider moves the media volume, follows it and has a mute
// button that gives back the volume it took (at least 1/16). Every change
// made by the finger posts "MediaVolumeManualChangedNotification", so the
// panel keeps itself shown while the user adjusts. While a finger is on a
// slider, and for 0.5 s after, the slider does not follow outside changes.
// Main thread.

#include "app/UI/Player/VmpMediaVolume.h"
#include "app/UI/Player/VmpPlayerSmallWidgets.h"
#include "app/UI/Player/VmpSlider.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

#include <memory>
#include <string>

class VmpLightSlider : public platform::ui::View {
public:
  static std::shared_ptr<VmpLightSlider> make();
  using View::View;
  std::string class_name() const override { return "VmpLightSlider"; }
  const std::shared_ptr<VmpSlider>& sliderView() const { return m_sliderView; }
  bool followsBrightness() const { return static_cast<bool>(m_observation); }

private:
  void initUI();
  void observeBrightness();

  std::shared_ptr<platform::ui::ImageView> m_iconView;
  std::shared_ptr<VmpSlider> m_sliderView;
  platform::foundation::Observation m_observation;
};

class VmpMediaVolumeSlider : public platform::ui::View, public VmpMediaVolumeDelegate {
public:
  static std::shared_ptr<VmpMediaVolumeSlider> make();
  using View::View;
  std::string class_name() const override { return "VmpMediaVolumeSlider"; }
  const std::shared_ptr<VmpSlider>& sliderView() const { return m_sliderView; }
  const std::shared_ptr<VmpCenterButton>& soundBtn() const { return m_soundBtn; }
  void mediaVolumeChanged(float volume) override;
  void soundBtnClicked();
  void updateSoundBtnImages();
  bool followsVolume() const { return !m_mediaVolume->delegate().expired(); }

  // The volume the mute button took, shared by every volume slider.
  static float& savedVolume();

private:
  void initUI();

  std::unique_ptr<VmpMediaVolume> m_mediaVolume;
  std::shared_ptr<VmpCenterButton> m_soundBtn;
  std::shared_ptr<VmpSlider> m_sliderView;
};

class VmpSettingView : public platform::ui::Control {
public:
  static std::shared_ptr<VmpSettingView> make();
  using Control::Control;
  std::string class_name() const override { return "VmpSettingView"; }
  const std::shared_ptr<VmpLightSlider>& lightSlider() const { return m_lightSlider; }
  const std::shared_ptr<VmpMediaVolumeSlider>& volumeSlider() const { return m_volumeSlider; }

private:
  void loadUI();

  std::shared_ptr<VmpLightSlider> m_lightSlider;
  std::shared_ptr<VmpMediaVolumeSlider> m_volumeSlider;
};
