#pragma once
// Recognises two fingers moving apart or together: kBegan when their
// distance has changed by more than 10 points since the second finger went
// down, kChanged on later moves, kEnded when fewer than two remain.
// scale() is the current distance over the starting one (1 before kBegan).

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class PinchGestureRecognizer : public GestureRecognizer {
public:
  std::string kind() const override { return "pinch"; }
  double scale() const { return m_scale; }
  // Rebases the scale: later values are relative to the distance now.
  void set_scale(double scale);

protected:
  void on_began(int finger) override;
  void on_moved(int finger) override;
  void on_ended(int finger) override;
  void on_reset() override;

private:
  double spread() const;

  double m_start_distance = 0;
  double m_scale = 1;
};

}  // namespace platform::ui
