#pragma once
// A view showing text: one line by default, truncated at the tail; with
// number_of_lines 0 or above 1 the text wraps (TextLayout), its lines
// line_spacing points apart (what an attributed text's paragraph style
// gives a device label). The text block is centred vertically in the bounds
// and aligned horizontally. Main thread.

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

#include <string>

namespace platform::ui {

class Label : public View {
public:
  Label() = default;
  explicit Label(const Rect& frame, std::string text = {});
  std::string class_name() const override { return "Label"; }

  const std::string& text() const { return m_text; }
  void set_text(std::string text) { m_text = std::move(text); }
  const Font& font() const { return m_font; }
  void set_font(const Font& font) { m_font = font; }
  const Color& text_color() const { return m_text_color; }
  void set_text_color(const Color& c) { m_text_color = c; }
  TextAlignment text_alignment() const { return m_alignment; }
  void set_text_alignment(TextAlignment a) { m_alignment = a; }
  // 0: as many as the text needs.
  int number_of_lines() const { return m_lines; }
  void set_number_of_lines(int lines) { m_lines = lines < 0 ? 0 : lines; }
  LineBreakMode line_break_mode() const { return m_mode; }
  void set_line_break_mode(LineBreakMode mode) { m_mode = mode; }
  // Extra points between two lines (none above the first or below the
  // last); counted in size_that_fits and in the drawn text's height.
  double line_spacing() const { return m_line_spacing; }
  void set_line_spacing(double points) { m_line_spacing = points > 0 ? points : 0; }

  // The laid-out text within `width` (0: unbounded).
  TextLayout layout_for_width(double width) const;
  // Within fitting.width when it is above 0; one line unbounded otherwise.
  Size size_that_fits(Size fitting) const override;
  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

private:
  std::string m_text;
  Font m_font = Font::system(17);
  Color m_text_color = Color::black();
  TextAlignment m_alignment = TextAlignment::kLeft;
  int m_lines = 1;
  LineBreakMode m_mode = LineBreakMode::kTruncateTail;
  double m_line_spacing = 0;
};

// A dump-safe rendering of a text: quoted, with quotes, backslashes and
// control characters escaped.
std::string quote_text(const std::string& text);

}  // namespace platform::ui
