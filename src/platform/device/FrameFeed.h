#pragma once
// The pictures of the device screen for its viewers. While somebody watches
// (a viewer asked for a frame within the last kViewerSeconds), a run-loop
// timer draws the screen every kTickSeconds on the main thread; an encoder
// thread compares the drawing with the last one and, only when a pixel
// differs, encodes it as PNG and publishes it under the next frame number.
// After kCalmFrames unchanged drawings in a row it draws only every
// kCalmEvery-th tick until something changes or input arrives, so an idle
// screen costs little and a moving one is drawn at 1/kTickSeconds frames a
// second. Nobody watching: nothing is drawn. A frame is what the person in
// front of the device sees: the drawing in the light of the main screen's
// brightness (Screen::light_for_brightness), applied on the encoder thread, with the quarter-turn
// the screen's content is shown at (Screen::quarter_turns()). The main thread draws the next
// picture while the encoder works on the last one, into memory the encoder is done with; the PNG
// encoder compresses again only the rows that changed.
//
// start()/stop()/touched() on the main thread; next_frame() and stats() on
// any thread (the HTTP server's).

#include "platform/Timer.h"
#include "platform/ui/Image.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::device {

struct Frame {
  std::uint64_t id = 0;
  std::string png;
  int width = 0;
  int height = 0;
  int turn = 0; // Screen::quarter_turns() at the drawing
};

struct FrameStats {
  std::uint64_t drawn = 0;     // drawings made
  std::uint64_t published = 0; // frames that differed and were encoded
  double draw_ms_total = 0;    // main-thread time in drawing
  double compare_ms_total = 0;
  double encode_ms_total = 0;
  std::size_t last_png_bytes = 0;
};

class FrameFeed {
public:
  static constexpr double kTickSeconds = 0.05;
  static constexpr int kCalmFrames = 10;
  static constexpr int kCalmEvery = 5;
  static constexpr double kViewerSeconds = 30;

  FrameFeed();
  ~FrameFeed();
  FrameFeed(const FrameFeed&) = delete;
  FrameFeed& operator=(const FrameFeed&) = delete;

  void start();
  void stop();
  // Ends the feed for good: waiting viewers get nothing at once.
  void close();
  // Input arrived: draw at full rate again.
  void touched() { m_calm_ticks = 0; }

  // Waits up to `wait` for a frame newer than `after` (at once the current
  // one when `after` is beyond it: a frame of an earlier run); marks a viewer. The
  // newest frame, or nothing when none came (or the feed stopped).
  std::optional<Frame> next_frame(std::uint64_t after, std::chrono::milliseconds wait);
  FrameStats stats() const;

private:
  void tick();
  void encoder_loop();
  bool has_viewer() const;

  std::shared_ptr<runloop::Timer> m_timer; // main thread
  int m_tick_count = 0;                    // main thread
  std::atomic<int> m_calm_ticks{0};        // unchanged drawings in a row
  std::atomic<std::int64_t> m_viewer_until_ms{0};
  std::atomic<int> m_waiting{0};

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<ui::Image> m_pending; // guarded by m_mutex: drawn, not yet compared
  double m_pending_light = 1;         // guarded by m_mutex: the display's light at the drawing
  int m_pending_turn = 0;             // guarded by m_mutex: the screen's turn at the drawing
  ui::Image m_spare;                  // guarded by m_mutex: memory to draw the next picture into
  Frame m_frame;                      // guarded by m_mutex
  FrameStats m_stats;                 // guarded by m_mutex
  bool m_stopping = false;            // guarded by m_mutex
  std::thread m_encoder;
};

} // namespace platform::device
