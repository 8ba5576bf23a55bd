#pragma once
// The movie player's position and load state as a pure function of the
// clock: where playback is, how much lies ahead, whether it stalls, whether
// it reached the end. The player keeps one under its lock and feeds it what
// the demuxer has read; tests drive it with plain time points.
//
// Position runs from an anchor while playing and ready, never past what has
// been read (or past the end once everything has been read). Playback stalls
// when the position catches up with the data and resumes once kReadyAhead
// seconds lie ahead again (or the data is complete). Not synchronised.

#include "platform/Clock.h"

#include <limits>

namespace platform::media {

// Bit set, as the platform reports it.
enum LoadState : int {
  kLoadStateUnknown = 0,
  kLoadStatePlayable = 1,
  kLoadStatePlaythroughOK = 2,
  kLoadStateStalled = 4,
};

class PlaybackTimeline {
public:
  static constexpr double kReadyAhead = 2.0;

  // The media was opened at `now`: its length (seconds, 0 when unknown) and
  // the position playback starts from. A play() before this waits for data.
  void open(double duration, double start, TimePoint now);
  bool is_open() const { return m_open; }

  void play(TimePoint now);
  void pause(TimePoint now);
  bool is_playing() const { return m_playing; }

  // Moves the position; what had been read no longer counts.
  void seek(double position, TimePoint now);
  // Data up to `end` seconds has been read (contiguously from the last seek).
  void on_buffered(double end);
  // Everything has been read; `end` is where the data ends.
  void on_complete(double end);
  bool is_complete() const { return m_complete; }

  // Re-evaluates stall, resume and end at `now`; true once the end has been
  // reached while playing (stays true until a seek).
  bool update(TimePoint now);

  double position(TimePoint now) const;
  // Seconds playable from the start of the media.
  double playable_end() const { return m_buffered; }
  double duration() const { return m_duration; }
  bool ended() const { return m_ended; }
  int load_state() const;

private:
  double limit() const;
  void reanchor(TimePoint now);

  bool m_open = false;
  bool m_playing = false;
  bool m_stalled = false;
  bool m_ready = false;
  bool m_complete = false;
  bool m_ended = false;
  double m_duration = 0.0;
  double m_buffered = 0.0;
  double m_anchor_position = 0.0;
  TimePoint m_anchor_time{};
};

} // namespace platform::media
