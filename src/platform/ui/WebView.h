#pragma once
// A headless web view. It loads pages (through a WebLoader), keeps the
// page's HTML, title and back/forward list, asks its delegate before every
// navigation and tells it of starts, finishes and failures, and records
// each navigation for tests. It has no script engine: scripts in pages are
// not executed. evaluate_script() records the script and answers from
// `script_evaluator` when set, else from a few built-in expressions
// ("document.title", "document.body.innerText", "window.location.href";
// anything else answers the empty text).
//
// The script bridge: the page posts messages to named native handlers
// (post_message_from_page() is what a page's script, or a test harness
// standing in for it, does); native code posts messages to the page
// (post_message_to_page(), recorded and passed to `page_listener`) or
// evaluates script texts in it. Main thread.
//
// Drawn, the page reads top to bottom in the view's width: its text as a
// reader sees it, headings (h1-h3) larger and bold, and its pictures
// (<img src>) as blocks in their place. Once a page finishes, its first
// kMaxPagePictures pictures are fetched through the same loader, each
// answer above kMaxPictureBytes or not a whole PNG or JPEG skipped; the
// page is shown (and the delegate told it finished) without waiting for
// them, each drawn as it arrives. A picture fills the width keeping its
// shape, or takes its style's width share ("width: 100%") keeping its
// shape, else its width/height attributes (never wider than the page).
// A page taller than the view scrolls (the view is a scroll view whose
// content is the page and its links); a new page starts at the top.

#include "platform/Value.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/WebLoader.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class WebView;

enum class WebNavigationType { kLinkClicked, kFormSubmitted, kBackForward, kReload, kFormResubmitted, kOther };

class WebViewDelegate {
public:
  virtual ~WebViewDelegate() = default;
  // False refuses the navigation: nothing loads and the page stays.
  virtual bool should_start_load(WebView&, const URLRequest&, WebNavigationType) { return true; }
  virtual void did_start_load(WebView&) {}
  virtual void did_finish_load(WebView&) {}
  virtual void did_fail_load(WebView&, const std::string& /*error*/) {}
};

struct ScriptMessage {
  std::string name;
  foundation::Value body;
  std::string page_url;
};

class WebView : public ScrollView {
public:
  // Larger pages fail to load ("page too large").
  static constexpr size_t kMaxPageBytes = 8 * 1024 * 1024;
  // Pictures past the first few are not fetched; larger answers are skipped.
  static constexpr size_t kMaxPagePictures = 8;
  static constexpr size_t kMaxPictureBytes = 4 * 1024 * 1024;

  enum class Outcome { kRefused, kLoading, kFinished, kFailed };
  struct Navigation {
    std::string url;
    WebNavigationType type;
    Outcome outcome;
    std::string error;
  };

  using ScrollView::ScrollView;
  std::string class_name() const override { return "WebView"; }

  // The loader used by web views that have none of their own.
  static void set_default_loader(std::shared_ptr<WebLoader> loader);
  static std::shared_ptr<WebLoader> default_loader();
  void set_loader(std::shared_ptr<WebLoader> loader) { m_loader = std::move(loader); }

  std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }
  void set_delegate(const std::shared_ptr<WebViewDelegate>& d) { m_delegate = d; }
  bool scales_page_to_fit() const { return m_scales; }
  void set_scales_page_to_fit(bool on) { m_scales = on; }

  // --- navigation
  void load_request(const URLRequest& request);
  void load_url(const std::string& url) { load_request(URLRequest{url}); }
  // Shows `html` as the page at `base_url` (about:blank when empty).
  void load_html_string(const std::string& html, const std::string& base_url = {});
  // A link in the page was followed (what a tap on it does).
  void follow_link(const std::string& url, WebNavigationType type = WebNavigationType::kLinkClicked);
  void reload();
  // Stops a pending load; the delegate hears of a failure "cancelled".
  void stop_loading();
  bool can_go_back() const { return m_index > 0; }
  bool can_go_forward() const { return m_index + 1 < m_history.size(); }
  void go_back();
  void go_forward();

  bool loading() const { return m_pending.has_value(); }
  // The page shown (the last one that finished).
  const std::string& url() const { return m_url; }
  const std::string& html() const { return m_html; }
  int status() const { return m_status; }
  std::string title() const;
  const std::vector<Navigation>& navigations() const { return m_navigations; }

  // --- scripts and the bridge
  using ScriptCompletion = std::function<void(const std::string& result, const std::string& error)>;
  std::function<std::optional<std::string>(const std::string& script)> script_evaluator;
  void evaluate_script(const std::string& script, ScriptCompletion completion = {});
  std::string evaluate_script_sync(const std::string& script);
  const std::vector<std::string>& evaluated_scripts() const { return m_scripts; }

  using MessageHandler = std::function<void(const ScriptMessage&)>;
  void add_script_message_handler(const std::string& name, MessageHandler handler);
  void remove_script_message_handler(const std::string& name);
  // From the page: false (and dropped) when no handler has that name.
  bool post_message_from_page(const std::string& name, foundation::Value body);
  // To the page: recorded and passed to `page_listener`.
  void post_message_to_page(const std::string& name, foundation::Value body);
  const std::vector<ScriptMessage>& messages_to_page() const { return m_to_page; }
  std::function<void(const ScriptMessage&)> page_listener;

  void draw_rect(GraphicsContext& ctx, const Rect& rect) override;
  void layout_subviews() override;
  void dump_attributes(std::vector<std::string>& out) const override;

  // The page's links (<a href>), in page order, as a reader sees them: one
  // button a link under the page's text and pictures, named "link:<id>" (the anchor's id,
  // else its text); a tap follows the link (kLinkClicked) to the address
  // resolved against the page's.
  struct Link {
    std::string id, text, url;
  };
  static std::vector<Link> page_links(const std::string& html, const std::string& page_url);

  // The page's pictures (<img src>) in page order, the address resolved
  // against the page's; `image` is empty until it has arrived (and stays
  // empty when it failed), `done` once its answer came.
  struct Picture {
    std::string url;
    double width = 0, height = 0;  // the attributes, 0 when absent
    double width_share = 0;        // a style's "width: N%" as 0..1, 0 when absent
    Image image;
    bool done = false;
  };
  const std::vector<Picture>& pictures() const { return m_pictures; }

  // Where each part of the page sits (content co-ordinates: the page's top
  // left is 0,0 however far it is scrolled).
  struct Block {
    enum class Kind { kText, kPicture } kind = Kind::kText;
    std::string text;
    int heading = 0;  // 1..3 for h1..h3, else 0
    size_t picture = 0;
    Rect frame;
  };
  // Pictures not (yet) drawable take no room; the height is where the
  // page's last block ends, plus the bottom margin.
  std::vector<Block> page_layout(double* height = nullptr) const;

private:
  struct HistoryEntry {
    URLRequest request;
    std::optional<std::string> html;  // pages given as text are not fetched again
  };
  // Asks the delegate, then starts loading. `history` says how the back
  // list changes when the page finishes.
  enum class HistoryMove { kPush, kStay, kTo };
  void navigate(HistoryEntry entry, WebNavigationType type, HistoryMove move, size_t to_index = 0);
  void finish(uint64_t generation, WebResponse response);
  std::string answer_builtin(const std::string& script) const;
  void lay_out_links();
  void load_pictures();
  void picture_arrived(uint64_t page, size_t index, WebResponse response);

  std::shared_ptr<WebLoader> m_loader;
  std::weak_ptr<WebViewDelegate> m_delegate;
  bool m_scales = false;

  struct Pending {
    uint64_t generation;
    HistoryEntry entry;
    HistoryMove move;
    size_t to_index;
    size_t navigation;  // index into m_navigations
  };
  std::optional<Pending> m_pending;
  uint64_t m_generation = 0;
  std::vector<HistoryEntry> m_history;
  size_t m_index = 0;
  std::string m_url;
  std::string m_html;
  int m_status = 0;
  std::vector<Navigation> m_navigations;
  std::vector<std::string> m_scripts;
  std::map<std::string, MessageHandler> m_handlers;
  std::vector<ScriptMessage> m_to_page;
  std::vector<std::shared_ptr<View>> m_link_views;
  double m_laid_out_width = -1;  // the width the page was last laid out for
  std::vector<Picture> m_pictures;
  std::vector<Block> m_blocks;  // the shown page's parts, frames not yet set
  uint64_t m_page = 0;  // counts pages shown, so late pictures of an old one are dropped
  uint64_t m_page_of_pictures_fetched = 0;
};

// The text of an HTML fragment as a reader sees it: tags dropped (with
// script and style contents), common entities decoded, runs of white
// space made one space, trimmed.
std::string html_inner_text(const std::string& html);

}  // namespace platform::ui
