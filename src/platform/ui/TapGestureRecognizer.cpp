/*
 * Counts taps made with the required number of fingers. A tap runs from the first finger down to
 * the last finger up; on_began records its peak finger count and on_ended counts it only when that
 * peak matches exactly.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

namespace platform::ui {

void TapGestureRecognizer::on_began(int) {
  if (touches().size() == 1) {
    // The gap runs from the previous tap's last lift to this touch; a late tap counts as the
    // first.
    if (m_taps > 0 && now() - m_last_up > seconds(kMaxTapGapSeconds)) m_taps = 0;
    m_max_touches = 0;
  }
  m_max_touches = std::max(m_max_touches, touches().size());
  if (m_max_touches > size_t(m_touches_required)) {
    m_taps = 0;
    fail();
  }
}

void TapGestureRecognizer::on_moved(int) {
  for (const auto& t : touches()) {
    if (distance(t.location, t.start) > kSlop) {
      m_taps = 0;
      fail();
      return;
    }
  }
}

void TapGestureRecognizer::on_ended(int) {
  if (touches().size() > 1) return;  // the tap completes when the last finger lifts
  if (m_max_touches != size_t(m_touches_required)) {
    m_taps = 0;
    fail();
    return;
  }
  ++m_taps;
  m_last_up = now();
  if (m_taps >= m_taps_required) {
    m_taps = 0;
    set_state(GestureState::kEnded);
  }
}

}  // namespace platform::ui
