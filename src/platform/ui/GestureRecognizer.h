#pragma once
// The base of gesture recognisers: state machines fed with the touches that
// start on their view or its descendants (Window's touch API). A recogniser
// starts in kPossible; a discrete one (tap, swipe) goes to kEnded when it
// recognises, a continuous one (long press, pan, pinch) to kBegan, kChanged
// and kEnded; one that cannot match goes to kFailed. Actions run on every
// move to kBegan, kChanged, kEnded and kCancelled. Once one recogniser of a
// touch sequence has recognised, the others still possible fail and, when
// it cancels_touches_in_view(), controls and scroll views stop tracking.
// The window resets recognisers when the last finger lifts.
//
// Owned by their view (View::add_gesture_recognizer); the view is held
// weakly. Main thread; timed recognisers use run-loop timers on the
// platform clock.

#include "platform/Clock.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;
class Window;

enum class GestureState { kPossible, kBegan, kChanged, kEnded, kCancelled, kFailed };

const char* to_string(GestureState state);

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
  using Action = std::function<void(GestureRecognizer&)>;

  virtual ~GestureRecognizer() = default;
  // A short name for dumps ("tap", "pan", ...).
  virtual std::string kind() const = 0;

  void add_action(Action action) { m_actions.push_back(std::move(action)); }
  GestureState state() const { return m_state; }
  bool enabled() const { return m_enabled; }
  void set_enabled(bool on) { m_enabled = on; }
  bool cancels_touches_in_view() const { return m_cancels_touches; }
  void set_cancels_touches_in_view(bool on) { m_cancels_touches = on; }
  std::shared_ptr<View> view() const { return m_view.lock(); }
  // Asked when the first finger of a sequence comes down, with its point in
  // the recogniser's view; false makes the recogniser fail for that
  // sequence (the platform's should-receive-touch delegate call).
  std::function<bool(Point)> should_receive_touch;

  // The centroid of the current (or, after the end, the last) touches in
  // `view`'s bounds co-ordinates (the window's when null).
  Point location_in_view(const View* view) const;
  size_t number_of_touches() const { return m_touches.size(); }
  // True once kBegan, kChanged or kEnded has been reached in this sequence.
  bool has_recognized() const;

  // --- driven by the window; `touches` are all fingers down now (for an
  // end: before the finger lifted, with its last location).
  void touches_began(const std::vector<TouchPoint>& touches, int finger);
  void touches_moved(const std::vector<TouchPoint>& touches, int finger);
  void touches_ended(const std::vector<TouchPoint>& touches, int finger);
  void touches_cancelled();
  // Back to kPossible for the next sequence.
  void reset();
  // Moves a possible recogniser to kFailed (another one recognised).
  void fail();

protected:
  GestureRecognizer() = default;
  virtual void on_began(int finger) = 0;
  virtual void on_moved(int finger) = 0;
  virtual void on_ended(int finger) = 0;
  virtual void on_reset() {}
  // Sets the state and runs the actions when it is one that reports.
  void set_state(GestureState state);
  const std::vector<TouchPoint>& touches() const { return m_touches; }
  Point centroid() const;
  static TimePoint now() { return Clock::current()->now(); }

  // How far a finger may move and still tap or press, in points.
  static constexpr double kSlop = 10;

private:
  friend class View;
  std::weak_ptr<View> m_view;
  std::vector<Action> m_actions;
  std::vector<TouchPoint> m_touches;
  Point m_last_centroid;
  GestureState m_state = GestureState::kPossible;
  bool m_enabled = true;
  bool m_cancels_touches = true;
};

double distance(Point a, Point b);

}  // namespace platform::ui
