#include "platform/media/MoviePlayerController.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MovieSource.h"
#include "platform/media/PlaybackTimeline.h"
#include "platform/ui/ImageView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::media {
namespace {

constexpr Duration kTick = std::chrono::milliseconds(40);
// Demuxed video waiting for its time is capped so that a hostile stream
// (huge packets, absurd time stamps) cannot exhaust memory.
constexpr size_t kMaxQueuedBytes = 64u << 20;
// Decoded samples waiting for their time (30 s of 48 kHz stereo is about 11 MiB).
constexpr size_t kMaxQueuedAudioBytes = 32u << 20;
// Samples ending this far behind the position are not played (a resume
// point lies after the key frame the read started from).
constexpr double kStaleAudioSeconds = 0.5;
// Frames shown in the view are scaled down to this width.
constexpr int kMaxViewWidth = 640;

// Data that ends more than this short of the stated duration is a broken
// file (truncated, a connection dropped), not the end of the movie.
double truncation_slack(double duration) { return 0.5 + 0.02 * duration; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What FFmpeg is given to open: a "file://" URL becomes its decoded path,
// since FFmpeg's file protocol does not undo percent escapes.
std::string location_of(const std::string& url) {
  constexpr std::string_view kFile = "file://";
  if (url.compare(0, kFile.size(), kFile) != 0) return url;
  std::string path;
  const std::string rest = url.substr(kFile.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() + 0 && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
      path.push_back(char(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  // "file://localhost/path" names the same file as "file:///path".
  if (path.rfind("localhost/", 0) == 0) path.erase(0, 9);
  return "file:" + path;
}

ui::ContentMode content_mode_of(ScalingMode mode) {
  switch (mode) {
  case ScalingMode::kNone: return ui::ContentMode::kCenter;
  case ScalingMode::kAspectFit: return ui::ContentMode::kScaleAspectFit;
  case ScalingMode::kAspectFill: return ui::ContentMode::kScaleAspectFill;
  case ScalingMode::kFill: return ui::ContentMode::kScaleToFill;
  }
  return ui::ContentMode::kScaleAspectFit;
}

} // namespace

// The film's picture. The worker offers each new frame and a render draws the
// newest one offered, as the platform's video layer shows frames on its own.
// Frames handed over only through the main queue stood still for as long as
// the main thread did: on a busy machine one piece of main work waited 2 s
// for a processor, and a playing live channel's picture froze meanwhile. The
// main thread adopts the newest frame as image() when it draws and when the
// frame's post comes.
class MovieFrameView final : public ui::ImageView {
public:
  // Any thread.
  void offer(std::shared_ptr<const ui::Image> frame) {
    std::lock_guard lock(m_offer_mutex);
    m_offered = std::move(frame);
  }
  void withdraw() {
    std::lock_guard lock(m_offer_mutex);
    m_offered.reset();
  }
  // Main thread.
  void adopt() {
    std::shared_ptr<const ui::Image> frame;
    {
      std::lock_guard lock(m_offer_mutex);
      frame = m_offered;
    }
    if (frame && frame != image()) set_image(std::move(frame));
  }
  void draw_rect(ui::GraphicsContext& ctx, const ui::Rect& rect) override {
    adopt();
    ImageView::draw_rect(ctx, rect);
  }

private:
  std::mutex m_offer_mutex;
  std::shared_ptr<const ui::Image> m_offered;
};

// One load of one URL: the worker thread and the state it shares with the
// main thread. Everything under m_mutex unless noted.
class MoviePlayerController::Engine : public std::enable_shared_from_this<Engine> {
public:
  Engine(std::weak_ptr<MoviePlayerController> owner, std::shared_ptr<MovieFrameView> view, std::string url,
         double initial, double read_ahead, double io_timeout)
      : m_owner(std::move(owner)), m_view(std::move(view)), m_url(std::move(url)), m_read_ahead(std::max(PlaybackTimeline::kReadyAhead + 0.5, read_ahead)),
        m_io_timeout(io_timeout), m_clock(Clock::current()), m_initial(std::max(0.0, initial)) {}

  ~Engine() { shut_down(); }

  void start() {
    std::lock_guard lock(m_mutex);
    m_thread = std::thread([this] { run(); });
  }

  void shut_down() {
    m_abort = true;
    {
      std::lock_guard lock(m_mutex);
      m_cv.notify_all();
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  }

  void play() {
    std::lock_guard lock(m_mutex);
    if (m_failed) return;
    const TimePoint now = m_clock->now();
    if (m_timeline.ended()) request_seek_locked(0.0, now);
    m_timeline.play(now);
    m_state = PlaybackState::kPlaying;
    publish_locked();
    m_cv.notify_all();
  }

  void pause() {
    std::lock_guard lock(m_mutex);
    if (m_state != PlaybackState::kPlaying) return;
    m_timeline.pause(m_clock->now());
    m_state = PlaybackState::kPaused;
    publish_locked();
    m_cv.notify_all();
  }

  void seek(double seconds) {
    std::lock_guard lock(m_mutex);
    if (m_failed) return;
    if (!m_timeline.is_open()) {
      m_initial = std::max(0.0, seconds);
      return;
    }
    request_seek_locked(seconds, m_clock->now());
    publish_locked();
    m_cv.notify_all();
  }

  double position() const {
    std::lock_guard lock(m_mutex);
    if (!m_timeline.is_open()) return std::numeric_limits<double>::quiet_NaN();
    return m_timeline.position(m_clock->now());
  }
  double duration() const {
    std::lock_guard lock(m_mutex);
    return m_info.duration;
  }
  double playable() const {
    std::lock_guard lock(m_mutex);
    return m_timeline.is_open() ? m_timeline.playable_end() : 0.0;
  }
  ui::Size natural_size() const {
    std::lock_guard lock(m_mutex);
    return {double(m_info.width), double(m_info.height)};
  }
  AccessLogEvent access_event() const {
    std::lock_guard lock(m_mutex);
    return {m_url, m_bytes};
  }
  bool opened() const {
    std::lock_guard lock(m_mutex);
    return m_timeline.is_open();
  }
  bool read_to_end() const {
    std::lock_guard lock(m_mutex);
    return m_timeline.is_complete();
  }

private:
  void request_seek_locked(double seconds, TimePoint now) {
    m_timeline.seek(seconds, now);
    m_pending_seek = m_timeline.position(now);
    m_end_announced = false;
  }

  // Runs `apply` on the main thread with the owner, while this load is still
  // the owner's current one.
  void post_main(std::function<void(MoviePlayerController&)> apply) {
    dispatch::main_queue()->async([owner = m_owner, self = weak_from_this(), apply = std::move(apply)] {
      auto controller = owner.lock();
      auto engine = self.lock();
      if (!controller || !engine || controller->m_engine != engine) return;
      apply(*controller);
    });
  }

  void post_notification(std::string name, foundation::Dictionary info = {}) {
    post_main([name = std::move(name), info = std::move(info)](MoviePlayerController& c) {
      foundation::NotificationCenter::default_center().post(name, foundation::Value(c.shared_from_this()), info);
    });
  }

  // Announces load and playback state changes, in the order they happened.
  void publish_locked() {
    const int load = m_timeline.load_state();
    if (load != m_published_load) {
      m_published_load = load;
      post_main([load](MoviePlayerController& c) {
        c.m_load_state = load;
        foundation::NotificationCenter::default_center().post(kLoadStateDidChangeNotification,
                                                              foundation::Value(c.shared_from_this()));
      });
    }
    if (m_state != m_published_state) {
      m_published_state = m_state;
      post_main([state = m_state](MoviePlayerController& c) {
        c.m_playback_state = state;
        foundation::NotificationCenter::default_center().post(kPlaybackStateDidChangeNotification,
                                                              foundation::Value(c.shared_from_this()));
      });
    }
  }

  void finish_locked(FinishReason reason, const std::string& error) {
    m_state = PlaybackState::kStopped;
    publish_locked();
    foundation::Dictionary info;
    info[kPlaybackDidFinishReasonUserInfoKey] = static_cast<int>(reason);
    if (!error.empty()) info[kErrorUserInfoKey] = error;
    post_notification(kPlaybackDidFinishNotification, std::move(info));
  }

  void fail(const std::string& error) {
    std::lock_guard lock(m_mutex);
    if (m_abort || m_failed) return;
    m_failed = true;
    PlatformLog::write("movie player: " + m_url + ": " + error);
    finish_locked(FinishReason::kPlaybackError, error);
    m_cv.notify_all(); // the other of the worker and its reader ends too
  }

  void schedule_tick_locked(TimePoint now) {
    if (m_tick_pending) return;
    m_tick_pending = true;
    m_clock->schedule(now + kTick, [weak = weak_from_this()] {
      if (auto engine = weak.lock()) {
        std::lock_guard lock(engine->m_mutex);
        engine->m_tick_pending = false;
        engine->m_cv.notify_all();
      }
    });
  }

  void run() {
    try {
      run_loop();
    } catch (const std::exception& e) {
      fail(std::string("internal error: ") + e.what());
    } catch (...) {
      fail("internal error");
    }
  }

  // The worker shows frames on time while a reader thread of its own pulls
  // packets from the source: a live playlist's read waits for the next
  // segment for seconds, and frames due meanwhile must not wait with it.
  // The reader owns the demuxer (and the audio decoder); a seek takes
  // m_read_mutex so that it never runs beside a read. Lock order:
  // m_read_mutex, then m_mutex.
  void run_loop() {
    std::string error;
    std::unique_ptr<MovieSource> source = MovieSource::open(
        location_of(m_url), [this] { return m_abort.load() || m_reader_stop.load(); }, m_io_timeout, error);
    if (!source) {
      fail(error);
      return;
    }
    {
      std::lock_guard lock(m_mutex);
      m_info = source->info();
      m_bytes = source->bytes_read();
      const TimePoint now = m_clock->now();
      m_timeline.open(m_info.duration, m_initial, now);
      if (m_initial > 0) m_pending_seek = m_timeline.position(now);
      if (m_info.duration > 0) post_notification(kDurationAvailableNotification);
      if (m_info.has_video) post_notification(kNaturalSizeAvailableNotification);
      publish_locked();
    }
    std::thread reader([this, &source] { guarded([&] { read_loop(*source); }); });
    struct ReaderStop {
      Engine& engine;
      std::thread& reader;
      ~ReaderStop() {
        engine.m_reader_stop = true;
        {
          std::lock_guard lock(engine.m_mutex);
          engine.m_cv.notify_all();
        }
        reader.join();
      }
    } stop{*this, reader};
    show_loop(*source);
  }

  void guarded(const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      fail(std::string("internal error: ") + e.what());
    } catch (...) {
      fail("internal error");
    }
  }

  bool want_read_locked(TimePoint now) const {
    return !m_at_end && m_pending_seek == std::nullopt && m_queued_bytes < kMaxQueuedBytes &&
           m_timeline.playable_end() - m_timeline.position(now) < m_read_ahead;
  }

  void read_loop(MovieSource& source) {
    std::string error;
    for (;;) {
      {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_abort || m_reader_stop || m_failed || want_read_locked(m_clock->now()); });
        if (m_abort || m_reader_stop || m_failed) return;
      }
      MoviePacket packet;
      MovieSource::Read result;
      uint64_t generation = 0;
      int64_t bytes = 0;
      bool failed = false;
      std::vector<AudioChunk> audio;
      {
        std::lock_guard read_lock(m_read_mutex);
        {
          std::lock_guard lock(m_mutex);
          generation = m_read_generation;
        }
        result = source.read(packet, error);
        failed = result == MovieSource::Read::kError ||
                 (result == MovieSource::Read::kPacket && packet.stream == MoviePacket::Stream::kAudio &&
                  !source.decode(packet, error));
        if (!failed) audio = source.take_audio();
        bytes = source.bytes_read();
      }
      if (failed) {
        if (!m_reader_stop) fail(error);
        return;
      }
      std::lock_guard lock(m_mutex);
      m_bytes = bytes;
      if (generation != m_read_generation) continue; // a seek came in; the packet is from before it
      if (result == MovieSource::Read::kEnd) {
        m_at_end = true;
        const double pos = m_timeline.position(m_clock->now());
        const double end = std::max(m_video_end, m_audio_end);
        const double duration = m_info.duration;
        if (duration > 0 && end < duration - truncation_slack(duration)) {
          m_failed = true;
          finish_locked(FinishReason::kPlaybackError,
                        "the data ends at " + std::to_string(end) + " s of " + std::to_string(duration) + " s");
          m_cv.notify_all();
          return;
        }
        m_timeline.on_complete(duration > 0 ? std::min(std::max(end, pos), duration) : std::max(end, pos));
      } else {
        if (packet.stream == MoviePacket::Stream::kVideo) {
          m_video_end = std::max(m_video_end, packet.end_time);
          m_queued_bytes += packet_size(packet);
          m_video_queue.push_back(std::move(packet));
        } else {
          m_audio_end = std::max(m_audio_end, packet.end_time);
          for (AudioChunk& chunk : audio) {
            const size_t size = chunk.samples.size() * sizeof(float);
            if (m_queued_audio_bytes + size > kMaxQueuedAudioBytes) break; // never heard; the reader is far ahead
            m_queued_audio_bytes += size;
            m_audio_queue.push_back(std::move(chunk));
          }
        }
        double buffered = std::max(m_video_end, m_audio_end);
        if (m_info.has_video && m_info.has_audio) buffered = std::min(m_video_end, m_audio_end);
        m_timeline.on_buffered(buffered);
      }
      m_cv.notify_all();
    }
  }

  void show_loop(MovieSource& source) {
    std::string error;
    std::optional<double> shown_frame;
    for (;;) {
      std::optional<double> seek_to;
      std::deque<MoviePacket> due;
      std::vector<AudioChunk> due_audio;
      {
        std::unique_lock lock(m_mutex);
        for (;;) {
          if (m_abort || m_failed) return;
          if (m_pending_seek) {
            seek_to = m_pending_seek;
            break;
          }
          const TimePoint now = m_clock->now();
          if (m_timeline.update(now) && !m_end_announced) {
            m_end_announced = true;
            finish_locked(FinishReason::kPlaybackEnded, {});
          }
          publish_locked();
          const double pos = m_timeline.position(now);
          while (!m_video_queue.empty() && m_video_queue.front().decode_time <= pos) {
            m_queued_bytes -= std::min(m_queued_bytes, packet_size(m_video_queue.front()));
            due.push_back(std::move(m_video_queue.front()));
            m_video_queue.pop_front();
          }
          // Samples are heard when the position reaches them; those the
          // position left well behind (before a resume point) are dropped.
          while (!m_audio_queue.empty() && m_audio_queue.front().time <= pos) {
            AudioChunk& chunk = m_audio_queue.front();
            m_queued_audio_bytes -= std::min(m_queued_audio_bytes, chunk.samples.size() * sizeof(float));
            if (chunk.end_time() >= pos - kStaleAudioSeconds) due_audio.push_back(std::move(chunk));
            m_audio_queue.pop_front();
          }
          if (!due.empty() || !due_audio.empty()) {
            m_cv.notify_all(); // room for the reader
            break;
          }
          if (!m_timeline.is_playing() || m_timeline.ended()) {
            m_cv.wait(lock);
          } else if (m_clock->is_manual()) {
            schedule_tick_locked(now);
            m_cv.wait(lock);
          } else {
            // On the real clock the worker wakes itself for the next frame.
            // Its tick came from the clock's one thread, which every timer of
            // the application shares: on a busy machine that thread waited
            // over a second for a processor while this one had its own, and
            // the picture of a playing film stood still meanwhile (a live
            // channel froze with 20 s of data ahead, no buffering shown).
            m_cv.wait_for(lock, kTick);
          }
        }
      }

      if (seek_to) {
        // Waits for a read in progress; the reader drops what it read.
        std::lock_guard read_lock(m_read_mutex);
        {
          std::lock_guard lock(m_mutex);
          // A seek asked for while the read went on replaces the one seen above.
          seek_to = m_pending_seek;
          m_pending_seek.reset();
          ++m_read_generation;
          m_video_queue.clear();
          m_queued_bytes = 0;
          m_audio_queue.clear();
          m_queued_audio_bytes = 0;
          m_at_end = false;
          m_video_end = m_audio_end = *seek_to;
        }
        shown_frame.reset();
        if (!source.seek(*seek_to, error)) {
          fail(error);
          return;
        }
        std::lock_guard lock(m_mutex);
        m_cv.notify_all();
        continue;
      }

      for (AudioChunk& chunk : due_audio) AudioOutput::shared().play(chunk.samples);
      for (const MoviePacket& packet : due) {
        if (!source.decode(packet, error)) {
          fail(error);
          return;
        }
      }
      const auto frame_time = source.latest_frame_time();
      if (frame_time && frame_time != shown_frame) {
        shown_frame = frame_time;
        if (auto image = source.latest_frame_image(kMaxViewWidth)) {
          m_view->offer(std::make_shared<const ui::Image>(std::move(*image)));
          post_main([](MoviePlayerController& c) {
            c.m_view->adopt();
            ++c.m_frames_shown;
          });
        }
      }
    }
  }

  static size_t packet_size(const MoviePacket& packet);

  const std::weak_ptr<MoviePlayerController> m_owner;
  const std::shared_ptr<MovieFrameView> m_view; // offered frames: any thread
  const std::string m_url;
  const double m_read_ahead;
  const double m_io_timeout;
  const std::shared_ptr<Clock> m_clock;
  std::atomic<bool> m_abort{false};
  std::atomic<bool> m_reader_stop{false}; // the worker is leaving: the reader ends its read
  std::thread m_thread;
  // Held around every use of the demuxer and the audio decoder.
  std::mutex m_read_mutex;

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  double m_initial;
  PlaybackTimeline m_timeline;
  MovieInfo m_info;
  int64_t m_bytes = 0;
  PlaybackState m_state = PlaybackState::kStopped;
  int m_published_load = kLoadStateUnknown;
  PlaybackState m_published_state = PlaybackState::kStopped;
  std::optional<double> m_pending_seek;
  bool m_end_announced = false;
  bool m_failed = false;
  bool m_tick_pending = false;
  // What the reader queued for the worker.
  std::deque<MoviePacket> m_video_queue;
  size_t m_queued_bytes = 0;
  std::deque<AudioChunk> m_audio_queue; // decoded, for the sound output when due
  size_t m_queued_audio_bytes = 0;
  double m_video_end = 0.0;
  double m_audio_end = 0.0;
  bool m_at_end = false;
  uint64_t m_read_generation = 0;
};

} // namespace platform::media

extern "C" {
#include <libavcodec/packet.h>
}

namespace platform::media {

size_t MoviePlayerController::Engine::packet_size(const MoviePacket& packet) {
  const auto* p = static_cast<const AVPacket*>(packet.packet.get());
  return p != nullptr && p->size > 0 ? size_t(p->size) : 0;
}

std::shared_ptr<MoviePlayerController> MoviePlayerController::create() {
  return std::shared_ptr<MoviePlayerController>(new MoviePlayerController());
}

MoviePlayerController::MoviePlayerController() : m_view(std::make_shared<MovieFrameView>()) {
  m_view->set_content_mode(content_mode_of(m_scaling_mode));
}

std::shared_ptr<ui::ImageView> MoviePlayerController::view() const { return m_view; }

MoviePlayerController::~MoviePlayerController() { drop_engine(); }

void MoviePlayerController::set_content_url(std::string url) {
  m_content_url = std::move(url);
  if (m_engine) {
    drop_engine();
    m_load_state = kLoadStateUnknown;
    m_playback_state = PlaybackState::kStopped;
  }
}

void MoviePlayerController::set_scaling_mode(ScalingMode mode) {
  m_scaling_mode = mode;
  m_view->set_content_mode(content_mode_of(mode));
}

void MoviePlayerController::drop_engine() {
  if (!m_engine) return;
  m_engine->shut_down();
  m_view->withdraw(); // a frame offered before the stop is not drawn after it
  m_finished_log.push_back(m_engine->access_event());
  m_engine.reset();
}

void MoviePlayerController::post_finished(FinishReason reason, std::string error) {
  dispatch::main_queue()->async([weak = weak_from_this(), reason, error = std::move(error)] {
    auto self = weak.lock();
    if (!self) return;
    foundation::Dictionary info;
    info[kPlaybackDidFinishReasonUserInfoKey] = static_cast<int>(reason);
    if (!error.empty()) info[kErrorUserInfoKey] = error;
    foundation::NotificationCenter::default_center().post(kPlaybackDidFinishNotification, foundation::Value(self),
                                                          std::move(info));
  });
}

void MoviePlayerController::prepare_to_play() {
  if (m_engine) return;
  if (m_content_url.empty()) {
    post_finished(FinishReason::kPlaybackError, "no content URL");
    return;
  }
  m_engine = std::make_shared<Engine>(weak_from_this(), m_view, m_content_url, m_initial_time, m_read_ahead, m_io_timeout);
  m_engine->start();
  if (m_autoplay) m_engine->play();
}

bool MoviePlayerController::is_prepared_to_play() const { return m_engine && m_engine->opened(); }

void MoviePlayerController::play() {
  if (!m_engine) prepare_to_play();
  if (m_engine) m_engine->play();
}

void MoviePlayerController::pause() {
  if (m_engine) m_engine->pause();
}

void MoviePlayerController::stop() {
  if (!m_engine) return;
  drop_engine();
  m_load_state = kLoadStateUnknown;
  if (m_playback_state != PlaybackState::kStopped) {
    m_playback_state = PlaybackState::kStopped;
    dispatch::main_queue()->async([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        foundation::NotificationCenter::default_center().post(kPlaybackStateDidChangeNotification,
                                                              foundation::Value(self));
      }
    });
  }
  post_finished(FinishReason::kUserExited, {});
}

double MoviePlayerController::current_playback_time() const {
  return m_engine ? m_engine->position() : std::numeric_limits<double>::quiet_NaN();
}

void MoviePlayerController::set_current_playback_time(double seconds) {
  if (std::isnan(seconds)) return;
  if (m_engine) {
    m_engine->seek(seconds);
  } else {
    m_initial_time = std::max(0.0, seconds);
  }
}

double MoviePlayerController::duration() const { return m_engine ? m_engine->duration() : 0.0; }
double MoviePlayerController::playable_duration() const { return m_engine ? m_engine->playable() : 0.0; }
bool MoviePlayerController::is_read_to_end() const { return m_engine && m_engine->read_to_end(); }
ui::Size MoviePlayerController::natural_size() const { return m_engine ? m_engine->natural_size() : ui::Size{}; }
int MoviePlayerController::load_state() const { return m_load_state; }
PlaybackState MoviePlayerController::playback_state() const { return m_playback_state; }

std::vector<AccessLogEvent> MoviePlayerController::access_log() const {
  std::vector<AccessLogEvent> log = m_finished_log;
  if (m_engine) log.push_back(m_engine->access_event());
  return log;
}

} // namespace platform::media
