/*
 * Checks script text against the steps it is read as, without a window or run loop. Three small
 * helpers build the expected steps by hand, and the tests feed text to parse_script and compare
 * whole steps, so a field the parser sets unasked fails as surely as one it leaves out. A second
 * group covers refusals, where one bad line must leave an error and no steps. The last tests go
 * the other way, from a kind or a step back to text through to_string and describe, and parse that
 * text again. The tests share no state and can run in any order.
 */
#include "platform/device/Script.h"

#include <gtest/gtest.h>

namespace platform::device {
namespace {

// `seconds` holds whatever number the command carries: a wait's limit, a sleep's length, or the
// bound of expect-level, as 0.5 in "volume above 0.5". Fields not set here keep Step's defaults,
// which the parser must also leave alone for the comparison to hold.
Step step(StepKind kind, std::string text = {}, double seconds = 0) {
  Step s;
  s.kind = kind;
  s.text = std::move(text);
  s.seconds = seconds;
  return s;
}

// For steps made of points only. A tap leaves `to` at its default, so a parser that filled it in
// for "tap 12 34.5" would fail the comparison.
Step at(StepKind kind, ui::Point from, ui::Point to = {}) {
  Step s;
  s.kind = kind;
  s.from = from;
  s.to = to;
  return s;
}

// tap-until carries a point, a text and a limit together, so this adds the point to what step()
// builds.
Step until(ui::Point from, std::string text, double seconds) {
  Step s = step(StepKind::kTapUntil, std::move(text), seconds);
  s.from = from;
  return s;
}

// Each row is parsed as a script of its own, so one row's outcome cannot depend on another.
TEST(Script, ReadsEveryCommand) {
  Step down = step(StepKind::kScroll);
  // Only `up` sets a direction: "scroll down" is expected to equal a step with Step's default
  // direction, so changing that default breaks the row.
  Step up = step(StepKind::kScroll);
  up.direction = ScrollDirection::kUp;
  struct Case {
    const char* line;
    Step want;
  };
  // In the wait commands and tap-until a last unquoted number is the limit and the words before it
  // are the text: "推荐 电影 2.5" gives "推荐 电影" and 2.5. Quotes keep a number in the text, as in "Top
  // 10", which then gets kDefaultWaitSeconds. Elsewhere numbers can stay text: "tap 第 2 集" is a
  // text, while "tap 12 34.5" is a point and needs quotes to be a text.
  const Case cases[] = {
      {"wait 首页", step(StepKind::kWait, "首页", kDefaultWaitSeconds)},
      {"wait 推荐 电影 2.5", step(StepKind::kWait, "推荐 电影", 2.5)},
      {"wait \"Top 10\"", step(StepKind::kWait, "Top 10", kDefaultWaitSeconds)},
      {"wait \"Top 10\" 3", step(StepKind::kWait, "Top 10", 3)},
      {"wait 10", step(StepKind::kWait, "10", kDefaultWaitSeconds)}, // a lone number is the text
      {"wait-gone 立即更新 2", step(StepKind::kWaitGone, "立即更新", 2)},
      {"wait-log \"icon ad: answer dropped\" 5", step(StepKind::kWaitLog, "icon ad: answer dropped", 5)},
      {"wait-changed liveMovie 20", step(StepKind::kWaitChanged, "liveMovie", 20)},
      {"wait-changed 时钟", step(StepKind::kWaitChanged, "时钟", kDefaultWaitSeconds)},
      {"wait-pictures", step(StepKind::kWaitPictures, "", kDefaultWaitSeconds)},
      {"wait-pictures 20", step(StepKind::kWaitPictures, "", 20)},
      {"wait-still", step(StepKind::kWaitStill, "", kDefaultWaitSeconds)},
      {"wait-still 2", step(StepKind::kWaitStill, "", 2)},
      {"  tap   closeBtn  ", step(StepKind::kTapText, "closeBtn")},
      {"tap 12 34.5", at(StepKind::kTapPoint, {12, 34.5})},
      {"tap \"12 34\"", step(StepKind::kTapText, "12 34")},
      {"tap 第 2 集", step(StepKind::kTapText, "第 2 集")},
      {"tap-until 512 300 backBtn", until({512, 300}, "backBtn", kDefaultWaitSeconds)},
      {"tap-until 512 300 返回 按钮 20", until({512, 300}, "返回 按钮", 20)},
      {"tap-until 1 2 \"Top 10\" 3", until({1, 2}, "Top 10", 3)},
      {"swipe 900 384 100 384", at(StepKind::kSwipe, {900, 384}, {100, 384})},
      {"scroll down", down},
      {"scroll up", up},
      {"type hello world", step(StepKind::kType, "hello world")},
      {"type \" padded \\\"x\\\" \"", step(StepKind::kType, " padded \"x\" ")},
      {"back", step(StepKind::kBack)},
      {"expect 我的", step(StepKind::kExpect, "我的")},
      {"expect-not 加载失败", step(StepKind::kExpectNot, "加载失败")},
      {"audio-mark", step(StepKind::kAudioMark)},
      {"expect-audio silence", step(StepKind::kExpectAudio, "silence")},
      {"expect-audio sound", step(StepKind::kExpectAudio, "sound")},
      {"expect-audio none", step(StepKind::kExpectAudio, "none")},
      {"expect-level volume above 0.5", step(StepKind::kExpectLevel, "volume above", 0.5)},
      {"expect-level brightness below 0.25", step(StepKind::kExpectLevel, "brightness below", 0.25)},
      {"open push:4711", step(StepKind::kOpen, "push:4711")},
      {"open live:12/新闻频道", step(StepKind::kOpen, "live:12/新闻频道")},
      {"open velmorin://scan", step(StepKind::kOpen, "velmorin://scan")},
      {"return", step(StepKind::kReturn)},
      {"camera shots/code.png", step(StepKind::kCamera, "shots/code.png")},
      {"network cellular", step(StepKind::kNetwork, "cellular")},
      {"network machine", step(StepKind::kNetwork, "machine")},
      {"remote next", step(StepKind::kRemote, "next")},
      {"png shots/home.png", step(StepKind::kPng, "shots/home.png")},
      {"dump", step(StepKind::kDump)},
      {"dump tree.txt", step(StepKind::kDump, "tree.txt")},
      {"sleep 0", step(StepKind::kSleep, {}, 0)},
      {"sleep 1.5", step(StepKind::kSleep, {}, 1.5)},
      {"background", step(StepKind::kBackground)},
      {"foreground", step(StepKind::kForeground)},
      {"quit\r", step(StepKind::kQuit)},
  };
  for (const auto& c : cases) {
    const ParsedScript parsed = parse_script(c.line);
    // The two assertions guard the steps[0] below; a failure here ends the whole test, so later
    // rows go unchecked until it is mended.
    ASSERT_TRUE(parsed.ok()) << c.line << ": " << parsed.error;
    ASSERT_EQ(parsed.steps.size(), 1u) << c.line;
    // The helpers know nothing of line numbers, and the step comparison includes them, so the
    // number is set on a copy of the const row.
    Step want = c.want;
    want.line = 1;
    EXPECT_EQ(parsed.steps[0], want) << c.line << " read as " << describe(parsed.steps[0]);
  }
}

// Numbers count the lines of the raw text, skipped ones included: the comment, the empty line and
// the line of spaces are 1 to 3, so `wait` is 4, the indented comment 5, `tap` 6 and `quit` 7. The
// \r\n after `wait` counts as one line end, and the last line needs none.
TEST(Script, SkipsCommentsAndBlankLinesAndNumbersLines) {
  const ParsedScript parsed =
      parse_script("# a session\n\n   \nwait 首页 5\r\n  # indented comment\ntap 首页\nquit");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_EQ(parsed.steps.size(), 3u);
  EXPECT_EQ(parsed.steps[0].line, 4);
  EXPECT_EQ(parsed.steps[1].line, 6);
  EXPECT_EQ(parsed.steps[2].line, 7);
  // A script with nothing to do is valid, not an error.
  EXPECT_TRUE(parse_script("").ok());
  EXPECT_TRUE(parse_script("\n\n").steps.empty());
}

TEST(Script, ErrorsNameTheLineAndStopEverything) {
  struct Case {
    const char* script;
    const char* error;
  };
  // Waits need a limit above 0, but sleep accepts 0, hence the two wordings of the range. A
  // trailing number outside the range is refused, not taken back into the text: "wait 首页 0" fails.
  const Case cases[] = {
      {"wait 首页\nclick OK", "line 2: unknown command \"click\""},
      {"wait", "line 1: wait needs a text"},
      {"wait-gone", "line 1: wait-gone needs a text"},
      {"wait-pictures soon", "line 1: \"soon\" is not a number of seconds (above 0 to 3600)"},
      {"wait-pictures 1 2", "line 1: wait-pictures takes at most a number of seconds"},
      {"wait 首页 0", "line 1: \"0\" is not a number of seconds (above 0 to 3600)"},
      {"wait 首页 -1", "line 1: \"-1\" is not a number of seconds (above 0 to 3600)"},
      {"wait \"a\" 4000", "line 1: \"4000\" is not a number of seconds (above 0 to 3600)"},
      {"wait \"a\" soon", "line 1: \"soon\" is not a number of seconds (above 0 to 3600)"},
      {"\n\ntap", "line 3: tap needs a text"},
      {"tap \"open", "line 1: quoted text has no closing quote"},
      {"tap \"a\\n\"", "line 1: unknown escape \\n in quoted text"},
      {"expect \"a\" b", "line 1: unexpected \"b\" after the quoted text"},
      {"tap-until backBtn", "line 1: tap-until needs a point and a text: X Y TEXT [SECONDS]"},
      {"tap-until 1 2", "line 1: tap-until needs a point and a text: X Y TEXT [SECONDS]"},
      {"tap-until 1 2 a 0", "line 1: \"0\" is not a number of seconds (above 0 to 3600)"},
      {"swipe 1 2 3", "line 1: swipe needs four numbers: X1 Y1 X2 Y2"},
      {"swipe 1 2 x 4", "line 1: \"x 4\" is not a point"},
      {"scroll left", "line 1: scroll needs up or down"},
      {"type", "line 1: type needs a text"},
      {"open", "line 1: open needs one URL"},
      {"open http://example/x",
       "line 1: cannot open \"http://example/x\": use push:MESSAGE-ID, live:LIVE-ID[/NAME] or velmorin:LINK"},
      {"open push:", "line 1: cannot open \"push:\": use push:MESSAGE-ID, live:LIVE-ID[/NAME] or velmorin:LINK"},
      {"sleep", "line 1: sleep needs a number of seconds"},
      {"sleep nan", "line 1: \"nan\" is not a number of seconds (0 to 3600)"},
      {"sleep 1 2", "line 1: sleep needs a number of seconds"},
      {"back now", "line 1: back takes no argument"},
      {"return now", "line 1: return takes no argument"},
      {"remote sideways", "line 1: remote needs play, pause, stop, toggle, next or previous"},
      {"network 5g", "line 1: network needs wifi, wired, cellular, none or machine"},
      {"quit 0", "line 1: quit takes no argument"},
      {"png", "line 1: png needs a text"},
      {"expect-audio loud", "line 1: expect-audio needs sound, silence or none"},
      {"audio-mark now", "line 1: audio-mark takes no argument"},
      {"expect-level volume 0.5", "line 1: expect-level needs volume|brightness above|below NUMBER"},
      {"expect-level sound above 0.5", "line 1: expect-level needs volume|brightness above|below NUMBER"},
  };
  for (const auto& c : cases) {
    const ParsedScript parsed = parse_script(c.script);
    EXPECT_EQ(parsed.error, c.error) << c.script;
    // Holds even when good lines come first: the `wait` before "click OK" must not survive, so a
    // script with a mistake never half runs.
    EXPECT_TRUE(parsed.steps.empty()) << c.script;
  }
}

TEST(Script, EveryKindHasItsCommandWord) {
  // A kind without a row would read back as "?" in the session's output.
  for (int k = 0; k <= static_cast<int>(StepKind::kQuit); ++k) {
    const std::string word = to_string(static_cast<StepKind>(k));
    EXPECT_NE(word, "?") << k;
    // The bare word may well be refused for a missing argument, as "wait" is with "wait needs a
    // text". Only "unknown command" would mean that the parser and to_string disagree on the word.
    EXPECT_EQ(parse_script(word).error.find("unknown command"), std::string::npos) << word;
  }
}

// describe must quote and escape what the parser would otherwise read differently: the text a "b"
// with limit 3 has to come back as that text and that limit.
TEST(Script, DescribeReadsBackAsTheSameStep) {
  const char* lines[] = {"wait \"a \\\"b\\\"\" 3",
                         "tap 1 2",
                         "tap-until 1 2 \"a b\" 3",
                         "swipe 1 2 3 4",
                         "scroll up",
                         "type x",
                         "sleep 0.5",
                         "wait-pictures 4",
                         "open push:9",
                         "dump",
                         "dump f.txt",
                         "expect-not y",
                         "expect-audio silence",
                         "expect-level brightness above 0.7",
                         "back"};
  for (const char* line : lines) {
    const ParsedScript first = parse_script(line);
    ASSERT_TRUE(first.ok()) << line;
    const ParsedScript again = parse_script(describe(first.steps[0]));
    ASSERT_TRUE(again.ok()) << describe(first.steps[0]) << ": " << again.error;
    EXPECT_EQ(again.steps[0], first.steps[0]) << line;
  }
}

} // namespace
} // namespace platform::device
