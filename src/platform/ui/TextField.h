#pragma once
// A one-line text field. A tap on it (kTouchUpInside through the window's
// touch path) makes it the focused field; keys then reach it through
// insert_text(), delete_backward() and press_return(), which is how the
// device's keyboard (a script's `type`, the device screen's keys) edits it.
// At most one field is focused in the process; focusing one ends editing
// in the previous one. Each change sends kEditingChanged; focus sends
// kEditingDidBegin and kEditingDidEnd; return sends kEditingDidEndOnExit and
// runs on_return. Focus moving into a field while none was focused raises
// the device's keyboard; resigning the focus puts it away (Keyboard). A
// focused field taken out of its window resigns.
// Main thread.

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class TextField : public Control {
public:
  // Longest text kept, in bytes; typing beyond it is dropped.
  static constexpr size_t kMaxLength = 4096;

  TextField() : TextField(Rect{}) {}
  explicit TextField(const Rect& frame);
  std::string class_name() const override { return "TextField"; }

  const std::string& text() const { return m_text; }
  void set_text(std::string text);
  const std::string& placeholder() const { return m_placeholder; }
  void set_placeholder(std::string text) { m_placeholder = std::move(text); }
  const Font& font() const { return m_font; }
  void set_font(const Font& font) { m_font = font; }
  // A picture drawn over the bounds in place of the white box and its grey
  // frame (the field's own look), as a form's field picture is. None by
  // default.
  const std::shared_ptr<const Image>& background_image() const { return m_background_image; }
  void set_background_image(std::shared_ptr<const Image> image) {
    m_background_image = std::move(image);
  }
  // A text box of several lines (a form's text view): the text wraps at the
  // field's width from its top; while editing, the last lines that fit show.
  // One line by default.
  bool multiline() const { return m_multiline; }
  void set_multiline(bool on) { m_multiline = on; }

  // The focused field, or null.
  static std::shared_ptr<TextField> focused();
  bool is_first_responder() const;
  // False when the field is disabled.
  bool become_first_responder();
  void resign_first_responder();

  // Appends `text` (UTF-8) at the end; false when the field is not focused.
  bool insert_text(const std::string& text);
  // Removes the last character (a whole UTF-8 sequence).
  bool delete_backward();
  bool press_return();

  std::function<void(TextField&)> on_return;

  // The one line the field shows within `width`: the placeholder when
  // empty; while editing, the end of a text too long for it (the caret's
  // side); otherwise the text's start cut with "…".
  TextLayout display_layout(double width) const;

  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void dump_attributes(std::vector<std::string>& out) const override;

protected:
  void did_move_to_window() override;

private:
  // Drops the focus without moving the keyboard.
  void end_editing();

  std::string m_text;
  std::string m_placeholder;
  Font m_font = Font::system(15);
  std::shared_ptr<const Image> m_background_image;
  bool m_multiline = false;
};

} // namespace platform::ui
