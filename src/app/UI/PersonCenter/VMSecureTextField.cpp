/*
 * Keeps the typed text in m_secret while the field itself holds one dot per character. Each
 * editing change is compared with the dots expected for the old secret, carried over to the
 * secret, and then covered by dots again.
 */
#include "app/UI/PersonCenter/VMSecureTextField.h"

namespace pui = platform::ui;

namespace {

constexpr const char* kDot = "\xE2\x80\xA2"; // U+2022

// Counts UTF-8 lead bytes, so a three-byte character yields one dot.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    n += (c & 0xC0) != 0x80;
  return n;
}

std::string dots(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += kDot;
  return out;
}

void drop_last_character(std::string& text) {
  if (text.empty()) return;
  std::size_t end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
}

} // namespace

VMSecureTextField::VMSecureTextField(const pui::Rect& frame) : pui::TextField(frame) {
  // Runs before any action the page adds, so they see the secret updated.
  add_action(pui::ControlEvent::kEditingChanged, [this](pui::Control&) { absorbEdit(); });
}

void VMSecureTextField::setSecret(std::string secret) {
  m_secret = std::move(secret);
  set_text(dots(characters(m_secret)));
}

void VMSecureTextField::absorbEdit() {
  const std::string shown = text();
  const std::string before = dots(characters(m_secret));
  // With secret "ab" the field held two dots, 6 bytes; typing "c" makes 7 bytes starting with
  // those dots, so only "c" is appended.
  if (shown.size() > before.size() && shown.compare(0, before.size(), before) == 0) {
    m_secret += shown.substr(before.size());
  } else if (shown.size() < before.size()) {
    for (std::size_t n = characters(shown); characters(m_secret) > n;)
      drop_last_character(m_secret);
  } else if (shown != before) {
    m_secret = shown; // replaced as a whole
  }
  set_text(dots(characters(m_secret)));
}
