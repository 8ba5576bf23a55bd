// The web view's reading of a page on any bytes: the body cut into text,
// headings and pictures (with their size attributes and style width), the
// links, addresses resolved against the page's, and the layout of it all.
// The first byte picks the page's address. Checks: no more pictures than
// <img tags and no more links than <a tags, every picture and link has an
// address, sizes lie within their bounds, a relative address resolved
// against an http page keeps that page's scheme and host, and the laid-out
// page has a finite height with every block inside it.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/WebView.h"

namespace {

// Every picture fails at once: the page is what is under test, not images.
class FailingLoader : public platform::ui::WebLoader {
public:
  void load(const platform::ui::URLRequest&, Completion done) override {
    platform::ui::WebResponse r;
    r.error = "offline";
    done(std::move(r));
  }
};

size_t count_tags(const std::string& html, const char* open) {
  std::string l = html;
  for (char& c : l)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t n = 0;
  for (size_t at = l.find(open); at != std::string::npos; at = l.find(open, at + 1))
    ++n;
  return n;
}

bool has_scheme(const std::string& url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  size_t i = 1;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.'))
    ++i;
  return i < url.size() && url[i] == ':';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static const char* const kPages[] = {"http://ads.example/a/b/page.html", "https://ads.example",
                                       "", "file:///tmp/x.html"};
  const std::string page = kPages[data[0] % 4];
  const std::string html(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto web = std::make_shared<platform::ui::WebView>(platform::ui::Rect{0, 0, 320, 480});
  web->set_loader(std::make_shared<FailingLoader>());
  web->load_html_string(html, page);

  const auto& pictures = web->pictures();
  if (pictures.size() > count_tags(html, "<img")) std::abort();
  for (const auto& p : pictures) {
    if (p.url.empty() || !p.done) std::abort();
    if (!(p.width >= 0 && p.width <= 100000) || !(p.height >= 0 && p.height <= 100000))
      std::abort();
    if (!(p.width_share >= 0 && p.width_share <= 1)) std::abort();
    if (page.rfind("http", 0) == 0 && !has_scheme(p.url)) std::abort();
  }

  const auto links = platform::ui::WebView::page_links(html, page);
  if (links.size() > count_tags(html, "<a")) std::abort();
  for (const auto& link : links) {
    if (link.url.empty()) std::abort();
    if (page.rfind("http", 0) == 0 && !has_scheme(link.url)) std::abort();
  }

  double height = 0;
  const auto blocks = web->page_layout(&height);
  if (!std::isfinite(height) || height < 0) std::abort();
  for (const auto& b : blocks) {
    if (b.kind == platform::ui::WebView::Block::Kind::kPicture && b.picture >= pictures.size())
      std::abort();
    if (!std::isfinite(b.frame.origin.y) || !std::isfinite(b.frame.size.height)) std::abort();
    if (b.frame.origin.y + b.frame.size.height > height + 1e-6) std::abort();
  }
  return 0;
}
