#pragma once
// The base of everything that takes part in the responder chain: views,
// view controllers and windows. The chain runs from a view to its
// controller (when it is a controller's root view), then to its superview;
// from a controller to its view's superview. Main thread.

#include "platform/ui/Geometry.h"

#include <memory>
#include <vector>

namespace platform::ui {

// One finger: window co-ordinates.
struct TouchPoint {
  int finger = 0;
  Point location;
  Point start; // where the finger went down
};

class Responder : public std::enable_shared_from_this<Responder> {
public:
  virtual ~Responder() = default;
  // The next link of the chain, or null at its end.
  virtual std::shared_ptr<Responder> next_responder() const = 0;

  // The phases of a touch sequence, as the window gives them to the view
  // under the first finger (after its gesture recognisers have seen them):
  // every sequence that began ends or is cancelled, once. It is cancelled
  // when a recogniser that cancels touches takes it, when it becomes a
  // scroll view's drag, or when the system cancels it. `touches` are the
  // fingers of this event (window co-ordinates): the first finger, and the
  // later ones only for a hit view with multiple_touch_enabled. By default
  // each phase goes on to the next responder, so an ancestor that does not
  // override them still hears them; controls and scroll views keep them,
  // their handling being the window's own. An override that also wants
  // the default handling calls the base.
  virtual void touches_began(const std::vector<TouchPoint>& touches) {
    if (auto next = next_responder()) next->touches_began(touches);
  }
  virtual void touches_moved(const std::vector<TouchPoint>& touches) {
    if (auto next = next_responder()) next->touches_moved(touches);
  }
  virtual void touches_ended(const std::vector<TouchPoint>& touches) {
    if (auto next = next_responder()) next->touches_ended(touches);
  }
  virtual void touches_cancelled(const std::vector<TouchPoint>& touches) {
    if (auto next = next_responder()) next->touches_cancelled(touches);
  }

protected:
  template <class T>
  std::shared_ptr<T> self() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::shared_ptr<const T> self() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }
};

}  // namespace platform::ui
