#pragma once
// What the device screen's page sends back: one event a line, points in
// screen points.
//   turn N                           the points of the lines after it are on
//                                    the picture as the page shows it: turned
//                                    back N quarters (Screen::quarter_turns())
//   down X Y [F] | move X Y [F] | up X Y [F]
//                                    finger F (0-9; 0 when left out: the
//                                    mouse button) down, moved, lifted
//   cancel                           every finger's touches cancelled (the
//                                    browser took them away)
//   wheel X Y DY                     scroll the scroll view under X Y by DY points
//   text TEXT                        typed characters (UTF-8, the rest of the line)
//   key Backspace | key Enter        editing keys
// parse_input() checks a whole body before anything is applied, so a bad
// line changes nothing. apply() runs on the main thread.

#include "platform/ui/Geometry.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::device {

struct InputEvent {
  enum class Kind { kDown, kMove, kUp, kCancel, kWheel, kText, kBackspace, kEnter };
  Kind kind = Kind::kMove;
  ui::Point at; // on the picture as shown: turned back `turn` quarters
  double dy = 0;
  std::string text;
  int turn = 0;
  int finger = 0; // of a down, move or up
  bool operator==(const InputEvent&) const = default;
};

// The events of a body, or an error naming the bad line. A body is capped
// at kMaxInputBytes by the server.
struct ParsedInput {
  std::vector<InputEvent> events;
  std::string error;
};

inline constexpr std::size_t kMaxInputBytes = 64 * 1024;
inline constexpr int kMaxFingers = 10;

ParsedInput parse_input(std::string_view body);
// The screen point under `shown`, a point of the screen's picture (`screen`
// in size) shown turned back `turns` quarters (anticlockwise), as a person
// turns the device to read a screen turned clockwise.
ui::Point unturn(ui::Point shown, ui::Size screen, int turns);
void apply(const InputEvent& event);

} // namespace platform::device
