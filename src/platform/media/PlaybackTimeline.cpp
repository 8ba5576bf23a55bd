#include "platform/media/PlaybackTimeline.h"

#include <algorithm>
#include <chrono>

namespace platform::media {
namespace {
double elapsed_seconds(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}
} // namespace

void PlaybackTimeline::open(double duration, double start, TimePoint now) {
  m_open = true;
  m_duration = std::max(0.0, duration);
  m_anchor_position = std::max(0.0, start);
  if (m_duration > 0) m_anchor_position = std::min(m_anchor_position, m_duration);
  m_anchor_time = now;
  m_buffered = m_anchor_position;
  m_stalled = m_playing;
}

double PlaybackTimeline::limit() const { return m_buffered; }

double PlaybackTimeline::position(TimePoint now) const {
  if (!m_playing || m_stalled || !m_open || m_ended) return m_ended ? limit() : m_anchor_position;
  const double moved = m_anchor_position + std::max(0.0, elapsed_seconds(m_anchor_time, now));
  return std::min(moved, std::max(m_anchor_position, limit()));
}

void PlaybackTimeline::reanchor(TimePoint now) {
  m_anchor_position = position(now);
  m_anchor_time = now;
}

void PlaybackTimeline::play(TimePoint now) {
  if (m_playing) return;
  m_anchor_time = now;
  m_playing = true;
  if (m_ended) return;
  // Playback starts only once enough lies ahead.
  m_stalled = !m_ready;
  update(now);
}

void PlaybackTimeline::pause(TimePoint now) {
  if (!m_playing) return;
  reanchor(now);
  m_playing = false;
  m_stalled = false;
}

void PlaybackTimeline::seek(double position, TimePoint now) {
  position = std::max(0.0, position);
  if (m_duration > 0) position = std::min(position, m_duration);
  m_anchor_position = position;
  m_anchor_time = now;
  m_buffered = position;
  m_complete = false;
  m_ended = false;
  m_ready = false;
  m_stalled = m_playing;
}

void PlaybackTimeline::on_buffered(double end) { m_buffered = std::max(m_buffered, end); }

void PlaybackTimeline::on_complete(double end) {
  on_buffered(end);
  m_complete = true;
}

bool PlaybackTimeline::update(TimePoint now) {
  if (!m_open || m_ended) return m_ended;
  const double pos = position(now);
  const bool enough = m_complete || m_buffered - pos >= kReadyAhead;
  if (enough) m_ready = true;
  if (!m_playing) return false;
  if (m_stalled) {
    if (!enough) return false;
    m_stalled = false;
    m_anchor_position = pos;
    m_anchor_time = now;
    // A resume with nothing left to play (the data completed while stalled
    // at its end) ends here. Left to a later tick, the end waited on the
    // clock moving again: a player whose clock moves only when asked, as in
    // the tests, never announced it.
  }
  if (pos >= limit()) {
    m_anchor_position = pos;
    m_anchor_time = now;
    if (m_complete) {
      m_ended = true;
      return true;
    }
    m_stalled = true;
    m_ready = false;
  }
  return false;
}

int PlaybackTimeline::load_state() const {
  if (!m_open) return kLoadStateUnknown;
  if (m_stalled) return kLoadStatePlayable | kLoadStateStalled;
  if (m_ready) return kLoadStatePlayable | kLoadStatePlaythroughOK;
  return kLoadStatePlayable;
}

} // namespace platform::media
