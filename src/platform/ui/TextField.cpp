#include "platform/ui/TextField.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace platform::ui {

namespace {
std::weak_ptr<TextField> s_focused;

// Cuts `text` to at most `max` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
  return text;
}
} // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
  add_action(ControlEvent::kTouchUpInside,
             [](Control& c) { static_cast<TextField&>(c).become_first_responder(); });
}

void TextField::set_text(std::string text) { m_text = cut_utf8(std::move(text), kMaxLength); }

std::shared_ptr<TextField> TextField::focused() { return s_focused.lock(); }

bool TextField::is_first_responder() const { return s_focused.lock().get() == this; }

bool TextField::become_first_responder() {
  if (!enabled()) return false;
  if (is_first_responder()) return true;
  // Focus passing from one field to another leaves the keyboard up. A field
  // that went away while focused took the keyboard down with it: that is
  // told before the keyboard rises again.
  if (auto previous = s_focused.lock()) {
    previous->end_editing();
  } else if (Keyboard::visible()) {
    Keyboard::hide();
  }
  s_focused = self<TextField>();
  send_actions(ControlEvent::kEditingDidBegin);
  Keyboard::show();
  return true;
}

void TextField::resign_first_responder() {
  if (!is_first_responder()) return;
  end_editing();
  Keyboard::hide();
}

void TextField::did_move_to_window() {
  // As on the device, a focused field taken out of its window gives up the
  // focus, and the keyboard goes down with it.
  if (!window()) resign_first_responder();
}

void TextField::end_editing() {
  s_focused.reset();
  send_actions(ControlEvent::kEditingDidEnd);
}

bool TextField::insert_text(const std::string& text) {
  if (!is_first_responder()) return false;
  const std::string before = m_text;
  set_text(m_text + text);
  if (m_text != before) send_actions(ControlEvent::kEditingChanged);
  return true;
}

bool TextField::delete_backward() {
  if (!is_first_responder()) return false;
  if (m_text.empty()) return true;
  size_t end = m_text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(m_text[end]) & 0xC0) == 0x80)
    --end;
  m_text.resize(end);
  send_actions(ControlEvent::kEditingChanged);
  return true;
}

bool TextField::press_return() {
  if (!is_first_responder()) return false;
  send_actions(ControlEvent::kEditingDidEndOnExit);
  if (on_return) on_return(*this);
  return true;
}

TextLayout TextField::display_layout(double width) const {
  if (m_multiline)
    return TextLayout::make(m_text.empty() ? m_placeholder : m_text, m_font, width, 0, LineBreakMode::kCharWrap);
  if (m_text.empty())
    return TextLayout::make(m_placeholder, m_font, width, 1, LineBreakMode::kTruncateTail);
  // Typing appends, so the caret is at the end: while editing, a text too
  // long for the field shows its end (room kept for the caret).
  if (is_first_responder())
    return TextLayout::make(fit_tail(m_text, m_font, width - 2).text, m_font, 0, 1,
                            LineBreakMode::kClip);
  return TextLayout::make(m_text, m_font, width, 1, LineBreakMode::kTruncateTail);
}

void TextField::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  if (m_background_image) {
    ctx.draw_image(*m_background_image, rect);
  } else {
    ctx.fill_rect(rect, Color::white());
    ctx.stroke_rect(rect, is_first_responder() ? Color::rgba(0, 122 / 255.0, 1) : Color::gray(), 1);
  }
  const bool empty = m_text.empty();
  const Rect inner{rect.origin.x + 6, rect.origin.y, rect.size.width - 12, rect.size.height};
  const bool editing = is_first_responder();
  const TextLayout layout = display_layout(inner.size.width);
  const double h = layout.size().height;
  Rect box{inner.origin.x, inner.origin.y + (inner.size.height - h) / 2, inner.size.width, h};
  if (m_multiline) {
    // From the top; a longer text being typed keeps its last line in sight.
    constexpr double kPad = 8;
    box.origin.y = inner.origin.y + kPad;
    if (editing && h > inner.size.height - 2 * kPad) box.origin.y = inner.origin.y + inner.size.height - kPad - h;
    ctx.save();
    ctx.clip_to(inner);
  }
  ctx.draw_text(layout, box, empty ? Color::gray() : Color::black(), TextAlignment::kLeft);
  if (editing) {
    const auto& lines = layout.lines();
    const double line_h = m_multiline && !lines.empty() ? h / double(lines.size()) : h;
    const double last_w = m_multiline ? (lines.empty() ? 0 : lines.back().width) : layout.size().width;
    const double x = box.origin.x + (empty ? 0 : last_w) + 1;
    const double y = empty ? box.origin.y : box.origin.y + h - line_h;
    ctx.stroke_line({x, y}, {x, y + line_h}, Color::black(), 1);
  }
  if (m_multiline) ctx.restore();
}

void TextField::dump_attributes(std::vector<std::string>& out) const {
  out.push_back(quote_text(m_text));
  if (!m_placeholder.empty()) out.push_back("placeholder=" + quote_text(m_placeholder));
  if (is_first_responder()) out.push_back("focused");
  Control::dump_attributes(out);
}

} // namespace platform::ui
