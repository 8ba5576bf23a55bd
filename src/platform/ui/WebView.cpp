/*
 * Shows web pages without a browser engine: it loads HTML through a WebLoader, cuts it into text,
 * heading and picture blocks, draws those top to bottom and puts the links below them as buttons.
 * A page load runs through navigate(), which asks the delegate and records the attempt, and
 * finish(), which takes over the page and the history. A generation number ties an answer to its
 * load and a page number ties a picture to its page, so late answers are dropped. Callbacks can
 * start or stop loads in between, so state is settled before they run.
 */
#include "platform/ui/WebView.h"

#include "foundation/VmUtf.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace platform::ui {

namespace {

std::shared_ptr<WebLoader>& default_loader_slot() {
  static std::shared_ptr<WebLoader> loader;
  return loader;
}

// Keeps the length, so a position found in the lowered copy can be used to cut the original; the
// parsing below relies on that. The cast is needed because tolower() is undefined for negative
// values, which bytes of UTF-8 text can be as char.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The part of `html` between <tag ...> and </tag> (whole text when absent).
std::string element_content(const std::string& html, const std::string& tag, bool whole_when_absent) {
  const std::string l = lower(html);
  const size_t open = l.find("<" + tag);
  if (open == std::string::npos) return whole_when_absent ? html : std::string();
  const size_t start = l.find('>', open);
  if (start == std::string::npos) return {};
  const size_t end = l.find("</" + tag, start);
  // With the ">" at 6 and the closing tag at 9, as around a title of "Hi", two characters from 7
  // are cut. With no closing tag the content runs to the end.
  return html.substr(start + 1, (end == std::string::npos ? html.size() : end) - start - 1);
}

// Takes the name without its "&" and ";". A name it does not know goes back out as it was written,
// so text that merely looks like an entity is not lost.
void append_entity(const std::string& name, std::string& out) {
  static const std::pair<const char*, const char*> kNamed[] = {
      {"amp", "&"},           {"lt", "<"},           {"gt", ">"},           {"quot", "\""},
      {"apos", "'"},          {"nbsp", " "},         {"copy", "\u00A9"},     {"reg", "\u00AE"},
      {"middot", "\u00B7"},   {"hellip", "\u2026"},  {"mdash", "\u2014"},    {"ndash", "\u2013"},
      {"ldquo", "\u201C"},    {"rdquo", "\u201D"},   {"lsquo", "\u2018"},    {"rsquo", "\u2019"},
      {"yen", "\u00A5"},      {"times", "\u00D7"}};
  for (const auto& [n, v] : kNamed) {
    if (name == n) {
      out += v;
      return;
    }
  }
  if (name.size() > 1 && name[0] == '#') {
    unsigned long cp = 0;
    // stoul() throws on missing digits and on overflow; both end as U+FFFD by way of the 0. "#169"
    // is read as decimal and "#x4E2D" as hexadecimal.
    try {
      cp = (name[1] == 'x' || name[1] == 'X') ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
    } catch (...) {
      cp = 0;
    }
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    out += VM::utf32_to_utf8(std::wstring(1, static_cast<wchar_t>(cp)));
    return;
  }
  out += "&" + name + ";";
}

// The value of attribute `name` in the tag text `tag` (lower-cased names),
// quoted or bare; nullopt when absent.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  // Names are matched in the lowered copy, but the value is cut from `tag`, so addresses keep
  // their case.
  const std::string l = lower(tag);
  for (size_t at = l.find(name); at != std::string::npos; at = l.find(name, at + 1)) {
    // White space must come before the name: asking for "src" passes over "data-src" and goes on
    // to the next match.
    const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(l[at - 1]));
    size_t i = at + name.size();
    while (i < l.size() && l[i] == ' ') ++i;
    if (!starts || i >= l.size() || l[i] != '=') continue;
    ++i;
    while (i < l.size() && l[i] == ' ') ++i;
    if (i >= l.size()) return std::string();
    if (l[i] == '"' || l[i] == '\'') {
      const size_t close = tag.find(tag[i], i + 1);
      return tag.substr(i + 1, (close == std::string::npos ? tag.size() : close) - i - 1);
    }
    size_t end = i;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
    return tag.substr(i, end - i);
  }
  return std::nullopt;
}

// `href` against the page's address: addresses with a scheme stay, "//host"
// takes the page's scheme, "/path" the page's scheme and host, anything else
// the page's folder.
std::string resolve(const std::string& href, const std::string& page) {
  // Only a scheme at the start makes an address absolute: an ad's
  // "/click?to=http://shop/" was kept unresolved and its link led nowhere.
  if (page.empty()) return href;
  // An address with a scheme of its own ("http:", "data:", "mailto:") stays.
  if (!href.empty() && std::isalpha(static_cast<unsigned char>(href[0]))) {
    // "mailto:x" stops at the colon and stays as it is; "a/b:c" stops at the slash, so its colon
    // does not make it absolute.
    size_t i = 1;
    while (i < href.size() && (std::isalnum(static_cast<unsigned char>(href[i])) || href[i] == '+' ||
                               href[i] == '-' || href[i] == '.'))
      ++i;
    if (i < href.size() && href[i] == ':') return href;
  }
  const size_t scheme = page.find("://");
  if (scheme == std::string::npos) return href;
  // A picture at "//cdn.host/x.jpg" was looked for under the page's own host.
  if (href.rfind("//", 0) == 0) return page.substr(0, scheme + 1) + href;
  const size_t path = page.find('/', scheme + 3);
  const std::string origin = page.substr(0, path);
  if (!href.empty() && href[0] == '/') return origin + href;
  // For a page with the path /a/b.html the folder is /a/ on the same host; with no path at all a
  // slash is added after the host.
  const std::string base = path == std::string::npos ? origin + "/" : page.substr(0, page.rfind('/') + 1);
  return base + href;
}

}  // namespace

namespace {

// How an element breaks the text it sits in, as a reader sees the page.
enum class TagKind { kInline, kBlock, kParagraph, kLineBreak, kCell, kHidden };

// Expects a lower-case name. Names not listed count as inline, and so does the empty name read
// from a doctype, so their tags vanish without breaking the text.
TagKind tag_kind(const std::string& name) {
  static const char* const kHidden[] = {"script", "style", "head", "title", "noscript", "template"};
  static const char* const kBlocks[] = {"div",     "li",     "ul",      "ol",         "tr",    "table",  "h1",
                                        "h2",      "h3",     "h4",      "h5",         "h6",    "section", "article",
                                        "header",  "footer", "nav",     "main",       "aside", "dl",     "dt",
                                        "dd",      "form",   "hr",      "blockquote", "pre",   "address", "figure",
                                        "figcaption", "body", "html",   "center",     "tbody", "thead",  "tfoot",
                                        "caption"};
  for (const char* h : kHidden)
    if (name == h) return TagKind::kHidden;
  if (name == "p") return TagKind::kParagraph;
  if (name == "br") return TagKind::kLineBreak;
  if (name == "td" || name == "th") return TagKind::kCell;
  for (const char* b : kBlocks)
    if (name == b) return TagKind::kBlock;
  return TagKind::kInline;
}

// Text gathered a character at a time: white space runs fold to one space,
// block edges ask for line breaks (the most asked for wins; <br> adds one
// each), and nothing is written before the first or after the last text.
class TextSink {
public:
  // White space is just noted and written before the next visible character, which is how runs
  // fold and trailing space disappears. Bytes of multi-byte UTF-8 characters match none of these
  // and pass through.
  void text(char c) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
      m_space = true;
      return;
    }
    if (!m_out.empty()) {
      // The larger request wins, not the sum: the end of one paragraph and the start of the next
      // ask for 2 each and give one blank line, while three br tags give 3 breaks. Breaks replace
      // a pending space.
      const int breaks = std::max(m_breaks, m_forced);
      if (breaks > 0) m_out.append(static_cast<size_t>(breaks), '\n');
      else if (m_space) m_out += ' ';
    }
    m_space = false;
    m_breaks = m_forced = 0;
    m_out += c;
  }
  void text(const std::string& s) {
    for (char c : s) text(c);
  }
  void space() { m_space = true; }
  void breaks(int n) { m_breaks = std::max(m_breaks, n); }
  void line_break() { ++m_forced; }
  std::string take() { return std::move(m_out); }

private:
  std::string m_out;
  bool m_space = false;
  int m_breaks = 0;
  int m_forced = 0;
};

}  // namespace

// One pass over the markup: text and decoded entities go into the sink, and tags turn into
// requests for breaks or spaces. i is a position in both html and its lowered copy.
std::string html_inner_text(const std::string& html) {
  const std::string l = lower(html);
  TextSink sink;
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      const size_t semi = html.find(';', i);
      // A semicolon further off is taken as part of the text, and the "&" is kept as a plain
      // character. What is decoded goes straight to the sink, so an "lt" entity cannot open a tag.
      if (semi != std::string::npos && semi - i <= 10) {
        std::string decoded;
        append_entity(html.substr(i + 1, semi - i - 1), decoded);
        sink.text(decoded);
        i = semi + 1;
      } else {
        sink.text(c);
        ++i;
      }
      continue;
    }
    if (c != '<') {
      sink.text(c);
      ++i;
      continue;
    }
    if (l.compare(i, 4, "<!--") == 0) {
      const size_t close = l.find("-->", i + 4);
      i = close == std::string::npos ? html.size() : close + 3;
      continue;
    }
    const bool closing = i + 1 < l.size() && l[i + 1] == '/';
    size_t n = i + (closing ? 2 : 1);
    const size_t name_start = n;
    while (n < l.size() && std::isalnum(static_cast<unsigned char>(l[n]))) ++n;
    const std::string name = l.substr(name_start, n - name_start);
    const size_t end = html.find('>', i);
    if (end == std::string::npos) break;
    // Moved past the tag before the switch, since the search for a hidden element's end starts
    // from here.
    i = end + 1;
    switch (tag_kind(name)) {
      case TagKind::kHidden: {
        if (closing) break;
        // What the page keeps out of sight ends at its closing tag; a head
        // left open ends where the body begins, a script left open hides the rest.
        size_t close = l.find("</" + name, i);
        // npos is the largest value, so min() picks whichever of the two is there.
        if (name == "head") close = std::min(close, l.find("<body", i));
        if (close == std::string::npos) {
          if (name != "head") i = html.size();
          break;
        }
        const size_t close_end = l.find('>', close);
        i = close_end == std::string::npos ? html.size() : close_end + 1;
        break;
      }
      case TagKind::kParagraph: sink.breaks(2); break;
      case TagKind::kBlock: sink.breaks(1); break;
      case TagKind::kLineBreak: sink.line_break(); break;
      case TagKind::kCell: sink.space(); break;
      case TagKind::kInline: break;
    }
  }
  return sink.take();
}

namespace {

// Needs lower-case text. The character after the name must end it, so h1 is not taken for h10.
bool starts_tag(const std::string& l, size_t i, const char* name) {
  const size_t n = std::char_traits<char>::length(name);
  if (l.compare(i, n, name) != 0) return false;
  return i + n >= l.size() || !std::isalnum(static_cast<unsigned char>(l[i + n]));
}

// A size attribute ("450", "450px") in points; 0 when absent, not a plain
// length (a percentage) or out of reason.
double length_attribute(const std::string& tag, const char* name) {
  const auto v = attribute(tag, name);
  if (!v || v->empty()) return 0;
  char* end = nullptr;
  const double d = std::strtod(v->c_str(), &end);
  const std::string rest = lower(std::string(end));
  // "450px" leaves "px" and is taken; "50%" leaves "%" and gives 0. Writing !(d > 0) also turns
  // away NaN, which strtod() can return.
  if (!(d > 0) || d > 100000 || !(rest.empty() || rest == "px")) return 0;
  return d;
}

// A width the tag's style gives as a share of the page ("width: 100%"),
// 0..1; 0 when it gives none.
double style_width_share(const std::string& tag) {
  const auto style = attribute(tag, "style");
  if (!style) return 0;
  const std::string l = lower(*style);
  // For "max-width:100%;width:50%" the first match is passed over because of the dash before it,
  // and the second gives 0.5.
  for (size_t at = l.find("width"); at != std::string::npos; at = l.find("width", at + 5)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(l[at - 1])) || l[at - 1] == '-')) continue;  // max-width
    size_t i = at + 5;
    while (i < l.size() && l[i] == ' ') ++i;
    if (i >= l.size() || l[i] != ':') continue;
    ++i;
    char* end = nullptr;
    const double d = std::strtod(l.c_str() + i, &end);
    if (end && *end == '%' && d > 0) return std::min(d, 100.0) / 100;
    return 0;
  }
  return 0;
}

struct PageParts {
  std::vector<WebView::Block> blocks;
  std::vector<WebView::Picture> pictures;
};

// The page's body cut where its pictures and headings stand: the text
// between them as a reader sees it, each heading's text, each picture.
PageParts page_parts(const std::string& html, const std::string& page_url) {
  std::string body = element_content(html, "body", true);
  const std::string l = lower(body);
  PageParts parts;
  const auto add_text = [&](size_t from, size_t to, int heading) {
    if (to <= from) return;
    std::string text = html_inner_text(body.substr(from, to - from));
    if (text.empty()) return;
    WebView::Block b;
    b.text = std::move(text);
    b.heading = heading;
    parts.blocks.push_back(std::move(b));
  };
  // start marks where text not yet turned into a block begins, and i is the scan position.
  // Ordinary tags move i alone, so they stay in the run and html_inner_text() turns them into
  // breaks.
  size_t start = 0, i = 0;
  while (i < l.size()) {
    if (l[i] != '<') {
      ++i;
      continue;
    }
    // What the page keeps out of sight is passed over whole.
    if (l.compare(i, 4, "<!--") == 0) {
      const size_t close = l.find("-->", i + 4);
      i = close == std::string::npos ? l.size() : close + 3;
      continue;
    }
    // Passing over scripts keeps an image or heading written inside one from cutting the page.
    // start stays behind, and html_inner_text() drops the script from the run later.
    const char* hidden = starts_tag(l, i, "<script") ? "</script" : starts_tag(l, i, "<style") ? "</style" : nullptr;
    if (hidden) {
      const size_t close = l.find(hidden, i);
      const size_t close_end = close == std::string::npos ? close : l.find('>', close);
      i = close_end == std::string::npos ? l.size() : close_end + 1;
      continue;
    }
    const size_t tag_end = l.find('>', i);
    if (tag_end == std::string::npos) break;
    if (starts_tag(l, i, "<img")) {
      add_text(start, i, 0);
      const std::string tag = body.substr(i, tag_end - i);
      std::string src = attribute(tag, "src").value_or("");
      // The search goes on after the replaced "&", so just one level of escaping is undone.
      for (size_t at = src.find("&amp;"); at != std::string::npos; at = src.find("&amp;", at + 1))
        src.replace(at, 5, "&");
      if (!src.empty()) {
        WebView::Picture picture;
        picture.url = resolve(src, page_url);
        picture.width = length_attribute(tag, "width");
        picture.height = length_attribute(tag, "height");
        picture.width_share = style_width_share(tag);
        WebView::Block b;
        b.kind = WebView::Block::Kind::kPicture;
        // Taken before the picture is pushed, so it is the index the picture is about to get.
        b.picture = parts.pictures.size();
        parts.blocks.push_back(std::move(b));
        parts.pictures.push_back(std::move(picture));
      }
      i = start = tag_end + 1;
      continue;
    }
    int heading = 0;
    if (starts_tag(l, i, "<h1")) heading = 1;
    else if (starts_tag(l, i, "<h2")) heading = 2;
    else if (starts_tag(l, i, "<h3")) heading = 3;
    if (heading) {
      add_text(start, i, 0);
      const std::string closing = "</h" + std::to_string(heading);
      const size_t close = l.find(closing, tag_end);
      add_text(tag_end + 1, close == std::string::npos ? l.size() : close, heading);
      const size_t close_end = close == std::string::npos ? close : l.find('>', close);
      i = start = close_end == std::string::npos ? l.size() : close_end + 1;
      continue;
    }
    i = tag_end + 1;
  }
  add_text(start, l.size(), 0);
  return parts;
}

// Shared by page_layout() and draw_rect(): both must use the same font, or the drawn lines would
// not fit the measured frame.
Font block_font(int heading) {
  switch (heading) {
    case 1: return Font::bold_system(24);
    case 2: return Font::bold_system(20);
    case 3: return Font::bold_system(17);
    default: return Font::system(15);
  }
}

constexpr double kMargin = 8;

}  // namespace

void WebView::set_default_loader(std::shared_ptr<WebLoader> loader) { default_loader_slot() = std::move(loader); }

std::shared_ptr<WebLoader> WebView::default_loader() { return default_loader_slot(); }

void WebView::load_request(const URLRequest& request) {
  navigate(HistoryEntry{request, std::nullopt}, WebNavigationType::kOther, HistoryMove::kPush);
}

// The text is kept in the history entry, so reloading it or coming back to it shows it again
// without a loader.
void WebView::load_html_string(const std::string& html, const std::string& base_url) {
  navigate(HistoryEntry{URLRequest{base_url.empty() ? "about:blank" : base_url}, html}, WebNavigationType::kOther,
           HistoryMove::kPush);
}

void WebView::follow_link(const std::string& url, WebNavigationType type) {
  navigate(HistoryEntry{URLRequest{url}, std::nullopt}, type, HistoryMove::kPush);
}

// Repeats the request as first made: the history keeps that one and not the address a redirect led
// to.
void WebView::reload() {
  if (m_history.empty()) return;
  navigate(m_history[m_index], WebNavigationType::kReload, HistoryMove::kStay);
}

// The target index travels with the load and m_index moves in finish(), so a failed or stopped
// load leaves the position as it was.
void WebView::go_back() {
  if (can_go_back()) navigate(m_history[m_index - 1], WebNavigationType::kBackForward, HistoryMove::kTo, m_index - 1);
}

void WebView::go_forward() {
  if (can_go_forward()) navigate(m_history[m_index + 1], WebNavigationType::kBackForward, HistoryMove::kTo, m_index + 1);
}

void WebView::stop_loading() {
  if (!m_pending) return;
  m_navigations[m_pending->navigation].outcome = Outcome::kFailed;
  m_navigations[m_pending->navigation].error = "cancelled";
  // Cleared before cancel(), so an answer the loader gives from inside it finds nothing pending in
  // finish().
  m_pending.reset();
  ++m_generation;
  auto loader = m_loader ? m_loader : default_loader();
  if (loader) loader->cancel();
  if (auto d = delegate()) d->did_fail_load(*this, "cancelled");
}

// Starts a load, or records it as refused and leaves the current page and a load under way
// untouched. entry comes by value because callers pass elements of m_history, which can change
// while callbacks run.
void WebView::navigate(HistoryEntry entry, WebNavigationType type, HistoryMove move, size_t to_index) {
  if (auto d = delegate(); d && !d->should_start_load(*this, entry.request, type)) {
    m_navigations.push_back(Navigation{entry.request.url, type, Outcome::kRefused, {}});
    return;
  }
  if (m_pending) {
    // A new navigation replaces the one under way, quietly.
    m_navigations[m_pending->navigation].outcome = Outcome::kFailed;
    m_navigations[m_pending->navigation].error = "replaced";
  }
  const uint64_t generation = ++m_generation;
  m_navigations.push_back(Navigation{entry.request.url, type, Outcome::kLoading, {}});
  // Holds the index of the log entry and not its address, since m_navigations can grow and move
  // its elements.
  m_pending = Pending{generation, entry, move, to_index, m_navigations.size() - 1};
  // The view (and its delegate) may be released by a callback: keep it.
  auto keep = self<WebView>();
  if (auto d = delegate()) d->did_start_load(*this);
  // did_start_load() may have stopped this load or begun another; going on would then load a page
  // no longer wanted.
  if (!m_pending || m_pending->generation != generation) return;

  if (entry.html) {
    finish(generation, WebResponse{{}, 200, "text/html", *entry.html, entry.request.url});
    return;
  }
  if (lower(entry.request.url) == "about:blank") {
    finish(generation, WebResponse{{}, 200, "text/html", {}, entry.request.url});
    return;
  }
  auto loader = m_loader ? m_loader : default_loader();
  if (!loader) {
    finish(generation, WebResponse{"no loader for " + entry.request.url, 0, {}, {}, {}});
    return;
  }
  // Held weakly, so a slow answer does not keep a released view alive.
  std::weak_ptr<WebView> weak = keep;
  loader->load(entry.request, [weak, generation](WebResponse response) {
    if (auto self = weak.lock()) self->finish(generation, std::move(response));
  });
}

void WebView::finish(uint64_t generation, WebResponse response) {
  if (!m_pending || m_pending->generation != generation) return;  // stopped or replaced
  // Taken out first, so a delegate called below can start a new load, and a second answer with
  // this generation is ignored.
  Pending p = std::move(*m_pending);
  m_pending.reset();
  if (response.error.empty() && response.body.size() > kMaxPageBytes) response.error = "page too large";
  // This reference lasts until m_navigations grows, which a delegate can cause, so it is not used
  // after one is called.
  Navigation& nav = m_navigations[p.navigation];
  if (!response.error.empty()) {
    nav.outcome = Outcome::kFailed;
    nav.error = response.error;
    if (auto d = delegate()) d->did_fail_load(*this, response.error);
    return;
  }
  nav.outcome = Outcome::kFinished;
  m_url = response.url.empty() ? p.entry.request.url : response.url;
  m_html = std::move(response.body);
  m_status = response.status;
  {
    PageParts parts = page_parts(m_html, m_url);
    m_blocks = std::move(parts.blocks);
    m_pictures = std::move(parts.pictures);
    // From here on, pictures still under way for the former page are ignored.
    ++m_page;
  }
  lay_out_links();
  set_content_offset(Point{0, 0});
  switch (p.move) {
    case HistoryMove::kPush:
      // A new page drops what lay ahead: with three entries and m_index 0, one is kept, the new
      // one follows and m_index becomes 1.
      if (!m_history.empty()) m_history.resize(m_index + 1);
      m_history.push_back(p.entry);
      m_index = m_history.size() - 1;
      break;
    case HistoryMove::kStay: break;
    case HistoryMove::kTo: m_index = std::min(p.to_index, m_history.size() - 1); break;
  }
  // The delegate may load another page from here. If that one finishes at once it has fetched its
  // own pictures, the two page numbers below agree and the outer call fetches none.
  if (auto d = delegate()) d->did_finish_load(*this);
  // After the delegate heard: pictures come after the page, as extras.
  if (m_page_of_pictures_fetched != m_page) load_pictures();
}

void WebView::load_pictures() {
  m_page_of_pictures_fetched = m_page;
  auto loader = m_loader ? m_loader : default_loader();
  const uint64_t page = m_page;
  std::weak_ptr<WebView> weak = self<WebView>();
  for (size_t i = 0; i < m_pictures.size(); ++i) {
    const std::string url = m_pictures[i].url;
    const std::string scheme = lower(url.substr(0, url.find("://") == std::string::npos ? 0 : url.find("://")));
    if (i >= kMaxPagePictures || !loader || (scheme != "http" && scheme != "https")) {
      m_pictures[i].done = true;  // not fetched: never drawn
      continue;
    }
    loader->load(URLRequest{url}, [weak, page, i](WebResponse response) {
      if (auto me = weak.lock()) me->picture_arrived(page, i, std::move(response));
    });
    // An answer given at once may have been the last thing this page saw.
    if (m_page != page) return;
  }
}

void WebView::picture_arrived(uint64_t page, size_t index, WebResponse response) {
  if (page != m_page || index >= m_pictures.size() || m_pictures[index].done) return;
  Picture& p = m_pictures[index];
  p.done = true;
  // Status 0 passes like 200 to 299. A picture turned away here keeps an empty image, and
  // page_layout() leaves it out.
  if (!response.error.empty() || (response.status != 0 && (response.status < 200 || response.status >= 300)) ||
      response.body.size() > kMaxPictureBytes)
    return;
  auto image = Image::decode(response.body);
  if (!image || image->empty()) return;
  p.image = std::move(*image);
  // The picture now takes up height, so the links below it must move down.
  lay_out_links();
}

std::vector<WebView::Link> WebView::page_links(const std::string& html, const std::string& page_url) {
  std::vector<Link> links;
  const std::string l = lower(html);
  for (size_t open = l.find("<a"); open != std::string::npos; open = l.find("<a", open + 2)) {
    if (open + 2 >= l.size() || !std::isspace(static_cast<unsigned char>(l[open + 2]))) continue;
    const size_t tag_end = l.find('>', open);
    if (tag_end == std::string::npos) break;
    const std::string tag = html.substr(open, tag_end - open);
    const auto href = attribute(tag, "href");
    if (!href || href->empty()) continue;
    const size_t close = l.find("</a", tag_end);
    const std::string text =
        html_inner_text(html.substr(tag_end + 1, (close == std::string::npos ? html.size() : close) - tag_end - 1));
    std::string url = *href;
    for (size_t at = url.find("&amp;"); at != std::string::npos; at = url.find("&amp;", at + 1)) url.replace(at, 5, "&");
    links.push_back(Link{attribute(tag, "id").value_or(text), text, resolve(url, page_url)});
  }
  return links;
}

// Width alone decides how the page wraps, so scrolling or a change of height does not rebuild the
// links here.
void WebView::layout_subviews() {
  if (bounds().size.width != m_laid_out_width) lay_out_links();
}

// Also sets how far the page scrolls: down to its last link.
void WebView::lay_out_links() {
  for (const auto& v : m_link_views) v->remove_from_superview();
  m_link_views.clear();
  m_laid_out_width = bounds().size.width;
  const Rect box = Rect{Point{}, bounds().size}.inset_by(kMargin, kMargin);
  double y = 0;
  // Called for the height alone: y comes back as the place below the last block where the links
  // begin.
  page_layout(&y);
  const auto links = page_links(m_html, m_url);
  // Buttons are 30 tall with 4 between: three links take 102, plus 8 of margin at the end, 110 in
  // all.
  const double links_height = links.empty() ? 0 : 34.0 * double(links.size()) + kMargin;
  set_content_size(Size{bounds().size.width, y + links_height});
  if (links.empty()) return;
  std::weak_ptr<WebView> weak = self<WebView>();
  for (const auto& link : links) {
    auto b = std::make_shared<Button>(Rect{8, y, box.size.width, 30}, link.text.empty() ? link.url : link.text,
                                      ButtonType::kCustom);
    b->set_title_color(Color::rgba(0, 0.33, 0.8));
    b->set_identifier("link:" + link.id);
    // The view owns the button, so a strong pointer here would form a cycle. The address is copied
    // because `links` ends with this call.
    b->add_action(ControlEvent::kTouchUpInside, [weak, url = link.url](Control&) {
      if (auto me = weak.lock()) me->follow_link(url);
    });
    add_subview(b);
    m_link_views.push_back(b);
    y += 34;
  }
}

// Passes the content without its tags, since html_inner_text() would skip a title element as
// hidden.
std::string WebView::title() const { return html_inner_text(element_content(m_html, "title", false)); }

std::string WebView::answer_builtin(const std::string& script) const {
  std::string s = script;
  while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
  if (s == "document.title") return title();
  if (s == "document.body.innerText") return html_inner_text(element_content(m_html, "body", true));
  if (s == "window.location.href" || s == "document.URL") return m_url;
  return {};
}

// Records the script, then asks script_evaluator and falls back on the built-in answers when there
// is none or it declines. The completion runs before the call returns, with an empty error.
void WebView::evaluate_script(const std::string& script, ScriptCompletion completion) {
  m_scripts.push_back(script);
  std::string result;
  if (script_evaluator) {
    if (auto answer = script_evaluator(script)) result = *answer;
    else result = answer_builtin(script);
  } else {
    result = answer_builtin(script);
  }
  if (completion) completion(result, {});
}

// Works because evaluate_script() calls back before it returns; `out` would otherwise be gone.
std::string WebView::evaluate_script_sync(const std::string& script) {
  std::string out;
  evaluate_script(script, [&](const std::string& result, const std::string&) { out = result; });
  return out;
}

void WebView::add_script_message_handler(const std::string& name, MessageHandler handler) {
  m_handlers[name] = std::move(handler);
}

void WebView::remove_script_message_handler(const std::string& name) { m_handlers.erase(name); }

bool WebView::post_message_from_page(const std::string& name, foundation::Value body) {
  auto it = m_handlers.find(name);
  if (it == m_handlers.end() || !it->second) return false;
  auto handler = it->second;  // the handler may remove itself
  handler(ScriptMessage{name, std::move(body), m_url});
  return true;
}

void WebView::post_message_to_page(const std::string& name, foundation::Value body) {
  m_to_page.push_back(ScriptMessage{name, std::move(body), m_url});
  if (page_listener) page_listener(m_to_page.back());
}

// Returns copies of the blocks with frames worked out from the current width. Pictures that have
// no image are left out and take no room, so the result can be shorter than m_blocks.
std::vector<WebView::Block> WebView::page_layout(double* height) const {
  const Rect box = Rect{Point{}, bounds().size}.inset_by(kMargin, kMargin);
  const double width = std::max(0.0, box.size.width);
  std::vector<Block> out;
  double y = box.origin.y;
  for (const Block& b : m_blocks) {
    Size size;
    if (b.kind == Block::Kind::kText) {
      size = TextLayout::make(b.text, block_font(b.heading), width, 0, LineBreakMode::kTruncateTail).size();
      // Full width, so draw_rect() breaks the lines at the width measured here.
      size.width = width;
    } else {
      const Picture& p = m_pictures[b.picture];
      if (p.image.empty()) continue;
      const double w0 = p.image.width(), h0 = p.image.height();
      // A share of the width goes first, then the tag's own size; a missing side follows the
      // image's shape. A 400 by 200 image with just a width of 100 becomes 100 by 50.
      if (p.width_share > 0) size = {width * p.width_share, width * p.width_share * h0 / w0};
      else if (p.width > 0 && p.height > 0) size = {p.width, p.height};
      else if (p.width > 0) size = {p.width, p.width * h0 / w0};
      else if (p.height > 0) size = {p.height * w0 / h0, p.height};
      else size = {width, width * h0 / w0};
      // Too wide a picture shrinks in proportion: 600 by 300 in a width of 300 becomes 300 by 150.
      if (size.width > width) size = {width, size.width > 0 ? size.height * width / size.width : 0};
    }
    Block placed = b;
    placed.frame = Rect{box.origin.x, y, size.width, size.height};
    out.push_back(std::move(placed));
    y += size.height + kMargin;
  }
  if (height) *height = y;
  return out;
}

void WebView::draw_rect(GraphicsContext& ctx, const Rect& rect) {
  // No engine draws the page: it reads as a reader sees it, top to bottom.
  ctx.fill_rect(rect, Color::white());
  for (const Block& b : page_layout()) {
    // Blocks run downwards, so those above the rect are skipped and the first one below it ends
    // the loop.
    if (b.frame.max_y() <= rect.origin.y) continue;
    if (b.frame.origin.y >= rect.max_y()) break;
    if (b.kind == Block::Kind::kPicture) {
      ctx.draw_image(m_pictures[b.picture].image, b.frame);
    } else {
      const TextLayout layout =
          TextLayout::make(b.text, block_font(b.heading), b.frame.size.width, 0, LineBreakMode::kTruncateTail);
      ctx.draw_text(layout, b.frame, Color::black(), TextAlignment::kLeft);
    }
  }
}

void WebView::dump_attributes(std::vector<std::string>& out) const {
  if (!m_url.empty()) out.push_back("url=" + quote_text(m_url));
  const std::string t = title();
  if (!t.empty()) out.push_back("title=" + quote_text(t));
  if (loading()) out.push_back("loading");
}

}  // namespace platform::ui
