#pragma once
// The device's media volume for the player's views: reads and sets the
// sound output's volume and tells its delegate of every change, whoever made
// it (the slider, the pre-roll's mute button, the touch layer's drag or the
// device). Observes the change notification from creation to release. Main
// thread.

#include "platform/NotificationCenter.h"

#include <memory>

class VmpMediaVolumeDelegate {
public:
  virtual ~VmpMediaVolumeDelegate() = default;
  virtual void mediaVolumeChanged(float volume) = 0;
};

class VmpMediaVolume {
public:
  VmpMediaVolume();
  VmpMediaVolume(const VmpMediaVolume&) = delete;
  VmpMediaVolume& operator=(const VmpMediaVolume&) = delete;

  float volume() const;
  // A negative value is ignored; above 1 is taken as 1.
  void setVolume(float volume);
  bool isMute() const;

  std::weak_ptr<VmpMediaVolumeDelegate> delegate() const { return m_delegate; }
  void setDelegate(std::weak_ptr<VmpMediaVolumeDelegate> delegate) { m_delegate = std::move(delegate); }

  // Below this the volume counts as mute.
  static constexpr float kMuteVolume = 0.0001f;

private:
  void volumeChanged(const platform::foundation::Notification& note);

  std::weak_ptr<VmpMediaVolumeDelegate> m_delegate;
  platform::foundation::Observation m_observation;
};
