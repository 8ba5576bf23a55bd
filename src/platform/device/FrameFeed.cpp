#include "platform/device/FrameFeed.h"

#include "platform/PlatformLog.h"
#include "platform/device/FastPng.h"
#include "platform/device/Screen.h"
#include "platform/device/VolumeIndicator.h"
#include "platform/ui/MainScreen.h"

#include <exception>

namespace platform::device {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             SteadyClock::now().time_since_epoch())
      .count();
}

double ms_since(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

} // namespace

FrameFeed::FrameFeed() : m_encoder([this] { encoder_loop(); }) {
  VolumeIndicator::shared(); // watches the volume from now on
}

FrameFeed::~FrameFeed() {
  stop();
  close();
  m_encoder.join();
}

void FrameFeed::close() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
}

void FrameFeed::start() {
  if (m_timer) return;
  m_timer = runloop::Timer::scheduled_seconds(kTickSeconds, runloop::Repeat::kRepeating,
                                              [this](runloop::Timer&) { tick(); });
}

void FrameFeed::stop() {
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
}

bool FrameFeed::has_viewer() const {
  return m_waiting.load() > 0 || steady_ms() < m_viewer_until_ms.load();
}

void FrameFeed::tick() {
  if (!has_viewer()) return;
  ++m_tick_count;
  if (m_calm_ticks.load() >= kCalmFrames && m_tick_count % kCalmEvery != 0) return;
  ui::Image picture;
  {
    std::lock_guard lock(m_mutex);
    if (m_pending) return; // the encoder is behind: skip this drawing
    picture = std::move(m_spare);
  }
  const auto start = SteadyClock::now();
  try {
    Screen::render_into(picture);
  } catch (const std::exception& e) {
    PlatformLog::write(std::string("device screen: drawing failed: ") + e.what());
    return;
  }
  const double took = ms_since(start);
  const int turn = Screen::quarter_turns();
  {
    std::lock_guard lock(m_mutex);
    m_pending = std::move(picture);
    m_pending_light = Screen::light_for_brightness(ui::MainScreen::main().brightness());
    m_pending_turn = turn;
    ++m_stats.drawn;
    m_stats.draw_ms_total += took;
  }
  m_changed.notify_all();
}

void FrameFeed::encoder_loop() {
  ScreenPngEncoder encoder; // keeps the last published picture
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || m_pending.has_value(); });
    if (m_stopping) return;
    // Taken at once: the main thread draws the next picture while this one
    // is compared and encoded.
    ui::Image picture = std::move(*m_pending);
    m_pending.reset();
    const double light = m_pending_light;
    const int turn = m_pending_turn;
    // A turn alone is a new frame: the page shows the picture turned.
    const bool turned = turn != m_frame.turn;
    lock.unlock();
    // A change of brightness alone is a new frame.
    Screen::apply_light(picture, light);
    const auto start = SteadyClock::now();
    const bool same = !turned && !encoder.last().empty() && encoder.last() == picture;
    const double compare_ms = ms_since(start);
    const int width = picture.width();
    const int height = picture.height();
    std::string png;
    double encode_ms = 0;
    ui::Image spare;
    if (same) {
      spare = std::move(picture);
      ++m_calm_ticks;
    } else {
      const auto encode_start = SteadyClock::now();
      png = encoder.encode(std::move(picture), &spare);
      encode_ms = ms_since(encode_start);
      m_calm_ticks = 0;
    }
    lock.lock();
    // The main thread draws the next picture into this one's memory.
    m_spare = std::move(spare);
    m_stats.compare_ms_total += compare_ms;
    if (!same && !png.empty()) {
      m_stats.encode_ms_total += encode_ms;
      m_stats.last_png_bytes = png.size();
      ++m_stats.published;
      m_frame.id += 1;
      m_frame.png = std::move(png);
      m_frame.width = width;
      m_frame.height = height;
      m_frame.turn = turn;
    }
    m_changed.notify_all();
  }
}

std::optional<Frame> FrameFeed::next_frame(std::uint64_t after, std::chrono::milliseconds wait) {
  ++m_waiting;
  m_viewer_until_ms = steady_ms() + static_cast<std::int64_t>(kViewerSeconds * 1000);
  std::unique_lock lock(m_mutex);
  // A page left open across a restart asks with a number of the last run's
  // frames, higher than any of this run: it gets the frame there is.
  const auto wanted = [&] { return m_frame.id > after || (m_frame.id > 0 && after > m_frame.id); };
  m_changed.wait_for(lock, wait, [&] { return m_stopping || wanted(); });
  --m_waiting;
  m_viewer_until_ms = steady_ms() + static_cast<std::int64_t>(kViewerSeconds * 1000);
  if (!wanted() || m_stopping) return std::nullopt;
  return m_frame;
}

FrameStats FrameFeed::stats() const {
  std::lock_guard lock(m_mutex);
  return m_stats;
}

} // namespace platform::device
