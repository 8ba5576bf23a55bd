#pragma once
// Recognises a quick straight stroke in one of `direction`'s directions:
// kEnded as soon as the finger has gone 50 points that way while straying
// less than half as far sideways, within 0.5 s of going down. A stroke the
// wrong way, too crooked, too slow or lifted short fails. Discrete.

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

enum class SwipeDirection : unsigned { kRight = 1, kLeft = 2, kUp = 4, kDown = 8 };
constexpr SwipeDirection operator|(SwipeDirection a, SwipeDirection b) {
  return static_cast<SwipeDirection>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

class SwipeGestureRecognizer : public GestureRecognizer {
public:
  static constexpr double kMinDistance = 50;
  static constexpr double kMaxSeconds = 0.5;

  std::string kind() const override { return "swipe"; }
  SwipeDirection direction() const { return m_direction; }
  void set_direction(SwipeDirection d) { m_direction = d; }
  // The direction recognised (valid in kEnded).
  SwipeDirection recognized_direction() const { return m_recognized; }

protected:
  void on_began(int finger) override;
  void on_moved(int finger) override;
  void on_ended(int finger) override;

private:
  // kEnded, kFailed or kPossible for the current stroke.
  GestureState judge();

  SwipeDirection m_direction = SwipeDirection::kRight;
  SwipeDirection m_recognized = SwipeDirection::kRight;
  TimePoint m_start{};
};

}  // namespace platform::ui
