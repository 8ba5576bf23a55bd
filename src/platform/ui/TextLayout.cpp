/*
 * Turns UTF-8 text into measured lines. TextLayout::make splits at "\n", wraps each paragraph when
 * a width is given and more than one line is allowed, applies the line limit, and last shortens
 * unwrapped lines that are too wide. The helpers walk decoded code points to add up advances but
 * cut the text at their byte offsets, so no character is split.
 */
#include "platform/ui/TextLayout.h"

#include <cmath>

namespace platform::ui {

namespace {

bool is_space(char32_t c) { return c == ' ' || c == '\t'; }

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Trailing spaces are dropped before measuring, so they count neither in the line's text nor in
// its width.
TextLine make_line(std::string_view s, const Font& font) {
  s = trim_right(s);
  return {std::string(s), font.width_of(s)};
}

// Splits one paragraph (no "\n") into lines no wider than max_width where
// possible.
void wrap(std::string_view para, const Font& font, double max_width, bool at_any_char,
          std::vector<TextLine>& out) {
  const std::vector<CodePoint> cps = decode_utf8(para);
  size_t start = 0;          // index of the line's first code point
  size_t break_at = 0;       // a code point index the line may end before (0: none)
  double width = 0;          // width from start up to i
  auto emit = [&](size_t end_index) {
    const size_t from = cps[start].offset;
    const size_t to = end_index < cps.size() ? cps[end_index].offset : para.size();
    out.push_back(make_line(para.substr(from, to - from), font));
  };
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i].value;
    const double adv = font.advance(c);
    // A space never starts a new line, even past the edge, since make_line trims it. Requiring i >
    // start leaves at least one character on each line, so a width narrower than one character
    // still makes progress. With "a" 53 and a space 26 wide, "aaaa aaaa aaaa" in 460 reaches 476
    // after the second space; the next "a" overflows and the line ends at break_at, 10.
    if (i > start && !is_space(c) && width + adv > max_width) {
      size_t end = (break_at > start) ? break_at : i;
      emit(end);
      // Spaces at the break belong to neither line.
      while (end < cps.size() && is_space(cps[end].value)) ++end;
      start = end;
      break_at = 0;
      width = 0;
      // Characters between the break and i move to the new line, so their width is counted again
      // before i is added.
      for (size_t k = start; k < i; ++k) width += font.advance(cps[k].value);
    }
    if (i >= start) {
      if (is_space(c) || at_any_char || is_wide(c)) {
        break_at = i + 1;
      }
      // A line may also end just before an ideograph, so "ab中" can part after "b" without a space.
      if (i + 1 < cps.size() && is_wide(cps[i + 1].value) && !is_space(c)) break_at = i + 1;
    }
    width += adv;
  }
  if (start < cps.size()) emit(cps.size());
}

// The longest prefix that fits with "…" after it, and the "…".
TextLine cut_with_ellipsis(std::string_view text, const Font& font, double max_width) {
  const double ellipsis = font.width_of(TextLayout::kEllipsis);
  const std::vector<CodePoint> cps = decode_utf8(text);
  double width = 0;
  size_t end = 0;
  for (const CodePoint& cp : cps) {
    const double adv = font.advance(cp.value);
    // Room for the mark is held back at each step: in 424 with a mark of 100, six "a" of 53 (318)
    // fit and a seventh does not. When nothing fits, the result is the mark alone, even if that is
    // wider than max_width.
    if (width + adv + ellipsis > max_width) break;
    width += adv;
    end = cp.offset + cp.length;
  }
  std::string s(trim_right(text.substr(0, end)));
  s += TextLayout::kEllipsis;
  return {s, font.width_of(s)};
}

// The start offset of the longest suffix of `text` no wider than max_width.
size_t suffix_start(std::string_view text, const Font& font, double max_width) {
  const std::vector<CodePoint> cps = decode_utf8(text);
  double width = 0;
  // Stays at the text's end when not even the last character fits, which gives callers an empty
  // suffix.
  size_t start = text.size();
  for (size_t i = cps.size(); i-- > 0;) {
    const double adv = font.advance(cps[i].value);
    if (width + adv > max_width) break;
    width += adv;
    start = cps[i].offset;
  }
  return start;
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

TextLine truncate_head(std::string_view text, const Font& font, double max_width) {
  const double full = font.width_of(text);
  if (max_width <= 0 || full <= max_width) return {std::string(text), full};
  const double room = max_width - font.width_of(TextLayout::kEllipsis);
  std::string s = TextLayout::kEllipsis;
  // Spaces at the cut are dropped so that the mark touches the first word shown.
  if (room > 0) s += trim_left(text.substr(suffix_start(text, font, room)));
  return {s, font.width_of(s)};
}

TextLine truncate_middle(std::string_view text, const Font& font, double max_width) {
  const double full = font.width_of(text);
  if (max_width <= 0 || full <= max_width) return {std::string(text), full};
  const double room = max_width - font.width_of(TextLayout::kEllipsis);
  if (room <= 0) return {TextLayout::kEllipsis, font.width_of(TextLayout::kEllipsis)};
  // The end is fitted first and its unused room goes to the start. With ideographs and the mark
  // 100 wide, a width of 400 leaves 300: the end may take 150 and holds one character, then the
  // start has 200 and holds two.
  const size_t tail_from = suffix_start(text, font, room - room / 2);
  const std::string_view tail = text.substr(tail_from);
  // The start takes what the end left over.
  const double head_room = room - font.width_of(tail);
  // Only the text before the tail is scanned, so the two parts cannot overlap.
  const std::vector<CodePoint> cps = decode_utf8(text.substr(0, tail_from));
  double width = 0;
  size_t end = 0;
  for (const CodePoint& cp : cps) {
    const double adv = font.advance(cp.value);
    if (width + adv > head_room) break;
    width += adv;
    end = cp.offset + cp.length;
  }
  std::string s(trim_right(text.substr(0, end)));
  s += TextLayout::kEllipsis;
  s += trim_left(tail);
  return {s, font.width_of(s)};
}

TextLine fit_tail(std::string_view text, const Font& font, double max_width) {
  // A width of zero or less returns the whole text, as in the truncate functions.
  const std::string_view s = max_width > 0 ? text.substr(suffix_start(text, font, max_width)) : text;
  return {std::string(s), font.width_of(s)};
}

TextLine truncate_tail(std::string_view text, const Font& font, double max_width) {
  const double full = font.width_of(text);
  if (max_width <= 0 || full <= max_width) return {std::string(text), full};
  return cut_with_ellipsis(text, font, max_width);
}

TextLayout TextLayout::make(std::string_view text, const Font& font, double max_width, int max_lines,
                            LineBreakMode mode, double line_spacing) {
  TextLayout layout;
  layout.m_font = font;
  layout.m_line_spacing = line_spacing > 0 ? line_spacing : 0;
  // Empty text has no lines at all, whereas a lone "\n" makes two empty ones.
  if (text.empty()) return layout;
  const bool bounded = max_width > 0;
  const bool wrapping = bounded && max_lines != 1;

  std::vector<TextLine> lines;
  std::vector<std::string_view> rest;  // paragraphs' texts for the truncated last line
  size_t pos = 0;
  while (true) {
    const size_t nl = text.find('\n', pos);
    const std::string_view para = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // An empty paragraph skips wrap, which would add nothing for it, and so keeps its blank line.
    if (wrapping && !para.empty()) {
      wrap(para, font, max_width, mode == LineBreakMode::kCharWrap, lines);
    } else {
      lines.push_back(make_line(para, font));
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }

  if (max_lines > 0 && lines.size() > static_cast<size_t>(max_lines)) {
    lines.resize(static_cast<size_t>(max_lines));
    if (mode != LineBreakMode::kClip) {
      // The last kept line shows that more follows.
      TextLine& last = lines.back();
      const std::string with = last.text + kEllipsis;
      const double with_width = font.width_of(with);
      // The mark is added whole if it fits, otherwise characters give way to it: "aaaa" (212) plus
      // the mark (100) exceeds 300 and becomes "aaa…", while 400 keeps "aaaa…".
      last = (!bounded || with_width <= max_width) ? TextLine{with, with_width}
                                                   : cut_with_ellipsis(last.text, font, max_width);
    }
  }
  if (!wrapping && bounded) {
    for (TextLine& line : lines) {
      // The other modes leave the line at full width.
      if (mode == LineBreakMode::kTruncateTail) line = truncate_tail(line.text, font, max_width);
      if (mode == LineBreakMode::kTruncateHead) line = truncate_head(line.text, font, max_width);
      if (mode == LineBreakMode::kTruncateMiddle) line = truncate_middle(line.text, font, max_width);
    }
  }
  layout.m_lines = std::move(lines);
  return layout;
}

Size TextLayout::size() const {
  double w = 0;
  for (const TextLine& l : m_lines) w = std::max(w, l.width);
  const double n = double(m_lines.size());
  // Zero lines are handled apart because n - 1 would subtract a spacing. Three lines of 120 with
  // spacing 4 give 368.
  return {std::ceil(w), n == 0 ? 0 : n * m_font.line_height() + (n - 1) * m_line_spacing};
}

}  // namespace platform::ui
