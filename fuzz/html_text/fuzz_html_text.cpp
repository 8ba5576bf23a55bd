// The web view's text of a page as a reader sees it (html_inner_text), on
// any bytes. Checks: the text neither starts nor ends with white space,
// holds no tab, carriage return or form feed and no two spaces in a row (runs
// of white space fold to one space or to line breaks), and the text of a
// page without markup or entities ("<", "&") is that page folded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/WebView.h"

namespace {

bool white(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string html(reinterpret_cast<const char*>(data), size);
  const std::string text = platform::ui::html_inner_text(html);
  if (!text.empty() && (white(text.front()) || white(text.back()))) std::abort();
  if (text.find_first_of("\t\r\f") != std::string::npos) std::abort();
  if (text.find("  ") != std::string::npos) std::abort();
  if (html.find_first_of("<&") == std::string::npos) {
    // Plain text: only its white space changes.
    std::string folded;
    bool space = false;
    for (const char c : html) {
      if (white(c)) {
        space = true;
        continue;
      }
      if (space && !folded.empty()) folded += ' ';
      space = false;
      folded += c;
    }
    if (text != folded) std::abort();
  }
  return 0;
}
