#pragma once
// The device's sound output and its volume: one per process. Players hand
// their decoded samples to play() when they are due (at the position, not
// when decoded); play() scales them by the current volume and writes them
// to the sink. Linux has no sound device here, so the sink is a meter of
// what would have been heard: the number of samples, their peak and energy
// since the meter was last taken. A change of volume posts
// kVolumeDidChangeNotification on the default notification center, on the
// calling thread, with the new volume (a double) under kVolumeKey.
// Thread-safe; players write from their worker threads.

#include <cstdint>
#include <mutex>
#include <span>

namespace platform::media {

class AudioOutput {
public:
  static constexpr const char* kVolumeDidChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";
  static constexpr const char* kVolumeKey = "AVSystemController_AudioVolumeNotificationParameter";
  static constexpr float kDefaultVolume = 0.5f;

  // What the sink received.
  struct Meter {
    uint64_t samples = 0;    // samples written (all channels)
    float peak = 0.0f;       // largest magnitude written, 0 to 1
    double sum_squares = 0;  // of the written samples
    double rms() const;
  };

  static AudioOutput& shared();

  float volume() const;
  // Clamped into [0, 1]; NaN and negative values are ignored. Posts the
  // notification when the volume changed.
  void set_volume(float volume);

  // Scales interleaved samples (nominally -1 to 1) by the volume in place and
  // writes them to the sink.
  void play(std::span<float> samples);

  Meter meter() const;
  // The meter so far, and a new one from now.
  Meter take_meter();

  // Back to a fresh process: default volume, empty meter (tests).
  void reset();

private:
  AudioOutput() = default;
  mutable std::mutex m_mutex;
  float m_volume = kDefaultVolume; // guarded by m_mutex
  Meter m_meter;                   // guarded by m_mutex
};

} // namespace platform::media
