/*
 * A touch arms a one-shot timer, and the press begins if it fires before movement, lifting, a
 * second finger, a reset or destruction cancels it.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

namespace platform::ui {

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancel_timer(); }

void LongPressGestureRecognizer::cancel_timer() {
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
}

void LongPressGestureRecognizer::on_began(int) {
  if (touches().size() != 1) {  // a second finger: not a press
    cancel_timer();
    fail();
    return;
  }
  cancel_timer();
  std::weak_ptr<GestureRecognizer> weak = shared_from_this();
  // The duration is read when the timer is armed, so changing it affects the next press. The weak
  // pointer keeps a pending timer from prolonging the recogniser's life, and the callback checks
  // state and touches again because both may have changed since the finger went down.
  m_timer = runloop::Timer::scheduled(seconds(m_duration), runloop::Repeat::kOnce, [weak](runloop::Timer&) {
    auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
    if (!self || self->state() != GestureState::kPossible || self->touches().empty()) return;
    self->m_timer.reset();
    self->set_state(GestureState::kBegan);
  });
}

void LongPressGestureRecognizer::on_moved(int) {
  if (has_recognized()) {
    set_state(GestureState::kChanged);
    return;
  }
  for (const auto& t : touches()) {
    if (distance(t.location, t.start) > m_movement) {
      cancel_timer();
      fail();
      return;
    }
  }
}

void LongPressGestureRecognizer::on_ended(int) {
  cancel_timer();
  if (has_recognized()) {
    set_state(GestureState::kEnded);
  } else {
    fail();
  }
}

void LongPressGestureRecognizer::on_reset() { cancel_timer(); }

}  // namespace platform::ui
