/*
 * Keeps the volume and a running meter of the samples played, both under one mutex. play() holds
 * it for a whole buffer, so a volume change takes effect between buffers, never inside one.
 * reset() restores the volume without a notification.
 */
#include "platform/media/AudioOutput.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::media {

double AudioOutput::Meter::rms() const { return samples == 0 ? 0.0 : std::sqrt(sum_squares / double(samples)); }

AudioOutput& AudioOutput::shared() {
  static AudioOutput output;
  return output;
}

float AudioOutput::volume() const {
  std::lock_guard lock(m_mutex);
  return m_volume;
}

void AudioOutput::set_volume(float volume) {
  if (std::isnan(volume) || volume < 0.0f) return;
  volume = std::min(volume, 1.0f);
  {
    // Released before the post: observers run on this thread, and one that calls volume() would
    // otherwise deadlock.
    std::lock_guard lock(m_mutex);
    if (m_volume == volume) return;
    m_volume = volume;
  }
  foundation::Dictionary info;
  info[kVolumeKey] = foundation::Value(double(volume));
  foundation::NotificationCenter::default_center().post(kVolumeDidChangeNotification, {}, std::move(info));
}

void AudioOutput::play(std::span<float> samples) {
  std::lock_guard lock(m_mutex);
  const float gain = m_volume;
  for (float& s : samples) {
    // Clamped before the gain: at volume 0.5, a sample of 2.0 becomes 0.5, not 1.0. NaN and
    // infinity become silence, which keeps them out of the meter.
    s = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) * gain : 0.0f;
    m_meter.peak = std::max(m_meter.peak, std::fabs(s));
    m_meter.sum_squares += double(s) * double(s);
  }
  m_meter.samples += samples.size();
}

AudioOutput::Meter AudioOutput::meter() const {
  std::lock_guard lock(m_mutex);
  return m_meter;
}

AudioOutput::Meter AudioOutput::take_meter() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_meter, Meter{});
}

void AudioOutput::reset() {
  std::lock_guard lock(m_mutex);
  m_volume = kDefaultVolume;
  m_meter = Meter{};
}

} // namespace platform::media
