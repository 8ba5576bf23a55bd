/*
 * Derives a scale from the distance between the first two touches, divided by the distance stored
 * when the second finger landed.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

namespace platform::ui {

double PinchGestureRecognizer::spread() const {
  return touches().size() >= 2 ? distance(touches()[0].location, touches()[1].location) : 0;
}

void PinchGestureRecognizer::set_scale(double scale) {
  const double d = spread();
  // Rebases the start distance so that later moves continue from the given scale: at a spread of
  // 200, setting 1 stores 200, and a spread of 220 then gives 1.1.
  if (d > 0 && scale > 0) m_start_distance = d / scale;
  m_scale = scale;
}

void PinchGestureRecognizer::on_began(int) {
  if (touches().size() == 2 && !has_recognized()) {
    m_start_distance = spread();
    m_scale = 1;
  } else if (touches().size() > 2 && !has_recognized()) {
    fail();
  }
}

void PinchGestureRecognizer::on_moved(int) {
  if (touches().size() < 2 || m_start_distance <= 0) return;
  const double d = spread();
  if (has_recognized()) {
    m_scale = d / m_start_distance;
    set_state(GestureState::kChanged);
  } else if (std::abs(d - m_start_distance) > kSlop) {
    m_scale = d / m_start_distance;
    set_state(GestureState::kBegan);
  }
}

void PinchGestureRecognizer::on_ended(int) {
  if (has_recognized()) {
    // The lifting finger is still counted, so two here means one remains.
    if (touches().size() <= 2) set_state(GestureState::kEnded);
  } else if (touches().size() == 1) {
    fail();
  }
}

void PinchGestureRecognizer::on_reset() {
  m_start_distance = 0;
  m_scale = 1;
}

}  // namespace platform::ui
