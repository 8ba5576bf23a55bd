#pragma once
// A scripted session: one step a line, parsed before anything runs so that a
// typing error is reported with its line before the session touches the
// application.
//
//   wait TEXT [SECONDS]     until a visible view shows TEXT (default 10 s)
//   wait-gone TEXT [SECONDS] until no visible view shows TEXT (default 10 s)
//   wait-log TEXT [SECONDS]  until the application logs a line with TEXT after the
//                            line the previous wait-log matched (or since the
//                            session began; default 10 s)
//   wait-changed TEXT [SECONDS] until the visible view showing TEXT (or named
//                           TEXT) is drawn differently from when the step
//                           began: a moving picture moved (default 10 s)
//   wait-still [SECONDS]    until no view on screen is being animated (default 10 s)
//   tap TEXT | tap X Y      the first visible view whose text or name is TEXT
//   tap-until X Y TEXT [SECONDS]  taps the point, and again after each tap has
//                           settled, until a visible view shows TEXT (default
//                           10 s): a control that a tap shows or hides ends
//                           shown, freshly, whichever way it stood
//   swipe X1 Y1 X2 Y2       one finger from the first point to the second
//   scroll up|down          half a screen, with a finger in the middle
//   type TEXT               into the focused text field, a key (character) at a time
//   return                  the focused text field's return (search, go) key
//   camera FILE|none        the device camera sees that picture (none: nothing)
//   network KIND            the device's network: wifi, wired, cellular, none, or
//                           machine (this machine's own again)
//   remote EVENT            a remote-control event: play, pause, stop, toggle, next, previous
//   back                    the back button of the page on top
//   expect TEXT / expect-not TEXT
//   audio-mark              the sound output's meter starts afresh
//   expect-audio sound|silence  since the last audio-mark (or the session's
//                           start), samples reached the sound output and their
//                           peak was audible (at least 0.01) / nil (below 0.0001)
//   expect-level volume|brightness above|below X  the output volume or the
//                           screen brightness (0 to 1) against X
//   open URL                push:MESSAGE-ID or live:LIVE-ID[/NAME], as a tapped notification
//   png FILE / dump [FILE]  the screen as a picture / the view tree as text
//   sleep SECONDS / background / foreground / quit
//
// Lines starting with '#' and blank lines are skipped. TEXT is the rest of
// the line; put it in double quotes (with \" and \\) when it has leading or
// trailing spaces, or when `wait`'s text ends in a number or `tap`'s text is
// two numbers. Pure functions; any thread.

#include "platform/ui/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::device {

enum class StepKind {
  kWait,
  kWaitGone,
  kWaitLog,
  kWaitChanged,
  kWaitPictures,
  kWaitStill,
  kTapText,
  kTapPoint,
  kTapUntil,
  kSwipe,
  kScroll,
  kType,
  kReturn,
  kCamera,
  kNetwork,
  kRemote,
  kBack,
  kExpect,
  kExpectNot,
  kAudioMark,
  kExpectAudio,
  kExpectLevel,
  kOpen,
  kPng,
  kDump,
  kSleep,
  kBackground,
  kForeground,
  kQuit,
};

enum class ScrollDirection { kUp, kDown };

struct Step {
  StepKind kind = StepKind::kQuit;
  int line = 0;       // 1-based line in the script
  std::string text;   // TEXT, URL or FILE ("" for dump to standard output)
  double seconds = 0; // wait's, wait-pictures' and tap-until's limit, sleep's length
  ui::Point from;     // tap X Y, tap-until's point, swipe start
  ui::Point to;       // swipe end
  ScrollDirection direction = ScrollDirection::kDown;
  bool operator==(const Step&) const = default;
};

struct ParsedScript {
  std::vector<Step> steps;
  // "line N: what is wrong" for the first bad line; empty when all parsed.
  std::string error;
  bool ok() const { return error.empty(); }
};

// The command word as scripts write it ("expect-not").
const char* to_string(StepKind kind);

// Parses one whole script. Stops at the first bad line.
ParsedScript parse_script(std::string_view text);

// A short form of the step for the session's output: `tap "首页"`.
std::string describe(const Step& step);

// How long `wait` waits when the line gives no limit, and the largest limit
// `wait` and `sleep` accept.
inline constexpr double kDefaultWaitSeconds = 10;
inline constexpr double kMaxStepSeconds = 3600;

} // namespace platform::device
