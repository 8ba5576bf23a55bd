#include "platform/device/ScreenInput.h"

#include "platform/device/Screen.h"
#include "platform/device/Touches.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::device {

namespace {

bool screen_input_number(std::string_view s, double* out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(*out) &&
         std::fabs(*out) < 1e6;
}

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t e = std::min(s.find(' ', i), s.size());
    if (e > i) out.push_back(s.substr(i, e - i));
    i = e + 1;
  }
  return out;
}

bool parse_line(std::string_view line, InputEvent* ev) {
  const size_t cut = std::min(line.find(' '), line.size());
  const std::string_view word = line.substr(0, cut);
  const std::string_view rest = cut < line.size() ? line.substr(cut + 1) : std::string_view{};
  using K = InputEvent::Kind;
  if (word == "text") {
    if (rest.empty()) return false;
    ev->kind = K::kText;
    ev->text = std::string(rest);
    return true;
  }
  if (word == "key") {
    if (rest == "Backspace")
      ev->kind = K::kBackspace;
    else if (rest == "Enter")
      ev->kind = K::kEnter;
    else
      return false;
    return true;
  }
  const auto args = split(rest);
  if (word == "down" || word == "move" || word == "up") {
    ev->kind = word == "down" ? K::kDown : word == "move" ? K::kMove : K::kUp;
    if (args.size() == 3) {
      if (args[2].size() != 1 || args[2][0] < '0' || args[2][0] >= '0' + kMaxFingers) return false;
      ev->finger = args[2][0] - '0';
    }
    return (args.size() == 2 || args.size() == 3) && screen_input_number(args[0], &ev->at.x) &&
           screen_input_number(args[1], &ev->at.y);
  }
  if (word == "cancel") {
    ev->kind = K::kCancel;
    return rest.empty();
  }
  if (word == "wheel") {
    ev->kind = K::kWheel;
    return args.size() == 3 && screen_input_number(args[0], &ev->at.x) &&
           screen_input_number(args[1], &ev->at.y) && screen_input_number(args[2], &ev->dy);
  }
  return false;
}

// How far a wheel turned at a list's end pulls past it: beyond the 44-point
// band of a list's footer, so the pull counts as one.
constexpr double kWheelPullPoints = 60;

// The innermost scroll view under `p` that can move vertically.
std::shared_ptr<ui::ScrollView> scroll_view_at(ui::Point p) {
  auto window = Screen::window_at(p);
  if (!window) return nullptr;
  const auto f = window->frame();
  for (auto v = window->hit_test({p.x - f.origin.x, p.y - f.origin.y}); v; v = v->superview()) {
    auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(v);
    if (scroll && scroll->scroll_enabled() &&
        scroll->max_content_offset().y > scroll->min_content_offset().y)
      return scroll;
  }
  return nullptr;
}

} // namespace

ParsedInput parse_input(std::string_view body) {
  ParsedInput out;
  int n = 0;
  int turn = 0;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = std::min(body.find('\n', pos), body.size());
    std::string_view line = body.substr(pos, end - pos);
    pos = end + 1;
    ++n;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.starts_with("turn ")) {
      const std::string_view n = line.substr(5);
      if (n.size() == 1 && n[0] >= '0' && n[0] <= '3') {
        turn = n[0] - '0';
        continue;
      }
    }
    InputEvent ev;
    ev.turn = turn;
    if (!parse_line(line, &ev)) {
      out.events.clear();
      out.error =
          "line " + std::to_string(n) + ": cannot read \"" + std::string(line.substr(0, 60)) + "\"";
      return out;
    }
    out.events.push_back(std::move(ev));
  }
  return out;
}

ui::Point unturn(ui::Point shown, ui::Size screen, int turns) {
  switch ((turns % 4 + 4) % 4) {
  case 1: // the screen's right edge shown at the top
    return {screen.width - shown.y, shown.x};
  case 2:
    return {screen.width - shown.x, screen.height - shown.y};
  case 3: // its left edge at the top
    return {shown.y, screen.height - shown.x};
  default:
    return shown;
  }
}

void apply(const InputEvent& ev) {
  using K = InputEvent::Kind;
  const ui::Point at = unturn(ev.at, Screen::size(), ev.turn);
  switch (ev.kind) {
  case K::kDown:
    Touches::shared().down(at, ev.finger);
    return;
  case K::kMove:
    Touches::shared().move(at, ev.finger);
    return;
  case K::kUp:
    Touches::shared().up(at, ev.finger);
    return;
  case K::kCancel:
    Touches::shared().cancel();
    return;
  case K::kWheel:
    // The device's content moves only under a finger, and screens act on
    // the drag's start and end (a panel closes, a list loads its next page
    // or shows its end): each wheel step is a short drag. It stays within
    // the top edge (no accidental refresh); at the end, turned further, it
    // pulls past the end and lets go, as a finger flicking there does.
    if (auto scroll = scroll_view_at(at)) {
      const ui::Point offset = scroll->content_offset();
      const double end = scroll->max_content_offset().y;
      double y = std::clamp(offset.y + ev.dy, scroll->min_content_offset().y, end);
      if (ev.dy > 0 && offset.y >= end && scroll->bounces())
        y = end + std::min(ev.dy, kWheelPullPoints);
      if (y == offset.y || !scroll->begin_dragging()) return;
      scroll->drag_by(0, offset.y - y);
      scroll->end_dragging();
    }
    return;
  case K::kText:
    if (auto field = ui::TextField::focused()) field->insert_text(ev.text);
    return;
  case K::kBackspace:
    if (auto field = ui::TextField::focused()) field->delete_backward();
    return;
  case K::kEnter:
    if (auto field = ui::TextField::focused()) field->press_return();
    return;
  }
}

} // namespace platform::device
