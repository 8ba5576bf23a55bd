#include "platform/ui/Window.h"

#include "platform/Device.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"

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
} // namespace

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
  if (root) root->view(); // loaded before the transition starts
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

struct Window::TouchSequence {
  std::vector<TouchPoint> fingers;
  std::shared_ptr<View> hit;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  std::shared_ptr<Control> control; // null once cancelled
  std::shared_ptr<ScrollView> scroll;
  bool scrolling = false;
  bool moved = false;      // the first finger went past the slop
  bool taken = false;      // a recogniser took the touches
  bool single = true;      // never more than one finger
  bool on_control = false; // the hit view is or is inside a control
  bool phases = false;     // the hit view heard began and not yet the end
  int first = 0;
  Point first_at; // where the first finger is (or was lifted)
  Point scroll_last;

  TouchPoint* find(int finger) {
    auto it = std::find_if(fingers.begin(), fingers.end(),
                           [&](const TouchPoint& t) { return t.finger == finger; });
    return it == fingers.end() ? nullptr : &*it;
  }
  // Whether the hit view's phases carry `finger`: the first, and the others
  // only when it follows several.
  bool follows(int finger) const {
    return phases && (finger == first || (hit && hit->multiple_touch_enabled()));
  }
};

namespace {
constexpr double kDragSlop = 10;

// The view whose handling a finger on `hit` joins: the hit view, or the
// nearest control above it (its title and picture are part of it).
std::shared_ptr<View> touch_owner(std::shared_ptr<View> hit) {
  for (auto v = hit; v; v = v->superview()) {
    if (std::dynamic_pointer_cast<Control>(v)) return v;
  }
  return hit;
}

// A later finger on another view than the sequence's is dropped when
// either view has exclusive touch.
bool blocked_by_exclusive_touch(const std::shared_ptr<View>& first,
                                const std::shared_ptr<View>& later) {
  const auto a = touch_owner(first), b = touch_owner(later);
  if (a == b) return false;
  return (a && a->exclusive_touch()) || (b && b->exclusive_touch());
}
} // namespace

Window::~Window() = default;

void Window::resolve() {
  auto& seq = *m_sequence;
  if (seq.taken) return;
  std::shared_ptr<GestureRecognizer> winner;
  for (auto& r : seq.recognizers) {
    if (r->has_recognized()) {
      winner = r;
      break;
    }
  }
  if (!winner) return;
  for (auto& r : seq.recognizers) {
    if (r != winner) r->fail();
  }
  if (winner->cancels_touches_in_view()) {
    seq.taken = true;
    cancel_control();
    cancel_view_touches();
  }
}

void Window::cancel_view_touches() {
  auto& seq = *m_sequence;
  if (!seq.phases) return;
  std::vector<TouchPoint> touches;
  for (const auto& t : seq.fingers) {
    if (seq.follows(t.finger)) touches.push_back(t);
  }
  seq.phases = false;
  auto hit = seq.hit;
  hit->touches_cancelled(touches);
}

void Window::cancel_control() {
  auto control = std::move(m_sequence->control);
  if (!control) return;
  control->set_highlighted(false);
  control->send_actions(ControlEvent::kTouchCancel);
}

void Window::touch_down(int finger, Point p) {
  const bool starting = !m_sequence;
  if (starting) {
    m_sequence = std::make_unique<TouchSequence>();
    auto& seq = *m_sequence;
    seq.first = finger;
    seq.hit = hit_test(p);
    bool below_control = true;
    for (auto v = seq.hit; v; v = v->superview()) {
      if (below_control) {
        for (const auto& r : v->gesture_recognizers()) {
          if (r->enabled()) seq.recognizers.push_back(r);
        }
      }
      if (auto control = std::dynamic_pointer_cast<Control>(v); control && below_control) {
        below_control = false; // recognisers above a control leave its taps alone
        seq.on_control = true;
        if (control->enabled()) seq.control = control;
      }
      if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v); scroll && !seq.scroll)
        seq.scroll = scroll;
    }
    if (seq.control) {
      seq.control->set_highlighted(true);
      seq.control->send_actions(ControlEvent::kTouchDown);
    } else if (seq.scroll) {
      seq.scroll->set_tracking(true);
    }
  } else if (m_sequence->find(finger)) {
    return;
  } else if (blocked_by_exclusive_touch(m_sequence->hit, hit_test(p))) {
    return;
  } else {
    // A later finger spoils a tap only for a view that follows several:
    // the table or collection that takes the tap (the nearest scroll view),
    // else the hit view.
    const std::shared_ptr<View> owner =
        m_sequence->scroll ? std::shared_ptr<View>(m_sequence->scroll) : m_sequence->hit;
    if (!owner || owner->multiple_touch_enabled()) m_sequence->single = false;
  }
  auto& seq = *m_sequence;
  if (finger == seq.first) seq.first_at = p;
  seq.fingers.push_back(TouchPoint{finger, p, p});
  resolve();
  for (auto& r : std::vector(seq.recognizers))
    r->touches_began(seq.fingers, finger);
  resolve();
  // The hit view hears the touch unless a recogniser has already taken it.
  if (starting && seq.hit && !seq.taken) seq.phases = true;
  if (m_sequence && seq.follows(finger)) {
    auto hit = seq.hit;
    hit->touches_began({*seq.find(finger)});
  }
}

void Window::touch_move(int finger, Point p) {
  if (!m_sequence) return;
  auto& seq = *m_sequence;
  TouchPoint* t = seq.find(finger);
  if (!t) return;
  t->location = p;
  if (finger == seq.first) seq.first_at = p;
  const Point start = t->start;
  resolve();
  for (auto& r : std::vector(seq.recognizers))
    r->touches_moved(seq.fingers, finger);
  resolve();
  if (finger == seq.first) {
    if (distance(p, start) > kDragSlop) seq.moved = true;
    // The finger's move along the scroll view's own axes: a turned list (a
    // table turned a quarter to run sideways) follows the finger on screen.
    auto drag = [this, &seq](Point from, Point to) {
      const Point a = seq.scroll->convert_point_from(from, this),
                  b = seq.scroll->convert_point_from(to, this);
      seq.scroll->drag_by(b.x - a.x, b.y - a.y);
    };
    if (seq.scrolling) {
      drag(seq.scroll_last, p);
      seq.scroll_last = p;
    } else if (seq.moved && !seq.taken && seq.scroll && seq.scroll->begin_dragging()) {
      seq.scrolling = true;
      for (auto& r : seq.recognizers)
        r->fail();
      cancel_control();
      // The move that starts the drag is the view's cancellation, not a move.
      cancel_view_touches();
      if (!m_sequence) return;
      drag(start, p);
      seq.scroll_last = p;
    }
  }
  if (m_sequence && seq.follows(finger)) {
    auto hit = seq.hit;
    hit->touches_moved({*t});
  }
}

void Window::touch_up(int finger, Point p) {
  if (!m_sequence) return;
  auto& seq = *m_sequence;
  TouchPoint* t = seq.find(finger);
  if (!t) return;
  if (t->location != p) {
    touch_move(finger, p);
    if (!m_sequence) return;
  }
  resolve();
  for (auto& r : std::vector(seq.recognizers))
    r->touches_ended(seq.fingers, finger);
  resolve();
  // The view hears the end before the tap is handed out (a table's row
  // drops its press highlight, then is selected).
  if (seq.follows(finger)) {
    const TouchPoint ended = *t;
    seq.phases = std::any_of(seq.fingers.begin(), seq.fingers.end(), [&](const TouchPoint& tp) {
      return tp.finger != finger && seq.follows(tp.finger);
    });
    auto hit = seq.hit;
    hit->touches_ended({ended});
    if (!m_sequence) return;
  }
  std::erase_if(seq.fingers, [&](const TouchPoint& tp) { return tp.finger == finger; });
  if (!seq.fingers.empty()) return;

  if (seq.scrolling) {
    seq.scroll->end_dragging();
  } else if (auto control = std::move(seq.control)) {
    control->set_highlighted(false);
    // A control that follows one finger ends where its finger was lifted,
    // wherever the last finger of the sequence was.
    const Point up = control->multiple_touch_enabled() ? p : seq.first_at;
    const bool inside = control->point_inside(control->convert_point_from(up, nullptr));
    control->send_actions(inside && !seq.taken ? ControlEvent::kTouchUpInside
                                               : ControlEvent::kTouchCancel);
  } else if (!seq.taken && !seq.moved && seq.single && !seq.on_control) {
    for (auto v = seq.hit; v; v = v->superview()) {
      if (v->handle_tap(v->convert_point_from(p, nullptr))) break;
    }
  }
  end_sequence();
}

void Window::touch_cancel() {
  if (!m_sequence) return;
  auto& seq = *m_sequence;
  for (auto& r : std::vector(seq.recognizers))
    r->touches_cancelled();
  cancel_control();
  cancel_view_touches();
  if (seq.scrolling) seq.scroll->end_dragging();
  end_sequence();
}

void Window::end_sequence() {
  auto seq = std::move(m_sequence);
  if (seq->scroll) seq->scroll->set_tracking(false);
  for (auto& r : seq->recognizers) {
    // A recogniser still possible keeps its count (a double tap spans two
    // sequences); the others start afresh.
    if (r->state() != GestureState::kPossible) r->reset();
  }
}

std::shared_ptr<View> Window::tap(Point p) {
  if (m_sequence) touch_cancel();
  touch_down(0, p);
  auto hit = m_sequence ? m_sequence->hit : nullptr;
  touch_up(0, p);
  return hit;
}

void Window::drag(Point from, Point to, int steps) {
  touch_down(0, from);
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    const double f = double(i) / steps;
    touch_move(0, Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  touch_up(0, to);
}

void Window::pinch(Point center, double from_distance, double to_distance, int steps) {
  auto at = [&](int finger, double d) {
    return Point{center.x + (finger == 0 ? -d : d) / 2, center.y};
  };
  touch_down(0, at(0, from_distance));
  touch_down(1, at(1, from_distance));
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    const double d = from_distance + (to_distance - from_distance) * double(i) / steps;
    touch_move(0, at(0, d));
    touch_move(1, at(1, d));
  }
  touch_up(1, at(1, to_distance));
  touch_up(0, at(0, to_distance));
}

void Window::dump_attributes(std::vector<std::string>& out) const {
  if (m_level != kLevelNormal) out.push_back("level=" + format_number(m_level));
  if (is_key_window()) out.push_back("key");
}

} // namespace platform::ui
