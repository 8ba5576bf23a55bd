// The body of a POST /input to the device screen's HTTP server, through
// parse_input (the events are not applied: that needs the main thread and a
// screen). A refused body yields no event; an accepted one yields one event
// per non-empty line other than a turn, with finite points, and written back
// as lines it parses to the same events, turns included.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/device/ScreenInput.h"

namespace {

using platform::device::InputEvent;

std::string number(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) std::abort();
  return std::string(buffer, end);
}

std::string line_of(const InputEvent& e) {
  using K = InputEvent::Kind;
  const std::string point = number(e.at.x) + " " + number(e.at.y);
  const std::string touch = point + " " + std::to_string(e.finger);
  switch (e.kind) {
  case K::kDown:
    return "down " + touch;
  case K::kMove:
    return "move " + touch;
  case K::kUp:
    return "up " + touch;
  case K::kCancel:
    return "cancel";
  case K::kWheel:
    return "wheel " + point + " " + number(e.dy);
  case K::kText:
    return "text " + e.text;
  case K::kBackspace:
    return "key Backspace";
  case K::kEnter:
    return "key Enter";
  }
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > platform::device::kMaxInputBytes) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto parsed = platform::device::parse_input(body);
  if (!parsed.error.empty()) {
    if (!parsed.events.empty()) std::abort();
    return 0;
  }
  size_t lines = 0;
  for (size_t pos = 0; pos < body.size();) {
    size_t end = std::min(body.find('\n', pos), body.size());
    std::string_view line = body.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && !line.starts_with("turn ")) ++lines;
    pos = end + 1;
  }
  if (parsed.events.size() != lines) std::abort();
  std::string again;
  for (const InputEvent& e : parsed.events) {
    if (!std::isfinite(e.at.x) || !std::isfinite(e.at.y) || !std::isfinite(e.dy)) std::abort();
    if (e.turn < 0 || e.turn > 3) std::abort();
    again += "turn " + std::to_string(e.turn) + "\r\n";
    again += line_of(e) + "\r\n"; // CRLF: a typed text may itself end in CR
  }
  const auto reparsed = platform::device::parse_input(again);
  if (!reparsed.error.empty() || reparsed.events != parsed.events) std::abort();
  return 0;
}
