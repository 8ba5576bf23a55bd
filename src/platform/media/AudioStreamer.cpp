/*
 * Plays one URL's audio in real time from a worker thread. start() launches run(), which opens the
 * source, reads and decodes packets, and hands each chunk to AudioOutput when the position reaches
 * its time. pause(), resume(), stop() and seek() leave requests under m_mutex and wake the worker
 * through m_wake, so the worker alone uses the source. While m_running, the position is m_position
 * plus the time since m_anchor; otherwise it is m_position alone.
 */
#include "platform/media/AudioStreamer.h"

#include "platform/media/AudioOutput.h"

#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"
#include "platform/media/MovieSource.h"

#include <chrono>

namespace platform::media {

namespace {

// Steady time, so that setting the system's clock does not make the position jump.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr double kIoTimeoutSeconds = 10;

} // namespace

std::shared_ptr<AudioStreamer> AudioStreamer::create(std::string url) {
  // Shared ownership is required: setState() reports through weak_from_this(), which is empty for
  // an object no shared_ptr owns.
  return std::shared_ptr<AudioStreamer>(new AudioStreamer(std::move(url)));
}

AudioStreamer::~AudioStreamer() {
  {
    std::lock_guard lock(m_mutex);
    // Set under the mutex so that the worker cannot miss it between testing its condition and
    // going to sleep.
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();
    } else {
      m_thread.join();
    }
  }
}

void AudioStreamer::start() {
  std::lock_guard lock(m_mutex);
  // The thread stays joinable after run() returns, so a stream that has ended cannot be started
  // again, nor can one stopped before its start.
  if (m_thread.joinable() || m_stop) return;
  m_state = State::kWaiting;
  m_thread = std::thread([this] { run(); });
}

void AudioStreamer::pause() {
  {
    std::lock_guard lock(m_mutex);
    if (m_state != State::kPlaying || m_paused) return;
    m_paused = true;
    if (m_running) {
      // Banks the time played before the clock stops: position 10 anchored at 100 and paused at
      // 103.5 becomes 13.5.
      m_position += steadySeconds() - m_anchor;
      m_running = false;
    }
  }
  m_wake.notify_all();
  setState(State::kPaused);
}

void AudioStreamer::resume() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_paused) return;
    // The state stays kPaused until the worker wakes and reports kPlaying itself.
    m_paused = false;
  }
  m_wake.notify_all();
}

void AudioStreamer::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  // Stored directly, since setState() would queue a report.
  m_state = State::kIdle;
}

void AudioStreamer::seek(double seconds) {
  {
    std::lock_guard lock(m_mutex);
    // A negative value means no request, so a target of -5 is stored as 0. A later seek replaces
    // one not yet picked up.
    m_seekTo = seconds < 0 ? 0 : seconds;
  }
  m_wake.notify_all();
}

double AudioStreamer::progress() const {
  std::lock_guard lock(m_mutex);
  return m_running ? m_position + (steadySeconds() - m_anchor) : m_position;
}

void AudioStreamer::setState(State s, int error) {
  // Stored before the state, so that whoever sees the new state finds its error too. The queued
  // report holds only a weak pointer and is dropped if the stream is gone by then.
  m_error = error;
  if (m_state.exchange(s) == s) return;
  std::weak_ptr<AudioStreamer> weak = weak_from_this();
  dispatch::main_queue()->async([weak] {
    auto self = weak.lock();
    if (self && self->on_state_changed) self->on_state_changed(*self);
  });
}

void AudioStreamer::run() {
  // Takes m_mutex itself, so it must not be called with the mutex held.
  auto stopped = [this] {
    std::lock_guard lock(m_mutex);
    return m_stop;
  };
  std::string error;
  auto source = MovieSource::open(m_url, stopped, kIoTimeoutSeconds, error);
  if (!source || !source->info().has_audio) {
    if (!stopped()) {
      PlatformLog::write("audio streamer: cannot play " + m_url + ": " + (source ? "no audio" : error));
      setState(State::kIdle, kOpenFailed);
    }
    return;
  }
  m_duration = source->info().duration;
  MoviePacket packet;
  bool started = false;
  while (true) {
    {
      std::unique_lock lock(m_mutex);
      // A seek gets through even while paused, so progress() shows the new place before playback
      // resumes.
      m_wake.wait(lock, [this] { return m_stop || !m_paused || m_seekTo >= 0; });
      if (m_stop) return;
      if (m_seekTo >= 0) {
        const double to = m_seekTo;
        m_seekTo = -1;
        // Released so that progress() and the other calls need not wait for the source to seek.
        lock.unlock();
        if (source->seek(to, error)) {
          std::lock_guard relock(m_mutex);
          m_position = to;
          m_anchor = steadySeconds();
        }
        continue;
      }
      if (!m_running) {
        // Counting starts here, so time spent opening or paused is not taken as played.
        m_anchor = steadySeconds();
        m_running = true;
      }
    }
    if (!started || state() == State::kPaused) {
      started = true;
      setState(State::kPlaying);
    }
    const auto read = source->read(packet, error);
    if (read == MovieSource::Read::kEnd) break;
    if (read == MovieSource::Read::kError) {
      if (stopped()) return;
      PlatformLog::write("audio streamer: " + m_url + ": " + error);
      std::lock_guard lock(m_mutex);
      if (m_running) m_position += steadySeconds() - m_anchor;
      m_running = false;
      setState(State::kIdle, kReadFailed);
      return;
    }
    if (packet.stream != MoviePacket::Stream::kAudio) continue;
    source->decode(packet, error);
    // Real time: the samples of this packet are heard when the position
    // reaches them and until its end time.
    std::vector<AudioChunk> chunks = source->take_audio();
    std::unique_lock lock(m_mutex);
    for (AudioChunk& chunk : chunks) {
      // Worked out afresh after each wake-up, which may be early or bring a request. At a position
      // of 12.4, a chunk due at 12.5 waits 0.1 s; wait_for() releases the mutex meanwhile.
      while (!m_stop && !m_paused && m_seekTo < 0) {
        const double played = m_position + (steadySeconds() - m_anchor);
        if (chunk.time <= played) break;
        m_wake.wait_for(lock, std::chrono::duration<double>(chunk.time - played));
      }
      if (m_stop || m_paused || m_seekTo >= 0) break;
      AudioOutput::shared().play(chunk.samples);
    }
    // Waiting out the packet keeps reading at the pace of playback, and delays the report of the
    // end until the last packet's time has passed.
    while (!m_stop && !m_paused && m_seekTo < 0) {
      const double played = m_position + (steadySeconds() - m_anchor);
      const double ahead = packet.end_time - played;
      if (ahead <= 0) break;
      m_wake.wait_for(lock, std::chrono::duration<double>(ahead));
    }
  }
  std::lock_guard lock(m_mutex);
  if (m_stop) return;
  if (m_running) {
    m_position += steadySeconds() - m_anchor;
    m_running = false;
  }
  m_state = State::kPlaying; // so that the end is reported
  setState(State::kIdle, kNoError);
}

} // namespace platform::media
