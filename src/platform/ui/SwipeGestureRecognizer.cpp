/*
 * Judges a one-finger stroke from its start point on each move and once more at the lift, ending
 * in recognition or failure.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace platform::ui {

void SwipeGestureRecognizer::on_began(int) {
  if (touches().size() != 1) {
    fail();
    return;
  }
  m_start = now();
}

GestureState SwipeGestureRecognizer::judge() {
  const TouchPoint& t = touches().front();
  const double dx = t.location.x - t.start.x, dy = t.location.y - t.start.y;
  const bool horizontal = std::abs(dx) >= std::abs(dy);
  const double along = horizontal ? std::abs(dx) : std::abs(dy);
  const double across = horizontal ? std::abs(dy) : std::abs(dx);
  // Under 50 points the stroke stays undecided, whatever its direction.
  if (along < kMinDistance) return GestureState::kPossible;
  const SwipeDirection d = horizontal ? (dx > 0 ? SwipeDirection::kRight : SwipeDirection::kLeft)
                                      : (dy > 0 ? SwipeDirection::kDown : SwipeDirection::kUp);
  // Directions are bits: right|left is 3, so a left stroke (2) passes and an up stroke (4) gives 0
  // and fails.
  if ((static_cast<unsigned>(m_direction) & static_cast<unsigned>(d)) == 0) return GestureState::kFailed;
  // 60 points along with 20 across passes (40 < 60); with 30 across it fails (60 >= 60).
  if (across * 2 >= along) return GestureState::kFailed;
  m_recognized = d;
  return GestureState::kEnded;
}

void SwipeGestureRecognizer::on_moved(int) {
  if (touches().size() != 1) return;
  if (now() - m_start > seconds(kMaxSeconds)) {
    fail();
    return;
  }
  const GestureState s = judge();
  if (s == GestureState::kEnded) set_state(s);
  else if (s == GestureState::kFailed) fail();
}

void SwipeGestureRecognizer::on_ended(int finger) {
  on_moved(finger);
  // Still undecided after the last judgement means lifted short.
  if (state() == GestureState::kPossible) fail();
}

}  // namespace platform::ui
