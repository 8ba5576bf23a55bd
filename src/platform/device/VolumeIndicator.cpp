/*
 * Shows the volume level in a square panel at the centre of the screen for a while after each
 * change, then fades it out. Volume notifications only record the level and the time under a
 * mutex. Drawing works out the opacity from the clock each time, so no timer or animation state is
 * kept.
 */
#include "platform/device/VolumeIndicator.h"

#include "platform/media/AudioOutput.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform::device {

namespace {

double seconds_between(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

// A speaker: a box and a cone opening to the right, with two sound waves,
// in `box` (white).
void draw_speaker(cairo_t* cr, const ui::Rect& box) {
  const double x = box.origin.x;
  const double y = box.origin.y;
  const double w = box.size.width;
  const double h = box.size.height;
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_move_to(cr, x, y + h * 0.35);
  cairo_line_to(cr, x + w * 0.22, y + h * 0.35);
  cairo_line_to(cr, x + w * 0.5, y + h * 0.08);
  cairo_line_to(cr, x + w * 0.5, y + h * 0.92);
  cairo_line_to(cr, x + w * 0.22, y + h * 0.65);
  cairo_line_to(cr, x, y + h * 0.65);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_line_width(cr, w * 0.06);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (const double r : {0.2, 0.36}) {
    cairo_new_sub_path(cr);
    // Each wave is a quarter circle, from 45 degrees above the axis to 45 below. In a box 64 wide
    // the radii are 12.8 and 23.04.
    cairo_arc(cr, x + w * 0.52, y + h * 0.5, w * r, -M_PI / 4, M_PI / 4);
    cairo_stroke(cr);
  }
}

} // namespace

VolumeIndicator& VolumeIndicator::shared() {
  static VolumeIndicator* indicator = new VolumeIndicator(); // lives as long as the process
  return *indicator;
}

VolumeIndicator::VolumeIndicator() {
  m_observation = foundation::NotificationCenter::default_center().observe(
      media::AudioOutput::kVolumeDidChangeNotification, [this](const foundation::Notification& n) {
        // A notification without the level falls back to asking the output for its current volume.
        const auto it = n.user_info.find(media::AudioOutput::kVolumeKey);
        volume_changed(it != n.user_info.end() ? it->second.to_double()
                                               : media::AudioOutput::shared().volume());
      });
}

void VolumeIndicator::volume_changed(double level) {
  const TimePoint now = Clock::current()->now();
  std::lock_guard lock(m_mutex);
  m_shown = true;
  // Every change restarts the full display time, even in the middle of a fade.
  m_changed_at = now;
  m_level = static_cast<float>(std::clamp(level, 0.0, 1.0));
}

double VolumeIndicator::opacity() const {
  const TimePoint now = Clock::current()->now();
  std::lock_guard lock(m_mutex);
  if (!m_shown) return 0;
  const double since = seconds_between(m_changed_at, now);
  if (since < kShownSeconds) return 1;
  // The fade is linear: half of kFadeSeconds after the display time ends gives 0.5, and the clamp
  // keeps it at 0 from then on once it is over.
  return std::clamp(1 - (since - kShownSeconds) / kFadeSeconds, 0.0, 1.0);
}

float VolumeIndicator::level() const {
  std::lock_guard lock(m_mutex);
  return m_level;
}

ui::Rect VolumeIndicator::frame_on(ui::Size screen) {
  // Rounding puts the origin on whole points, so the panel's edges stay sharp on odd screen sizes.
  return {std::round((screen.width - kSide) / 2), std::round((screen.height - kSide) / 2), kSide,
          kSide};
}

void VolumeIndicator::draw(ui::GraphicsContext& ctx, ui::Size screen) const {
  const double alpha = opacity();
  if (alpha <= 0) return;
  const ui::Rect f = frame_on(screen);
  // Lit marks up to the level, rounded to the nearest mark: a level above
  // 0 always lights one, full lights all.
  const float lv = level();
  const int lit =
      lv > 0 ? std::clamp(static_cast<int>(std::lround(lv * kSegments)), 1, kSegments) : 0;
  ctx.save();
  // The shapes are composed in a layer and faded together in end_layer. Fading each by itself
  // would let the panel show through the speaker and the marks.
  ctx.begin_layer();
  ctx.fill_rounded_rect(f, 16, ui::Color::rgba(0.1, 0.1, 0.1, 0.78));
  cairo_t* cr = ctx.native();
  draw_speaker(cr, ui::Rect{f.origin.x + 50, f.origin.y + 30, 64, 64});
  // The marks: kSegments squares across the lower part.
  const double gap = 2;
  // The marks share the width left by a margin of 16 on both sides and the gaps, which number one
  // fewer than the marks.
  const double mark = (kSide - 2 * 16 - gap * (kSegments - 1)) / kSegments;
  const double y = f.origin.y + kSide - 16 - mark - 10;
  for (int i = 0; i < kSegments; ++i) {
    const ui::Rect r{f.origin.x + 16 + i * (mark + gap), y, mark, mark};
    ctx.fill_rect(r, i < lit ? ui::Color::white() : ui::Color::white().with_alpha(0.25));
  }
  ctx.end_layer(alpha);
  ctx.restore();
}

void VolumeIndicator::reset() {
  std::lock_guard lock(m_mutex);
  // This alone makes opacity return 0, so the old change time can stay.
  m_shown = false;
  m_level = 0;
}

} // namespace platform::device
