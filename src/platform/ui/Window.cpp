#include "platform/ui/Window.h"

#include "platform/Device.h"
#include "platform/ui/Control.h"

#include <algorithm>

namespace platform::ui {

namespace {
std::vector<std::weak_ptr<Window>>& registry() {
  static std::vector<std::weak_ptr<Window>> windows;
  return windows;
}
std::weak_ptr<Window>& key() {
  static std::weak_ptr<Window> window;
  return window;
}
}  // namespace

Rect Window::screen_bounds() {
  const auto screen = foundation::Device::current().screen();
  return {0, 0, screen.width, screen.height};
}

std::shared_ptr<Window> Window::make(const Rect& frame) {
  auto window = std::make_shared<Window>(frame);
  auto& list = registry();
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  list.push_back(window);
  return window;
}

std::vector<std::shared_ptr<Window>> Window::windows() {
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& w : registry()) {
    if (auto s = w.lock()) out.push_back(s);
  }
  return out;
}

std::shared_ptr<Window> Window::key_window() { return key().lock(); }

Window::Window(const Rect& frame) : View(frame) { set_hidden(true); }

void Window::set_root_view_controller(const std::shared_ptr<ViewController>& root) {
  if (root == m_root) return;
  const bool shown = !hidden();
  auto old = m_root;
  if (root) root->view();  // loaded before the transition starts
  if (old && shown) old->begin_appearance_transition(false, false);
  if (root && shown) root->begin_appearance_transition(true, false);
  if (old && old->is_view_loaded()) old->view()->remove_from_superview();
  m_root = root;
  if (root) {
    auto v = root->view();
    v->set_frame(bounds());
    v->set_autoresizing_mask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
    add_subview(v);
  }
  if (old && shown) old->end_appearance_transition();
  if (root && shown) root->end_appearance_transition();
}

void Window::make_key_window() { key() = std::static_pointer_cast<Window>(shared_from_this()); }

void Window::make_key_and_visible() {
  make_key_window();
  if (!hidden()) return;
  set_hidden(false);
  if (m_root) {
    m_root->begin_appearance_transition(true, false);
    m_root->end_appearance_transition();
  }
}

bool Window::is_key_window() const { return key().lock().get() == this; }

std::shared_ptr<View> Window::tap(Point p) {
  auto hit = hit_test(p);
  for (auto v = hit; v; v = v->superview()) {
    if (auto control = std::dynamic_pointer_cast<Control>(v)) {
      if (!control->enabled()) break;
      control->send_actions(ControlEvent::kTouchDown);
      control->send_actions(ControlEvent::kTouchUpInside);
      break;
    }
  }
  return hit;
}

void Window::dump_attributes(std::vector<std::string>& out) const {
  if (m_level != kLevelNormal) out.push_back("level=" + format_number(m_level));
  if (is_key_window()) out.push_back("key");
}

}  // namespace platform::ui
