#pragma once
// A streaming audio player for one address (a file or an HTTP address
// FFmpeg reads): opens it, decodes its audio and plays it to the device's
// sound output (AudioOutput, at its volume) at the rate of real time. The
// position advances with the wall clock while playing and stands still while
// paused.
//
// States: waiting (opening, buffering) -> playing <-> paused -> idle (the end
// of the stream, error 0, or a failure, error non-zero). `on_state_changed`
// runs on the main queue after each change. start() once; stop() ends the
// stream for good (idle, error 0, no report). Public calls from any thread;
// one worker thread a stream.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::media {

class AudioStreamer : public std::enable_shared_from_this<AudioStreamer> {
public:
  enum class State { kInitialized, kWaiting, kPlaying, kPaused, kIdle };
  // Error codes of an idle stream.
  static constexpr int kNoError = 0;
  static constexpr int kOpenFailed = 1;
  static constexpr int kReadFailed = 2;

  static std::shared_ptr<AudioStreamer> create(std::string url);
  ~AudioStreamer();
  AudioStreamer(const AudioStreamer&) = delete;
  AudioStreamer& operator=(const AudioStreamer&) = delete;

  void start();
  void pause();
  void resume();
  void stop();
  void seek(double seconds);

  State state() const { return m_state.load(); }
  bool isPlaying() const { return state() == State::kPlaying; }
  bool isPaused() const { return state() == State::kPaused; }
  bool isWaiting() const { return state() == State::kWaiting || state() == State::kInitialized; }
  bool isIdle() const { return state() == State::kIdle; }
  int errorCode() const { return m_error.load(); }
  const std::string& url() const { return m_url; }
  // Seconds played; the stream's length once known (0 before).
  double progress() const;
  double duration() const { return m_duration.load(); }

  std::function<void(AudioStreamer&)> on_state_changed;

private:
  explicit AudioStreamer(std::string url) : m_url(std::move(url)) {}
  void run();
  void setState(State s, int error = kNoError);

  const std::string m_url;
  std::atomic<State> m_state{State::kInitialized};
  std::atomic<int> m_error{kNoError};
  std::atomic<double> m_duration{0};
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;          // guarded by m_mutex
  bool m_paused = false;        // guarded by m_mutex
  double m_seekTo = -1;         // guarded by m_mutex
  double m_position = 0;        // guarded by m_mutex: seconds played at m_anchor
  double m_anchor = 0;          // guarded by m_mutex: steady seconds when m_position held
  bool m_running = false;       // guarded by m_mutex: the position moves with the clock
  std::thread m_thread;
};

} // namespace platform::media
