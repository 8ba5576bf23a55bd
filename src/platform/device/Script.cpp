/*
 * Turns the text of a script into a list of steps, and a step back into a short line of text.
 * parse_script cuts the text into lines and hands those with content to script_parse_line, which
 * looks the first word up in kCommands and lets that row's parser fill a Step from the rest. A
 * parser refuses a line by throwing Bad, which parse_script catches and turns into the numbered
 * error, so a script with a wrong line yields no steps. The views passed between the helpers point
 * into the caller's text, while a finished Step owns its strings.
 */
#include "platform/device/Script.h"

#include "platform/RemoteControl.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace platform::device {
namespace {

constexpr std::string_view kSpaces = " \t";

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(kSpaces);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(kSpaces);
  return s.substr(b, e - b + 1);
}

// Reads a whole word as a finite decimal number, or gives nothing: "10s" leaves an "s" unread and
// is refused, "1e3" gives 1000. The parsers also use it as a test, to tell a number from text.
std::optional<double> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // from_chars does not accept a leading plus sign. A lone "+" becomes empty here and then fails
  // to convert.
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reads "inf" and "nan" as numbers, hence the check for a finite value; NaN would
  // slip through the range comparisons in seconds_value.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Splits at runs of blanks. The views point into `s` itself, which text_and_seconds and
// parse_tap_until rely on when they subtract data pointers to find a word's offset.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    i = s.find_first_not_of(kSpaces, i);
    if (i == std::string_view::npos) break;
    const size_t e = std::min(s.find_first_of(kSpaces, i), s.size());
    out.push_back(s.substr(i, e - i));
    i = e;
  }
  return out;
}

// A failure of one line; the caller adds "line N: ".
struct Bad {
  std::string why;
};

// A double-quoted text at the start of `s`: the text and what follows it.
std::pair<std::string, std::string_view> unquote(std::string_view s) {
  std::string out;
  // Starts past the opening quote, which the caller has already seen. From `"a\"b" 5` come the
  // text a"b and the rest 5.
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 >= s.size()) break;
      const char n = s[++i];
      if (n != '"' && n != '\\')
        throw Bad{"unknown escape \\" + std::string(1, n) + " in quoted text"};
      out.push_back(n);
    } else if (c == '"') {
      return {out, trim(s.substr(i + 1))};
    } else {
      out.push_back(c);
    }
  }
  throw Bad{"quoted text has no closing quote"};
}

// TEXT and what follows it: a quoted text, or the whole rest.
std::pair<std::string, std::string_view> text_argument(std::string_view rest,
                                                       bool rest_may_follow) {
  if (!rest.empty() && rest.front() == '"') {
    auto [text, after] = unquote(rest);
    if (!after.empty() && !rest_may_follow)
      throw Bad{"unexpected \"" + std::string(after) + "\" after the quoted text"};
    return {text, after};
  }
  // Unquoted text is taken as it stands: backslashes, and quotes further in, are ordinary
  // characters.
  return {std::string(rest), {}};
}

std::string required_text(std::string_view cmd, std::string_view rest) {
  auto [text, after] = text_argument(rest, false);
  if (text.empty()) throw Bad{std::string(cmd) + " needs a text"};
  return text;
}

// Limits, lengths and expect-level's threshold share this range: 3600 itself is accepted, 0 just
// where `zero_ok` says so.
double seconds_value(std::string_view word, bool zero_ok) {
  const auto v = number(word);
  if (!v || *v < 0 || (!zero_ok && *v == 0) || *v > kMaxStepSeconds)
    throw Bad{"\"" + std::string(word) + "\" is not a number of seconds (" +
              (zero_ok ? "0" : "above 0") + " to 3600)"};
  return *v;
}

ui::Point point_value(std::string_view x, std::string_view y) {
  const auto px = number(x);
  const auto py = number(y);
  if (!px || !py) throw Bad{"\"" + std::string(x) + " " + std::string(y) + "\" is not a point"};
  return {*px, *py};
}

void no_arguments(std::string_view cmd, std::string_view rest) {
  if (!rest.empty()) throw Bad{std::string(cmd) + " takes no argument"};
}

bool valid_url(std::string_view url) {
  for (std::string_view scheme : {"push:", "live:"}) {
    // substr clips to the length of a shorter URL, so the comparison needs no length check first.
    // The second test refuses a bare "push:", from which ScriptRunner::open_url would have no id
    // to read.
    if (url.substr(0, scheme.size()) == scheme && url.size() > scheme.size()) return true;
  }
  if (url.substr(0, 9) == "velmorin:") return true; // the application's own links
  return false;
}

// A waiting step's TEXT [SECONDS]: a trailing number is the limit unless the
// text is quoted or the number is all there is.
void text_and_seconds(std::string_view cmd, std::string_view rest, Step& s) {
  s.seconds = kDefaultWaitSeconds;
  if (!rest.empty() && rest.front() == '"') {
    auto [text, after] = text_argument(rest, true);
    s.text = std::move(text);
    // What follows the quotes has to be a limit as a whole: `"Track 5" 20` waits 20 s for Track 5,
    // while `"Track" 5 20` is refused.
    if (!after.empty()) s.seconds = seconds_value(after, false);
  } else {
    const auto w = words(rest);
    std::string_view text = rest;
    // `Track 5` waits 5 s for Track, while a lone `5` is the text and keeps the default limit. A
    // trailing number outside the range is an error, not text: `Room 4000` is refused.
    if (w.size() >= 2 && number(w.back())) {
      s.seconds = seconds_value(w.back(), false);
      text = trim(rest.substr(0, static_cast<size_t>(w.back().data() - rest.data())));
    }
    s.text = std::string(text);
  }
  if (s.text.empty()) throw Bad{std::string(cmd) + " needs a text"};
}

// One parser per form of line: each reads the rest of the line into the step
// (the caller has set nothing but the command's kind) or throws Bad.
using LineParser = void (*)(std::string_view cmd, std::string_view rest, Step& s);

void parse_tap_until(std::string_view cmd, std::string_view rest, Step& s) {
  const auto w = words(rest);
  if (w.size() < 3 || !number(w[0]) || !number(w[1]))
    throw Bad{"tap-until needs a point and a text: X Y TEXT [SECONDS]"};
  s.from = point_value(w[0], w[1]);
  // The text starts at the third word and keeps its own spacing and quotes: in `10 20 Play 5` that
  // is offset 6, and `Play 5` becomes the text Play with a limit of 5 s.
  text_and_seconds(cmd, trim(rest.substr(static_cast<size_t>(w[2].data() - rest.data()))), s);
}

void parse_wait_quiet(std::string_view cmd, std::string_view rest, Step& s) {
  s.seconds = kDefaultWaitSeconds;
  if (!rest.empty()) {
    if (words(rest).size() != 1) throw Bad{std::string(cmd) + " takes at most a number of seconds"};
    s.seconds = seconds_value(rest, false);
  }
}

void parse_tap(std::string_view cmd, std::string_view rest, Step& s) {
  const auto w = words(rest);
  // Two numbers alone make a point and replace the kind set from the table. The words of `tap "10
  // 20"` still carry the quotes, so neither is a number and it stays a text; `tap 10` is a text as
  // well.
  if (w.size() == 2 && number(w[0]) && number(w[1])) {
    s.kind = StepKind::kTapPoint;
    s.from = point_value(w[0], w[1]);
  } else {
    s.text = required_text(cmd, rest);
  }
}

void parse_swipe(std::string_view, std::string_view rest, Step& s) {
  const auto w = words(rest);
  if (w.size() != 4) throw Bad{"swipe needs four numbers: X1 Y1 X2 Y2"};
  s.from = point_value(w[0], w[1]);
  s.to = point_value(w[2], w[3]);
}

void parse_scroll(std::string_view, std::string_view rest, Step& s) {
  if (rest == "up")
    s.direction = ScrollDirection::kUp;
  else if (rest == "down")
    s.direction = ScrollDirection::kDown;
  else
    throw Bad{"scroll needs up or down"};
}

// TEXT, required: type, expect, expect-not, png, camera.
void parse_text(std::string_view cmd, std::string_view rest, Step& s) {
  s.text = required_text(cmd, rest);
}

void parse_expect_audio(std::string_view, std::string_view rest, Step& s) {
  if (rest != "sound" && rest != "silence" && rest != "none")
    throw Bad{"expect-audio needs sound, silence or none"};
  s.text = std::string(rest);
}

void parse_expect_level(std::string_view, std::string_view rest, Step& s) {
  const auto w = words(rest);
  if (w.size() != 3 || (w[0] != "volume" && w[0] != "brightness") ||
      (w[1] != "above" && w[1] != "below"))
    throw Bad{"expect-level needs volume|brightness above|below NUMBER"};
  // Joined again with single blanks, whatever the line had between the words, since the runner
  // searches this string. The threshold travels in `seconds`: `volume above 0.5` is stored as
  // "volume above" and 0.5.
  s.text = std::string(w[0]) + " " + std::string(w[1]);
  s.seconds = seconds_value(w[2], true);
}

void parse_open(std::string_view, std::string_view rest, Step& s) {
  if (rest.empty() || words(rest).size() != 1) throw Bad{"open needs one URL"};
  if (!valid_url(rest))
    throw Bad{"cannot open \"" + std::string(rest) +
              "\": use push:MESSAGE-ID, live:LIVE-ID[/NAME] or velmorin:LINK"};
  s.text = std::string(rest);
}

void parse_dump(std::string_view cmd, std::string_view rest, Step& s) {
  // A bare dump leaves the text empty, which the runner takes as a request to print the tree;
  // `dump ""` is refused by required_text.
  s.text = rest.empty() ? std::string() : required_text(cmd, rest);
}

void parse_sleep(std::string_view, std::string_view rest, Step& s) {
  if (rest.empty() || words(rest).size() != 1) throw Bad{"sleep needs a number of seconds"};
  s.seconds = seconds_value(rest, true);
}

void parse_remote(std::string_view, std::string_view rest, Step& s) {
  // The event is read just to check the word; the step keeps the word itself, and the runner
  // parses it again.
  platform::RemoteControlEvent event;
  if (!platform::RemoteControl::parse(std::string(rest), event))
    throw Bad{"remote needs play, pause, stop, toggle, next or previous"};
  s.text = std::string(rest);
}

void parse_network(std::string_view, std::string_view rest, Step& s) {
  if (rest != "wifi" && rest != "wired" && rest != "cellular" && rest != "none" &&
      rest != "machine")
    throw Bad{"network needs wifi, wired, cellular, none or machine"};
  // The runner's network action has no error branch and takes other words as machine, so the
  // spelling has to be settled here.
  s.text = std::string(rest);
}

// The commands that take no argument.
void parse_no_argument(std::string_view cmd, std::string_view rest, Step&) {
  no_arguments(cmd, rest);
}

// One row a kind of step: the command word as scripts write it, the kind,
// and the parser of the rest of the line. A row without a parser is a kind
// that the parser of the row above turns its word into (tap X Y).
struct Command {
  std::string_view word;
  StepKind kind;
  LineParser parse;
};

// script_parse_line takes the first row that has the word and a parser. to_string searches by kind
// instead, which is why the point form of tap needs a row of its own. A new StepKind needs a row
// here and an entry in StepActions::table.
constexpr Command kCommands[] = {
    {"wait", StepKind::kWait, &text_and_seconds},
    {"wait-gone", StepKind::kWaitGone, &text_and_seconds},
    {"wait-log", StepKind::kWaitLog, &text_and_seconds},
    {"wait-changed", StepKind::kWaitChanged, &text_and_seconds},
    {"wait-pictures", StepKind::kWaitPictures, &parse_wait_quiet},
    {"wait-still", StepKind::kWaitStill, &parse_wait_quiet},
    {"tap", StepKind::kTapText, &parse_tap},
    {"tap", StepKind::kTapPoint, nullptr},
    {"tap-until", StepKind::kTapUntil, &parse_tap_until},
    {"swipe", StepKind::kSwipe, &parse_swipe},
    {"scroll", StepKind::kScroll, &parse_scroll},
    {"type", StepKind::kType, &parse_text},
    {"return", StepKind::kReturn, &parse_no_argument},
    {"camera", StepKind::kCamera, &parse_text},
    {"network", StepKind::kNetwork, &parse_network},
    {"remote", StepKind::kRemote, &parse_remote},
    {"back", StepKind::kBack, &parse_no_argument},
    {"expect", StepKind::kExpect, &parse_text},
    {"expect-not", StepKind::kExpectNot, &parse_text},
    {"audio-mark", StepKind::kAudioMark, &parse_no_argument},
    {"expect-audio", StepKind::kExpectAudio, &parse_expect_audio},
    {"expect-level", StepKind::kExpectLevel, &parse_expect_level},
    {"open", StepKind::kOpen, &parse_open},
    {"png", StepKind::kPng, &parse_text},
    {"dump", StepKind::kDump, &parse_dump},
    {"sleep", StepKind::kSleep, &parse_sleep},
    {"background", StepKind::kBackground, &parse_no_argument},
    {"foreground", StepKind::kForeground, &parse_no_argument},
    {"quit", StepKind::kQuit, &parse_no_argument},
};

Step script_parse_line(std::string_view line) {
  const size_t cut = std::min(line.find_first_of(kSpaces), line.size());
  const std::string_view cmd = line.substr(0, cut);
  const std::string_view rest = trim(line.substr(cut));
  for (const Command& c : kCommands) {
    if (c.word != cmd || c.parse == nullptr) continue;
    Step s;
    // Set before the parser runs, because parse_tap may replace it.
    s.kind = c.kind;
    c.parse(cmd, rest, s);
    return s;
  }
  throw Bad{"unknown command \"" + std::string(cmd) + "\""};
}

} // namespace

const char* to_string(StepKind kind) {
  for (const Command& c : kCommands) {
    // Usable as a C string because the words in the table are string literals, which end in a null
    // character.
    if (c.kind == kind) return c.word.data();
  }
  return "?";
}

ParsedScript parse_script(std::string_view text) {
  ParsedScript out;
  int number_of_line = 0;
  size_t pos = 0;
  // `<=` gives an empty last line its turn: for "quit\n", five characters long, the second round
  // starts at 5, finds an empty line and stops.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++number_of_line;
    // Taken off before trimming, because trim knows blanks and tabs but not a carriage return.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    try {
      Step s = script_parse_line(line);
      s.line = number_of_line;
      out.steps.push_back(std::move(s));
    } catch (const Bad& bad) {
      // Steps parsed before the bad line are dropped too, so that a caller cannot run half a
      // script.
      out.steps.clear();
      out.error = "line " + std::to_string(number_of_line) + ": " + bad.why;
      return out;
    }
    if (end == text.size()) break;
  }
  return out;
}

namespace {

std::string fmt(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The reverse of unquote: the two characters it accepts after a backslash are the two escaped
// here.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

} // namespace

std::string describe(const Step& step) {
  std::string out = to_string(step.kind);
  switch (step.kind) {
  case StepKind::kWait:
  case StepKind::kWaitGone:
  case StepKind::kWaitLog:
  case StepKind::kWaitChanged:
    return out + " " + quoted(step.text) + " " + fmt(step.seconds);
  case StepKind::kTapPoint:
    return out + " " + fmt(step.from.x) + " " + fmt(step.from.y);
  case StepKind::kTapUntil:
    return out + " " + fmt(step.from.x) + " " + fmt(step.from.y) + " " + quoted(step.text) + " " +
           fmt(step.seconds);
  case StepKind::kSwipe:
    return out + " " + fmt(step.from.x) + " " + fmt(step.from.y) + " " + fmt(step.to.x) + " " +
           fmt(step.to.y);
  case StepKind::kScroll:
    return out + (step.direction == ScrollDirection::kUp ? " up" : " down");
  case StepKind::kSleep:
  case StepKind::kWaitPictures:
  case StepKind::kWaitStill:
    return out + " " + fmt(step.seconds);
  case StepKind::kTapText:
  case StepKind::kType:
  case StepKind::kExpect:
  case StepKind::kExpectNot:
    return out + " " + quoted(step.text);
  case StepKind::kExpectLevel:
    return out + " " + step.text + " " + fmt(step.seconds);
  case StepKind::kExpectAudio:
  case StepKind::kOpen:
  case StepKind::kPng:
    return out + " " + step.text;
  case StepKind::kDump:
    return step.text.empty() ? out : out + " " + step.text;
  default:
    return out;
  }
}

} // namespace platform::device
