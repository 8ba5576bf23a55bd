#pragma once
// The base of everything that takes part in the responder chain: views,
// view controllers and windows. The chain runs from a view to its
// controller (when it is a controller's root view), then to its superview;
// from a controller to its view's superview. Main thread.

#include <memory>

namespace platform::ui {

class Responder : public std::enable_shared_from_this<Responder> {
public:
  virtual ~Responder() = default;
  // The next link of the chain, or null at its end.
  virtual std::shared_ptr<Responder> next_responder() const = 0;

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
