#include "platform/ui/TextLayout.h"

#include "platform/ui/Label.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform::ui {
namespace text_layout_test {

std::vector<std::string> texts(const TextLayout& l) {
  std::vector<std::string> out;
  for (const auto& line : l.lines()) out.push_back(line.text);
  return out;
}

TEST(TextMetrics, FixedModelWidths) {
  const Font f = Font::system(20);
  struct Case {
    const char* text;
    double width;
  } cases[] = {
      {"", 0},
      {"a", 10.6},         // 0.53 em
      {"W", 17.6},         // 0.88 em
      {"il", 10.4},        // 0.26 em each
      {"中文", 40},        // ideographs 1 em
      {"Ａ", 20},          // full-width form
      {"a b", 27.6},       // space 0.26 em, "b" 0.59 em
      {"\xff", 12},        // invalid byte: U+FFFD, 0.6 em
      {"\u2026", 20},      // the ellipsis is drawn full width
      {"a\nb", 22.4},      // a line break has no width
      {"\U0001F600", 20},  // an emoji is drawn square
      {"\u2764\uFE0F", 20}, // the variation selector only colours it
  };
  for (const auto& c : cases) EXPECT_NEAR(f.width_of(c.text), c.width, 1e-9) << c.text;
  EXPECT_NEAR(Font::bold_system(20).width_of("a"), 11.13, 1e-9);
  EXPECT_EQ(f.line_height(), 24);
  EXPECT_EQ(Font::system(17).line_height(), 21);  // ceil(20.4)
}

TEST(TextMetrics, DecodeRejectsMalformedSequences) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> cps;
  } cases[] = {
      {"A\xe4\xb8\xad", {U'A', 0x4E2D}},
      {"\xe4\xb8", {0xFFFD, 0xFFFD}},              // truncated
      {"\xc0\xaf", {0xFFFD, 0xFFFD}},              // overlong
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
      {"\xf0\x9f\x98\x80", {0x1F600}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    for (const auto& cp : decode_utf8(c.bytes)) got.push_back(cp.value);
    EXPECT_EQ(got, c.cps);
  }
}

TEST(TextLayout, WrapsAtSpacesAndBetweenIdeographs) {
  const Font f = Font::system(100);  // "a" is 53 wide, "b" 59, a space 26, an ideograph 100
  struct Case {
    std::string text;
    double width;
    LineBreakMode mode;
    std::vector<std::string> lines;
  } cases[] = {
      {"aaaa aaaa aaaa", 460, LineBreakMode::kWordWrap, {"aaaa aaaa", "aaaa"}},
      {"aaaaaaaaaa", 330, LineBreakMode::kWordWrap, {"aaaaaa", "aaaa"}},  // a long word breaks anywhere
      {"aaaa aaaa", 330, LineBreakMode::kCharWrap, {"aaaa a", "aaa"}},
      {"中文字幕测试", 350, LineBreakMode::kWordWrap, {"中文字", "幕测试"}},
      {"ab中文", 250, LineBreakMode::kWordWrap, {"ab中", "文"}},
      {"one\n\ntwo", 1000, LineBreakMode::kWordWrap, {"one", "", "two"}},
  };
  for (const auto& c : cases) {
    const TextLayout l = TextLayout::make(c.text, f, c.width, 0, c.mode);
    EXPECT_EQ(texts(l), c.lines) << c.text;
    for (const auto& line : l.lines()) EXPECT_LE(line.width, c.width) << c.text;
  }
}

TEST(TextLayout, TruncatesTailAndLimitsLines) {
  const Font f = Font::system(100);  // "a" is 53 wide, the ellipsis 100
  // One line: cut with an ellipsis only when needed.
  EXPECT_EQ(texts(TextLayout::make("aaaaaaaa", f, 424, 1, LineBreakMode::kTruncateTail)),
            std::vector<std::string>{"aaaaaaaa"});
  EXPECT_EQ(texts(TextLayout::make("aaaaaaaaa", f, 424, 1, LineBreakMode::kTruncateTail)),
            std::vector<std::string>{"aaaaaa\u2026"});
  EXPECT_EQ(texts(TextLayout::make("aaaaaaaaa", f, 424, 1, LineBreakMode::kClip)),
            std::vector<std::string>{"aaaaaaaaa"});
  // Two of three lines: the second shows that more follows.
  const TextLayout two = TextLayout::make("aaaa aaaa aaaa", f, 300, 2, LineBreakMode::kTruncateTail);
  EXPECT_EQ(texts(two), (std::vector<std::string>{"aaaa", "aaa\u2026"}));
  EXPECT_EQ(two.size(), (Size{259, 240}));
  EXPECT_EQ(texts(TextLayout::make("aaaa aaaa aaaa", f, 400, 2, LineBreakMode::kTruncateTail)),
            (std::vector<std::string>{"aaaa", "aaaa\u2026"}));
  EXPECT_EQ(texts(TextLayout::make("aaaa aaaa aaaa", f, 300, 2, LineBreakMode::kClip)),
            (std::vector<std::string>{"aaaa", "aaaa"}));
  // A multi-byte character is never split.
  EXPECT_EQ(texts(TextLayout::make("中文字幕", f, 250, 1, LineBreakMode::kTruncateTail)),
            std::vector<std::string>{"中\u2026"});
  EXPECT_TRUE(TextLayout::make("", f, 300, 0, LineBreakMode::kWordWrap).lines().empty());
  EXPECT_EQ(TextLayout::make("", f, 300, 0, LineBreakMode::kWordWrap).size(), Size{});
}

TEST(TextLayout, TruncatesHeadAndMiddleOnOneLine) {
  const Font f = Font::system(100);  // ideographs and the ellipsis are 100 wide
  struct Case {
    const char* text;
    double width;
    LineBreakMode mode;
    const char* shown;
  } cases[] = {
      {"abcdefgh", 1000, LineBreakMode::kTruncateHead, "abcdefgh"},  // fits: whole
      {"节目名称很长的一档节目", 500, LineBreakMode::kTruncateHead, "\u2026一档节目"},
      {"一二三四五  六七八", 500, LineBreakMode::kTruncateHead, "\u2026六七八"},  // no space after the mark
      {"中文字幕", 50, LineBreakMode::kTruncateHead, "\u2026"},  // no room but for the mark
      {"一二三四五六七八", 500, LineBreakMode::kTruncateMiddle, "一二\u2026七八"},
      {"一二三四五六七八", 400, LineBreakMode::kTruncateMiddle, "一二\u2026八"},
      {"一二三四五六七八", 800, LineBreakMode::kTruncateMiddle, "一二三四五六七八"},
  };
  for (const auto& c : cases) {
    const TextLayout layout = TextLayout::make(c.text, f, c.width, 1, c.mode);
    EXPECT_EQ(texts(layout), std::vector<std::string>{c.shown}) << c.text << " in " << c.width;
    EXPECT_LE(layout.size().width, std::max(c.width, 100.0)) << c.text;
  }
  // A field's view of a long text around a caret at its end: the end, no mark.
  EXPECT_EQ(fit_tail("一二三四五", f, 250).text, "四五");
  EXPECT_EQ(fit_tail("一二", f, 250).text, "一二");
}

// A paragraph's line spacing lies between lines only: one line keeps its
// height, n lines grow by n - 1 spacings, and no line's text changes.
TEST(TextLayout, LineSpacingSeparatesLinesOnly) {
  const Font f = Font::system(100);  // lines 120 high, "a" 53 wide
  struct Case {
    std::string text;
    double width;
    int max_lines;
    double spacing;
    double height;
  } cases[] = {
      {"aaaa", 460, 0, 4, 120},               // one line: unchanged
      {"aaaa aaaa aaaa", 460, 0, 4, 244},     // two lines, one gap
      {"aaaa aaaa aaaa", 300, 0, 4, 368},     // three lines, two gaps
      {"aaaa aaaa aaaa", 300, 2, 4, 244},     // cut to two: the gap of the kept lines
      {"one\n\ntwo", 1000, 0, 5, 370},        // an empty paragraph is a line too
      {"aaaa aaaa aaaa", 460, 0, -3, 240},    // negative spacing counts as none
      {"", 460, 0, 4, 0},
  };
  for (const auto& c : cases) {
    const TextLayout spaced = TextLayout::make(c.text, f, c.width, c.max_lines, LineBreakMode::kWordWrap, c.spacing);
    const TextLayout plain = TextLayout::make(c.text, f, c.width, c.max_lines, LineBreakMode::kWordWrap);
    EXPECT_EQ(spaced.size().height, c.height) << c.text << " / " << c.spacing;
    EXPECT_EQ(spaced.size().width, plain.size().width) << c.text;
    EXPECT_EQ(spaced.lines(), plain.lines()) << c.text;
  }
  EXPECT_EQ(TextLayout::make("a", f, 0, 1, LineBreakMode::kClip, 7).line_pitch(), 127);
}

// What a label asks of its size with spacing, as a two-line tile name is
// sized to fit: two lines and the spacing, or one line as before.
TEST(Label, SizeThatFitsCountsTheLineSpacing) {
  Label label(Rect{0, 0, 227, 38});
  label.set_font(Font("HelveticaNeue", 15));  // lines 18 high, ideographs 15 wide
  label.set_number_of_lines(2);
  label.set_line_spacing(4);
  label.set_text("一部名字很长的电视剧第二季全集高清版本精彩预告");  // 23 ideographs: two lines
  EXPECT_EQ(label.size_that_fits(label.bounds().size).height, 40);
  label.size_to_fit();
  EXPECT_EQ(label.frame().size, (Size{225, 40}));
  label.set_text("短名");
  EXPECT_EQ(label.size_that_fits({227, 38}), (Size{30, 18}));
  label.set_line_spacing(0);
  label.set_text("一部名字很长的电视剧第二季全集高清版本精彩预告");
  EXPECT_EQ(label.size_that_fits({227, 38}).height, 36);
}

} // namespace text_layout_test
}  // namespace platform::ui
