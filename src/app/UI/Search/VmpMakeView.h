#pragma once
// Views that hold subviews build them once they are owned by a shared_ptr
// (a view adds subviews through its own shared_ptr): such a class has a
// build() that vmpMake() calls right after making it.

#include <memory>
#include <utility>

template <class T, class... Args>
std::shared_ptr<T> vmpMake(Args&&... args) {
  auto view = std::make_shared<T>(std::forward<Args>(args)...);
  view->build();
  return view;
}
