#pragma once
// Recognises taps: `number_of_taps_required` taps of
// `number_of_touches_required` fingers, each finger staying within 10 points
// of where it went down, the taps less than 0.35 s apart (a later tap
// starts a new count). Discrete: kEnded when the last tap lifts.

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
  static constexpr double kMaxTapGapSeconds = 0.35;

  std::string kind() const override { return "tap"; }
  int number_of_taps_required() const { return m_taps_required; }
  void set_number_of_taps_required(int n) { m_taps_required = n < 1 ? 1 : n; }
  int number_of_touches_required() const { return m_touches_required; }
  void set_number_of_touches_required(int n) { m_touches_required = n < 1 ? 1 : n; }

protected:
  void on_began(int finger) override;
  void on_moved(int finger) override;
  void on_ended(int finger) override;

private:
  int m_taps_required = 1;
  int m_touches_required = 1;
  int m_taps = 0;
  size_t m_max_touches = 0;  // fingers seen in the current tap
  TimePoint m_last_up{};
};

}  // namespace platform::ui
