#pragma once
// Timed view animations on the platform clock. Inside animate()'s `changes`
// block, changes of a view's centre, frame, bounds, transform, alpha or
// background colour take effect at once in the model (what getters, layout,
// hit testing and dumps see) while the view's presentation (what the
// renderer draws) moves from its value at the start to the new one over
// `duration` seconds after `delay`. The completion runs on the main thread
// from a run-loop timer once the time is up, with true; with false when
// the animation was removed first (View::remove_all_animations()). A block
// that changes nothing still completes after its duration.
//
// A later animation of the same property starts from the presentation of
// the earlier one and overrides it. Main thread; tests install a
// ManualClock, bind the run loop and advance the clock.

#include "platform/Clock.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

enum class AnimationCurve { kEaseInOut, kEaseIn, kEaseOut, kLinear };

struct AnimationOptions {
  double delay = 0;
  AnimationCurve curve = AnimationCurve::kEaseInOut;
};

class AnimationGroup;

// One view's part of one animate() call: the properties it changed, from
// where to where, and when.
struct PropertyAnimation {
  enum Mask : unsigned { kCenter = 1, kBounds = 2, kTransform = 4, kAlpha = 8, kBackground = 16 };
  unsigned mask = 0;
  ViewProperties from;
  ViewProperties to;
  TimePoint start;
  Duration duration{};
  AnimationCurve curve = AnimationCurve::kEaseInOut;
  std::shared_ptr<AnimationGroup> group;
};

class Animator {
public:
  using Completion = std::function<void(bool finished)>;

  static void animate(double duration, const std::function<void()>& changes, Completion completion = {},
                      AnimationOptions options = {});
  // Runs `changes` with no animation, even inside an animate() block.
  static void perform_without_animation(const std::function<void()>& changes);
  // The progress along `curve` at time fraction `t` (clamped to 0…1):
  // ease-in-out t²(3−2t), ease-in t², ease-out 1−(1−t)², linear t.
  static double curve_value(AnimationCurve curve, double t);

private:
  friend class View;
  friend class AnimationGroup;
  // Called by View before an animatable property changes.
  static void note_change(View& view);
  static ViewProperties presentation_of(const View& view);
  static void remove_animations(View& view);
  static void detach(View& view, const AnimationGroup& group);
};

}  // namespace platform::ui
