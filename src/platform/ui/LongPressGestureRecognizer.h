#pragma once
// Recognises a finger held still: kBegan once `minimum_press_duration`
// seconds pass (a run-loop timer on the platform clock) with the finger
// within `allowable_movement` points of where it went down, kChanged on
// later moves, kEnded when it lifts. Moving too far or lifting early fails.

#include "platform/Timer.h"
#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
  ~LongPressGestureRecognizer() override;
  std::string kind() const override { return "long-press"; }
  double minimum_press_duration() const { return m_duration; }
  void set_minimum_press_duration(double s) { m_duration = s < 0 ? 0 : s; }
  double allowable_movement() const { return m_movement; }
  void set_allowable_movement(double points) { m_movement = points; }

protected:
  void on_began(int finger) override;
  void on_moved(int finger) override;
  void on_ended(int finger) override;
  void on_reset() override;

private:
  void cancel_timer();

  double m_duration = 0.5;
  double m_movement = kSlop;
  std::shared_ptr<runloop::Timer> m_timer;
};

}  // namespace platform::ui
