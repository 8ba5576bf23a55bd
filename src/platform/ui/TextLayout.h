#pragma once
// Lays text out in lines with the fixed metric model of Font: explicit "\n"
// breaks, wrapping at spaces (or, between ideographs, at any character) when
// more than one line is allowed, tail truncation with "…", and a paragraph's
// line spacing (extra points between lines). Pure function of its inputs;
// any thread.

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

enum class LineBreakMode { kWordWrap, kCharWrap, kClip, kTruncateHead, kTruncateTail, kTruncateMiddle };
enum class TextAlignment { kLeft, kCenter, kRight };

struct TextLine {
  std::string text;
  double width = 0;
  bool operator==(const TextLine&) const = default;
};

class TextLayout {
public:
  static constexpr const char* kEllipsis = "\u2026";

  // `max_width` <= 0 means unbounded; `max_lines` 0 means any number. With
  // max_lines 1 the text is not wrapped: kTruncateTail cuts it to fit with
  // "…" at its end, kTruncateHead at its start and kTruncateMiddle in its
  // middle; the other modes leave it whole (drawing clips it). With more lines
  // allowed, each paragraph is wrapped (kCharWrap at any character, the
  // other modes at spaces and ideographs, a word wider than a line at
  // characters), and when lines are cut off the last kept one ends in "…"
  // unless the mode is kClip. `line_spacing` points (negative counts as 0)
  // separate each line from the next; it changes no line's text.
  static TextLayout make(std::string_view text, const Font& font, double max_width, int max_lines,
                         LineBreakMode mode, double line_spacing = 0);

  const std::vector<TextLine>& lines() const { return m_lines; }
  const Font& font() const { return m_font; }
  double line_spacing() const { return m_line_spacing; }
  // Distance from one line's top to the next one's: line height plus spacing.
  double line_pitch() const { return m_font.line_height() + m_line_spacing; }
  // Widest line (rounded up to whole points) by the lines' heights and the
  // spacing between them (none after the last, so one line is as high as
  // without spacing).
  Size size() const;

private:
  Font m_font;
  double m_line_spacing = 0;
  std::vector<TextLine> m_lines;
};

// The longest prefix of `text` that fits `max_width` followed by "…"; the
// text itself when it fits.
TextLine truncate_tail(std::string_view text, const Font& font, double max_width);
// "…" followed by the longest suffix that fits; the text when it fits.
TextLine truncate_head(std::string_view text, const Font& font, double max_width);
// The text's start and end around "…", the end getting the larger half.
TextLine truncate_middle(std::string_view text, const Font& font, double max_width);
// The longest suffix of `text` that fits `max_width`, without a mark: what
// a field shows of a long text around a caret at its end.
TextLine fit_tail(std::string_view text, const Font& font, double max_width);

}  // namespace platform::ui
