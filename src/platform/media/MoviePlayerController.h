#pragma once
// The platform's movie player. It plays one content URL (a local path, a
// "file://" URL or an HTTP address such as the kernel's web server or a local
// HLS server): a worker thread opens and demuxes it with FFmpeg, decodes the
// video and audio, shows the current frame in view() and hands the samples to
// the device's sound output (AudioOutput, which applies the volume) as the
// position reaches them.
//
// Reports, as the platform does, by named notifications on the default
// notification center, posted on the main queue with this controller as the
// object: load state and playback state changes (read the new value with
// load_state() / playback_state(), which change just before the post), the
// duration and natural size once known, and the end of a play with its
// reason (kPlaybackDidFinishReasonUserInfoKey: an int of FinishReason; an
// error text under kErrorUserInfoKey for kPlaybackError). stop() reports
// kUserExited. A missing address, a 404, bytes that are not media, or data
// that ends well before the stated duration report kPlaybackError; network
// reads give up after io_timeout_seconds.
//
// Time: the position runs on the installed platform clock (a manual clock in
// tests), from the moment play() is called, while enough data is read ahead.
//
// Threads: create and call on the main thread; notifications arrive there.
// The worker hands each new frame to view() directly, as the platform's video
// layer shows frames without the main thread.
// Owned by shared_ptr (create()); destroying it stops the worker.

#include "platform/Object.h"
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class ImageView;
}

namespace platform::media {

class MovieFrameView;

enum class PlaybackState : int {
  kStopped = 0,
  kPlaying = 1,
  kPaused = 2,
  kInterrupted = 3,
  kSeekingForward = 4,
  kSeekingBackward = 5,
};

enum class FinishReason : int { kPlaybackEnded = 0, kPlaybackError = 1, kUserExited = 2 };
enum class ScalingMode : int { kNone = 0, kAspectFit = 1, kAspectFill = 2, kFill = 3 };
enum class ControlStyle : int { kNone = 0, kEmbedded = 1, kFullscreen = 2, kDefault = 3 };
enum class RepeatMode : int { kNone = 0, kOne = 1 };

// One open of the content: where from and how many bytes were read.
struct AccessLogEvent {
  std::string uri;
  int64_t bytes_transferred = 0;
};

class MoviePlayerController : public foundation::Object,
                              public std::enable_shared_from_this<MoviePlayerController> {
public:
  static constexpr const char* kLoadStateDidChangeNotification = "MPMoviePlayerLoadStateDidChangeNotification";
  static constexpr const char* kPlaybackStateDidChangeNotification =
      "MPMoviePlayerPlaybackStateDidChangeNotification";
  static constexpr const char* kPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
  static constexpr const char* kDurationAvailableNotification = "MPMovieDurationAvailableNotification";
  static constexpr const char* kNaturalSizeAvailableNotification = "MPMovieNaturalSizeAvailableNotification";
  static constexpr const char* kPlaybackDidFinishReasonUserInfoKey =
      "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
  static constexpr const char* kErrorUserInfoKey = "error";

  static std::shared_ptr<MoviePlayerController> create();
  ~MoviePlayerController() override;
  MoviePlayerController(const MoviePlayerController&) = delete;
  MoviePlayerController& operator=(const MoviePlayerController&) = delete;

  std::string class_name() const override { return "MoviePlayerController"; }

  // --- what to play. A new URL on a prepared player drops the current load
  // (no notification); the next play() or prepare_to_play() loads the new one.
  const std::string& content_url() const { return m_content_url; }
  void set_content_url(std::string url);
  // Where the next load starts (seconds).
  double initial_playback_time() const { return m_initial_time; }
  void set_initial_playback_time(double seconds) { m_initial_time = seconds; }

  // --- presentation settings (stored; the scaling mode places the frame in view()).
  ScalingMode scaling_mode() const { return m_scaling_mode; }
  void set_scaling_mode(ScalingMode mode);
  bool should_autoplay() const { return m_autoplay; }
  void set_should_autoplay(bool autoplay) { m_autoplay = autoplay; }
  bool allows_air_play() const { return m_allows_air_play; }
  void set_allows_air_play(bool allows) { m_allows_air_play = allows; }
  ControlStyle control_style() const { return m_control_style; }
  void set_control_style(ControlStyle style) { m_control_style = style; }
  RepeatMode repeat_mode() const { return m_repeat_mode; }
  void set_repeat_mode(RepeatMode mode) { m_repeat_mode = mode; }
  // The film's picture: it shows the newest frame the worker decoded, also
  // while the main thread is busy (its image() follows on the main thread).
  std::shared_ptr<ui::ImageView> view() const;

  // --- stand-in tuning: seconds read ahead of the position (default 30, at
  // least 2.5 so that playback can become ready) and
  // the bound of one network read (default 15 s). Set before preparing.
  void set_read_ahead_seconds(double seconds) { m_read_ahead = seconds; }
  void set_io_timeout_seconds(double seconds) { m_io_timeout = seconds; }

  // --- transport
  // Starts loading the content URL (no-op while loaded or loading).
  void prepare_to_play();
  bool is_prepared_to_play() const;
  // Plays (preparing first when needed); after the end, from the start.
  void play();
  void pause();
  // Stops the load and the worker; reports kUserExited when something was loaded.
  void stop();

  // --- position and data, in seconds
  // NaN until the content is opened.
  double current_playback_time() const;
  // Seeks (when opened) or sets the start of the next load.
  void set_current_playback_time(double seconds);
  // 0 until known.
  double duration() const;
  // Seconds from the start that are read and playable.
  double playable_duration() const;
  // The whole content has been read (until a seek): playback needs no more
  // data to reach the end.
  bool is_read_to_end() const;
  ui::Size natural_size() const;

  // --- state as last announced
  int load_state() const;
  PlaybackState playback_state() const;
  std::vector<AccessLogEvent> access_log() const;
  // Decoded pictures handed to view() since this controller was made (a new
  // one each time the shown frame changes); what a watcher counts to know the
  // film really moves.
  uint64_t frames_shown() const { return m_frames_shown; }

private:
  class Engine;
  MoviePlayerController();
  // Stops and forgets the current load without any notification.
  void drop_engine();
  void post_finished(FinishReason reason, std::string error);

  // Main thread only.
  std::string m_content_url;
  double m_initial_time = 0.0;
  ScalingMode m_scaling_mode = ScalingMode::kAspectFit;
  bool m_autoplay = true;
  bool m_allows_air_play = true;
  ControlStyle m_control_style = ControlStyle::kDefault;
  RepeatMode m_repeat_mode = RepeatMode::kNone;
  double m_read_ahead = 30.0;
  double m_io_timeout = 15.0;
  std::shared_ptr<MovieFrameView> m_view;
  std::shared_ptr<Engine> m_engine;
  std::vector<AccessLogEvent> m_finished_log; // events of loads already dropped
  int m_load_state = 0;                        // as last announced
  PlaybackState m_playback_state = PlaybackState::kStopped;
  uint64_t m_frames_shown = 0;
};

} // namespace platform::media
