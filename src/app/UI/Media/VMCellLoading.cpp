/*
 * Builds a row that cannot be selected and shows or hides its label and line together, depending
 * on the length of the text it is given.
 */
#include "app/UI/Media/VMCellLoading.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pui = platform::ui;

namespace {
// Length in UTF-16 code units, as the screens count text.
std::size_t utf16Length(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes are skipped, so each character counts once at its first byte, and twice
    // if it takes four bytes, as it then needs a surrogate pair. Two Chinese characters, six
    // bytes, give 2.
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}
} // namespace

// Leaves m_label null; create() makes it, and setlabeltext needs it.
VMCellLoading::VMCellLoading(std::string reuseIdentifier)
    : pui::TableViewCell(pui::TableViewCellStyle::kDefault, std::move(reuseIdentifier)) {}

std::shared_ptr<VMCellLoading> VMCellLoading::create(std::string reuseIdentifier) {
  auto cell = std::make_shared<VMCellLoading>(std::move(reuseIdentifier));
  cell->set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  cell->m_label = std::make_shared<pui::Label>(pui::Rect{0, 0, 333, 24});
  cell->m_label->set_text_color(pui::Color::rgba(247.0 / 255, 110.0 / 255, 0));
  cell->m_label->set_text_alignment(pui::TextAlignment::kCenter);
  cell->m_label->set_font(pui::Font::system(12));
  cell->content_view()->add_subview(cell->m_label);
  cell->content_view()->add_subview(
      std::make_shared<pui::ImageView>(pui::Rect{0, 12, 333, 1}, VmpImageNamed("photo_line")));
  return cell;
}

void VMCellLoading::setlabeltext(const std::string& text) {
  // Hides the whole content view, line included; a later text of two or more units brings it back.
  content_view()->set_hidden(utf16Length(text) < 2);
  m_label->set_text(text);
}
