/*
 * Reads and sets the volume of the shared audio output and turns its change notification into a
 * delegate call. No volume is kept here, so each read asks the output.
 */
#include "app/UI/Player/VmpMediaVolume.h"

#include "platform/media/AudioOutput.h"

#include <cmath>

namespace pm = platform::media;

VmpMediaVolume::VmpMediaVolume() {
  // The observation is dropped with this object, so the raw capture never outlives it.
  m_observation = platform::foundation::NotificationCenter::default_center().observe(
      pm::AudioOutput::kVolumeDidChangeNotification,
      [this](const platform::foundation::Notification& note) { volumeChanged(note); });
}

float VmpMediaVolume::volume() const { return pm::AudioOutput::shared().volume(); }

void VmpMediaVolume::setVolume(float volume) {
  if (volume < 0) return;
  pm::AudioOutput::shared().set_volume(volume);
}

// Compared with a threshold rather than with zero: 0.00005 is mute, 0.001 is not.
bool VmpMediaVolume::isMute() const { return std::fabs(volume()) < kMuteVolume; }

void VmpMediaVolume::volumeChanged(const platform::foundation::Notification& note) {
  const auto it = note.user_info.find(pm::AudioOutput::kVolumeKey);
  // A notification without the volume key falls back to the output's present volume.
  const float volume = it == note.user_info.end() ? this->volume() : float(it->second.to_double());
  if (auto d = m_delegate.lock()) d->mediaVolumeChanged(volume);
}
