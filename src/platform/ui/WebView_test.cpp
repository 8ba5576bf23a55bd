#include "platform/ui/WebView.h"

#include "platform/ui/Button.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TreeDump.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

// Holds each load until the test answers it.
class HeldLoader : public WebLoader {
public:
  std::vector<std::pair<URLRequest, Completion>> pending;
  void load(const URLRequest& r, Completion done) override { pending.emplace_back(r, std::move(done)); }
  void answer(size_t i, WebResponse response) { pending.at(i).second(std::move(response)); }
};

class WebViewRecorder : public WebViewDelegate {
public:
  std::vector<std::string> log;
  std::string refuse;  // addresses containing this are refused
  bool should_start_load(WebView&, const URLRequest& r, WebNavigationType t) override {
    log.push_back("should " + r.url + " " + std::to_string(int(t)));
    return refuse.empty() || r.url.find(refuse) == std::string::npos;
  }
  void did_start_load(WebView&) override { log.push_back("start"); }
  void did_finish_load(WebView& w) override { log.push_back("finish " + w.url()); }
  void did_fail_load(WebView&, const std::string& e) override { log.push_back("fail " + e); }
};

using WebViewStrings = std::vector<std::string>;

struct Fixture {
  std::shared_ptr<WebView> web = std::make_shared<WebView>(Rect{0, 0, 300, 200});
  std::shared_ptr<HeldLoader> loader = std::make_shared<HeldLoader>();
  std::shared_ptr<WebViewRecorder> rec = std::make_shared<WebViewRecorder>();
  Fixture() {
    web->set_loader(loader);
    web->set_delegate(rec);
  }
};

TEST(WebView, LoadsThroughTheLoaderAndKeepsHistory) {
  Fixture f;
  f.web->load_url("http://a.test/one");
  EXPECT_TRUE(f.web->loading());
  ASSERT_EQ(f.loader->pending.size(), 1u);
  f.loader->answer(0, WebResponse{{}, 200, "text/html", "<title>One &amp; all</title><body><p>Hi</p></body>", {}});
  f.web->follow_link("http://a.test/two");
  f.loader->answer(1, WebResponse{{}, 404, "text/html", "<h1>Not here</h1>", "http://a.test/two?x"});
  EXPECT_EQ(f.rec->log,
            (WebViewStrings{"should http://a.test/one 5", "start", "finish http://a.test/one",
                            "should http://a.test/two 0", "start", "finish http://a.test/two?x"}));
  EXPECT_EQ(f.web->status(), 404) << "an HTTP error page still shows";
  EXPECT_TRUE(f.web->can_go_back());

  f.rec->log.clear();
  f.web->go_back();
  f.loader->answer(2, WebResponse{{}, 200, "text/html", "<title>One</title>", {}});
  EXPECT_EQ(f.rec->log,
            (WebViewStrings{"should http://a.test/one 2", "start", "finish http://a.test/one"}));
  EXPECT_EQ(f.web->title(), "One");
  EXPECT_TRUE(f.web->can_go_forward());
  f.web->load_html_string("<body>local</body>", "http://a.test/local");
  EXPECT_FALSE(f.web->can_go_forward()) << "a new page drops the forward list";
  EXPECT_EQ(f.loader->pending.size(), 3u) << "text pages are not fetched";
  EXPECT_EQ(f.web->url(), "http://a.test/local");
}

TEST(WebView, RefusedStoppedReplacedAndFailedLoads) {
  Fixture f;
  f.web->load_html_string("<body>start</body>");
  f.rec->refuse = "/v5/user/information?";
  f.web->follow_link("http://api.test/v5/user/information?token=1");
  EXPECT_EQ(f.web->url(), "about:blank") << "a refused navigation leaves the page";
  EXPECT_TRUE(f.loader->pending.empty());

  f.web->load_url("http://a.test/slow");
  f.web->stop_loading();
  f.loader->answer(0, WebResponse{{}, 200, "text/html", "late", {}});  // ignored
  f.web->load_url("http://a.test/first");
  f.web->load_url("http://a.test/second");  // replaces the first quietly
  f.loader->answer(2, WebResponse{"connection refused", 0, {}, {}, {}});
  f.loader->answer(1, WebResponse{{}, 200, "text/html", "stale", {}});  // ignored
  f.web->load_url("http://a.test/huge");
  f.loader->answer(3, WebResponse{{}, 200, "text/html", std::string(WebView::kMaxPageBytes + 1, 'x'), {}});

  EXPECT_EQ(f.web->html(), "<body>start</body>");
  WebViewStrings outcomes;
  for (const auto& n : f.web->navigations()) outcomes.push_back(n.url + " " + std::to_string(int(n.outcome)) + " " + n.error);
  EXPECT_EQ(outcomes,
            (WebViewStrings{"about:blank 2 ", "http://api.test/v5/user/information?token=1 0 ",
                            "http://a.test/slow 3 cancelled", "http://a.test/first 3 replaced",
                            "http://a.test/second 3 connection refused",
                            "http://a.test/huge 3 page too large"}));
  EXPECT_EQ(std::count(f.rec->log.begin(), f.rec->log.end(), "fail cancelled"), 1);

  auto bare = std::make_shared<WebView>(Rect{0, 0, 10, 10});
  bare->load_url("http://nowhere.test/");
  EXPECT_EQ(bare->navigations().back().error, "no loader for http://nowhere.test/");
}

TEST(WebView, ScriptBridgeRoundTrip) {
  Fixture f;
  f.web->load_html_string(
      "<html><head><title>Page</title><script>app.go('<b>')</script></head>"
      "<body><h1>Hello</h1>\n  <p>a &lt;b&gt; &#x4E2D;&#25991;</p><style>p{}</style></body></html>",
      "http://a.test/page");
  EXPECT_EQ(f.web->evaluate_script_sync("document.body.innerText"), "Hello\n\na <b> 中文");
  EXPECT_EQ(f.web->evaluate_script_sync("document.title;"), "Page");
  EXPECT_EQ(f.web->evaluate_script_sync("window.location.href"), "http://a.test/page");
  EXPECT_EQ(f.web->evaluate_script_sync("app.retryRequestData()"), "") << "scripts are not run";

  // The page calls a native plug-in; the plug-in answers by script and message.
  std::vector<ScriptMessage> to_page;
  f.web->page_listener = [&](const ScriptMessage& m) { to_page.push_back(m); };
  f.web->add_script_message_handler("media", [&](const ScriptMessage& m) {
    const auto* args = m.body.if_dictionary();
    ASSERT_NE(args, nullptr);
    const std::string callback = args->at("callbackId").to_string();
    f.web->evaluate_script("app.updateCurrentEpisode('3', 'episodes')");
    foundation::Dictionary reply{{"callbackId", callback}, {"status", "ok"}};
    f.web->post_message_to_page("media", reply);
  });
  foundation::Dictionary call{{"action", "webFetchData"}, {"callbackId", "cb7"}};
  EXPECT_TRUE(f.web->post_message_from_page("media", call));
  EXPECT_FALSE(f.web->post_message_from_page("unknown", call));
  ASSERT_EQ(to_page.size(), 1u);
  EXPECT_EQ(to_page[0].body.if_dictionary()->at("callbackId").to_string(), "cb7");
  EXPECT_EQ(to_page[0].page_url, "http://a.test/page");
  EXPECT_EQ(f.web->evaluated_scripts().back(), "app.updateCurrentEpisode('3', 'episodes')");

  f.web->script_evaluator = [](const std::string& s) -> std::optional<std::string> {
    if (s == "document.body.innerText") return std::string("ok");
    return std::nullopt;
  };
  EXPECT_EQ(f.web->evaluate_script_sync("document.body.innerText"), "ok");
  EXPECT_EQ(f.web->evaluate_script_sync("document.title"), "Page");
  f.web->remove_script_message_handler("media");
  EXPECT_FALSE(f.web->post_message_from_page("media", call));
  EXPECT_EQ(dump_tree(*f.web), "WebView frame=(0,0,300x200) url=\"http://a.test/page\" title=\"Page\"\n");
}

TEST(WebView, InnerTextOfHostileHtml) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"<p>unterminated", "unterminated"},
      {"a <b", "a"},
      {"&bogus; &#0; &#x110000; &;", "&bogus; \xEF\xBF\xBD \xEF\xBF\xBD &;"},
      {"<script>never", ""},
      {"x&amp;&amp;y", "x&&y"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(html_inner_text(html), text) << html;
}

// A help page as a server writes it: the head (title, style, script) is not
// read, block elements start lines, paragraphs are set apart, <br> breaks,
// inline elements join their text, table cells share their row's line.
TEST(WebView, InnerTextReadsBlocksAsLinesAndSkipsTheHead) {
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>常见问题</title>\n"
      "<style>h1{color:red}</style><script>var a = '<p>x</p>';</script></head>\n"
      "<h1>常见问题</h1><!-- <p>hidden</p> -->\n"
      "<h2>视频无法播放怎么办？</h2>\n<p>请检查网络<b>连接</b>后重试；\n  仍然不行时，请反馈。</p>\n"
      "<ul><li>第一条</li><li>第<span>二</span>条</li></ul>"
      "<div>地址<br>电话<br><br>邮箱</div>"
      "<table><tr><td>清晰度</td><td>高清</td></tr><tr><td>大小</td><td>1&nbsp;GB</td></tr></table>"
      "<p>&copy; 2026</p>";
  EXPECT_EQ(html_inner_text(page),
            "常见问题\n视频无法播放怎么办？\n\n请检查网络连接后重试； 仍然不行时，请反馈。\n\n"
            "第一条\n第二条\n地址\n电话\n\n邮箱\n清晰度 高清\n大小 1 GB\n\n\u00A9 2026");

  const std::pair<std::string, std::string> cases[] = {
      {"<head><title>T</title>no closing head<body><p>text</p>", "text"},
      {"<head><title>T</title></head>after", "after"},
      {"<header>top</header><p>body</p>", "top\n\nbody"},
      {"<scripts>a</scripts>b", "ab"},
      {"<p>one</p>\n\n\n<p>two</p>", "one\n\ntwo"},
      {"<br><br>lead<br>", "lead"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(html_inner_text(html), text) << html;

  // Drawn, the page takes a line for each of its lines (not one run-on line).
  Fixture f;
  f.web->load_html_string("<p>Hello</p><p>World</p><p>Page</p>", "http://a.test/");
  const auto rows_with_ink = [](const Image& img) {
    int rows = 0;
    bool in = false;
    for (int y = 0; y < img.height(); ++y) {
      bool ink = false;
      for (int x = 0; x < img.width() && !ink; ++x) ink = img.pixel(x, y).r < 128;
      if (ink && !in) ++rows;
      in = ink;
    }
    return rows;
  };
  EXPECT_EQ(rows_with_ink(Renderer::render(*f.web, Color::white())), 3);
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

TEST(WebView, PageLinksAreButtonsThatFollowTheirAddress) {
  struct Case {
    std::string html, page;
    std::vector<std::string> expected;  // "id|text|url"
  } cases[] = {
      {R"(<a id="login" href="http://h.test/r?a=1&amp;b=2">Log <b>in</b></a>)",
       "http://x.test/p",
       {"login|Log in|http://h.test/r?a=1&b=2"}},
      {"<A HREF='/root?q'>Root</A> <a href=rel.html>Rel</a>",
       "http://x.test/dir/page?z",
       {"Root|Root|http://x.test/root?q", "Rel|Rel|http://x.test/dir/rel.html"}},
      {"<a name=anchor>no href</a><abbr href=x>not a link</abbr><a href=''>empty</a>",
       "http://x.test/",
       {}},
      {"<a href=\"http://h.test/unclosed\">tail", "", {"tail|tail|http://h.test/unclosed"}},
      {"<a href='mailto:help@x.test'>Mail</a><a href=tel:123>Call</a>",
       "http://x.test/dir/p",
       {"Mail|Mail|mailto:help@x.test", "Call|Call|tel:123"}},
      // An address further on in the query, and one with the host but no scheme.
      {"<a href='/click?to=http://shop.test/'>Buy</a><a href='go?u=https://s.test'>Go</a>",
       "http://ads.test/a/p",
       {"Buy|Buy|http://ads.test/click?to=http://shop.test/",
        "Go|Go|http://ads.test/a/go?u=https://s.test"}},
      {"<a href='//cdn.test/x'>Cdn</a>", "https://ads.test/p", {"Cdn|Cdn|https://cdn.test/x"}},
  };
  for (const auto& c : cases) {
    WebViewStrings got;
    for (const auto& l : WebView::page_links(c.html, c.page)) got.push_back(l.id + "|" + l.text + "|" + l.url);
    EXPECT_EQ(got, c.expected) << c.html;
  }

  Fixture f;
  f.web->load_url("http://a.test/start");
  f.loader->answer(0, WebResponse{{}, 200, "text/html", R"(<body>Sign in<a id="go" href="/next">Go</a></body>)", {}});
  std::shared_ptr<Button> link;
  for (const auto& v : f.web->subviews())
    if (v->identifier() == "link:go") link = std::dynamic_pointer_cast<Button>(v);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->current_title(), "Go");
  link->send_actions(ControlEvent::kTouchUpInside);
  ASSERT_EQ(f.loader->pending.size(), 2u);
  EXPECT_EQ(f.loader->pending[1].first.url, "http://a.test/next");
  EXPECT_EQ(f.rec->log.back(), "start");
  f.loader->answer(1, WebResponse{{}, 200, "text/html", "<body>no links</body>", {}});
  EXPECT_TRUE(f.web->subviews().empty()) << "the old page's links go with it";
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

bool dark(Rgba8 p) { return p.r < 128 && p.g < 128 && p.b < 128; }

// Whether any pixel of rows [top, bottom) is dark (text ink).
bool ink_between(const Image& img, int top, int bottom) {
  for (int y = std::max(0, top); y < std::min(bottom, img.height()); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (dark(img.pixel(x, y))) return true;
  return false;
}

TEST(WebView, PagePicturesAreFetchedAndDrawnInTheTextFlow) {
  Fixture f;
  f.web->set_frame(Rect{0, 0, 300, 400});
  f.web->load_url("http://a.test/dir/page");
  f.loader->answer(0, WebResponse{{}, 200, "text/html",
                                  "<html><head><title>Ad</title></head><body><p>Before</p>"
                                  "<img src=\"pic.png\" alt=x><p>After</p><img src='/missing.png'>"
                                  "<p>End</p></body></html>",
                                  {}});
  // The page is finished and shown at once; its pictures are asked for after.
  EXPECT_EQ(f.rec->log.back(), "finish http://a.test/dir/page");
  ASSERT_EQ(f.loader->pending.size(), 3u);
  EXPECT_EQ(f.loader->pending[1].first.url, "http://a.test/dir/pic.png");
  EXPECT_EQ(f.loader->pending[2].first.url, "http://a.test/missing.png");

  const auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& b : f.web->page_layout())
      out.push_back(b.kind == WebView::Block::Kind::kPicture ? "[picture]" : b.text);
    return out;
  };
  EXPECT_EQ(texts(), (WebViewStrings{"Before", "After", "End"})) << "pictures not yet here take no room";

  f.loader->answer(2, WebResponse{"HTTP 404", 404, {}, {}, {}});
  f.loader->answer(1, WebResponse{{}, 200, "image/png", Image::filled(40, 20, Color::rgba(1, 0, 0)).png_data(), {}});
  EXPECT_EQ(texts(), (WebViewStrings{"Before", "[picture]", "After", "End"})) << "the missing picture is skipped";
  const auto blocks = f.web->page_layout();
  const Rect pic = blocks[1].frame;
  // Filling the width inside the margins, keeping its 2:1 shape, below the text before it.
  EXPECT_EQ(pic, (Rect{8, blocks[0].frame.max_y() + 8, 284, 142}));
  EXPECT_EQ(blocks[2].frame.origin.y, pic.max_y() + 8);
  EXPECT_EQ(f.rec->log.back(), "finish http://a.test/dir/page") << "pictures tell the delegate nothing";

  const Image shot = Renderer::render(*f.web, Color::white());
  const Rgba8 centre = shot.pixel(150, int(pic.origin.y + 71));
  EXPECT_GT(centre.r, 200);
  EXPECT_LT(centre.g, 50);
  EXPECT_TRUE(ink_between(shot, 0, int(pic.origin.y))) << "Before";
  EXPECT_FALSE(ink_between(shot, int(pic.origin.y), int(pic.max_y())));
  EXPECT_TRUE(ink_between(shot, int(pic.max_y()), int(blocks[3].frame.origin.y))) << "After, under the picture";
  EXPECT_TRUE(ink_between(shot, int(blocks[3].frame.origin.y), int(blocks[3].frame.max_y()))) << "End";
}

TEST(WebView, PagePictureAnswersThatAreNotPicturesAreSkipped) {
  const std::string png = Image::filled(10, 10, Color::rgba(0, 0, 1)).png_data();
  struct Case {
    const char* what;
    WebResponse response;
  } cases[] = {
      {"failed", WebResponse{"timed out", 0, {}, {}, {}}},
      {"error status", WebResponse{{}, 500, "image/png", png, {}}},
      {"not a picture", WebResponse{{}, 200, "text/html", "<html>nope</html>", {}}},
      {"truncated", WebResponse{{}, 200, "image/png", png.substr(0, png.size() / 2), {}}},
      {"too large", WebResponse{{}, 200, "image/png", png + std::string(WebView::kMaxPictureBytes, '\0'), {}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.web->load_url("http://a.test/");
    f.loader->answer(0, WebResponse{{}, 200, "text/html", "<body>a<img src=p.png>b</body>", {}});
    ASSERT_EQ(f.loader->pending.size(), 2u) << c.what;
    f.loader->answer(1, c.response);
    ASSERT_EQ(f.web->pictures().size(), 1u);
    EXPECT_TRUE(f.web->pictures()[0].done) << c.what;
    EXPECT_TRUE(f.web->pictures()[0].image.empty()) << c.what;
    EXPECT_EQ(f.web->page_layout().size(), 2u) << c.what;
    (void)Renderer::render(*f.web, Color::white());
  }

  // A picture that comes after its page has gone is dropped; the new page's stay as they are.
  Fixture f;
  f.web->load_url("http://a.test/one");
  f.loader->answer(0, WebResponse{{}, 200, "text/html", "<img src=http://b.test/old.png>", {}});
  f.web->load_url("http://a.test/two");
  f.loader->answer(2, WebResponse{{}, 200, "text/html", "<img src=new.png>", {}});
  f.loader->answer(1, WebResponse{{}, 200, "image/png", png, {}});
  ASSERT_EQ(f.web->pictures().size(), 1u);
  EXPECT_EQ(f.web->pictures()[0].url, "http://a.test/new.png");
  EXPECT_FALSE(f.web->pictures()[0].done);

  // Only the first few pictures are fetched; only web addresses are.
  Fixture many;
  std::string page = "<img src=data:image/png;base64,AAAA>";
  for (int i = 0; i < 12; ++i) page += "<img src=p" + std::to_string(i) + ".png>";
  many.web->load_html_string(page, "http://a.test/");
  EXPECT_EQ(many.loader->pending.size(), WebView::kMaxPagePictures - 1);
  EXPECT_EQ(many.web->pictures().size(), 13u);
  EXPECT_TRUE(many.web->pictures()[0].done);
  EXPECT_TRUE(many.web->pictures()[12].done);
}

TEST(WebView, PicturesTakeTheirSizeAttributesAndHeadingsStandOut) {
  const std::string png = Image::filled(40, 20, Color::rgba(0, 1, 0)).png_data();
  struct Case {
    const char* tag;
    Size size;  // in a 300-point view: 284 points inside the margins
  } cases[] = {
      {"<img src=p.png>", {284, 142}},
      {"<img src=p.png width=100>", {100, 50}},
      {"<img src=p.png height='30px'>", {60, 30}},
      {"<img src=p.png width=\"50\" height=\"50\">", {50, 50}},
      {"<img src=p.png width=1000>", {284, 142}},
      {"<img src=p.png width=50% height=junk>", {284, 142}},
      {"<img src=p.png width=800 height=800 style=\"width: 100%; height: auto\">", {284, 142}},
      {"<img src=p.png width=10 style='max-width:100px;WIDTH :50%'>", {142, 71}},
      {"<img src=p.png width=100 style='width: 30px'>", {100, 50}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.web->load_html_string(c.tag, "http://a.test/");
    ASSERT_EQ(f.loader->pending.size(), 1u) << c.tag;
    f.loader->answer(0, WebResponse{{}, 200, "image/png", png, {}});
    const auto blocks = f.web->page_layout();
    ASSERT_EQ(blocks.size(), 1u) << c.tag;
    EXPECT_EQ(blocks[0].frame.size, c.size) << c.tag;
  }

  Fixture f;
  f.web->load_html_string("<h1>Title</h1><p>Body text</p><h3 class=x>Small <b>head</b></h3>"
                          "<script>var s = '<img src=x.png><h1>no</h1>';</script>tail",
                          "http://a.test/");
  EXPECT_TRUE(f.loader->pending.empty()) << "a script's text holds no pictures";
  const auto blocks = f.web->page_layout();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].text, "Title");
  EXPECT_EQ(blocks[0].heading, 1);
  EXPECT_EQ(blocks[1].text, "Body text");
  EXPECT_EQ(blocks[2].text, "Small head");
  EXPECT_EQ(blocks[2].heading, 3);
  EXPECT_EQ(blocks[3].text, "tail");
  EXPECT_GT(blocks[0].frame.size.height, blocks[1].frame.size.height);
  EXPECT_EQ(f.web->evaluate_script_sync("document.body.innerText"), "Title\n\nBody text\n\nSmall head\ntail");
}

}  // namespace
}  // namespace platform::ui

namespace platform::ui {
namespace {

TEST(WebView, APageTallerThanTheViewScrolls) {
  Fixture f;  // 300 x 200
  f.web->load_url("http://a.test/");
  f.loader->answer(0, WebResponse{{}, 200, "text/html",
                                  "<h1>Offer</h1><img src=big.png><p>Details</p><a id=buy href=/buy>Buy</a>", {}});
  EXPECT_LT(f.web->content_size().height, 200) << "nothing to scroll before the picture";
  EXPECT_LE(f.web->max_content_offset().y, 0);
  f.loader->answer(1, WebResponse{{}, 200, "image/png", Image::filled(40, 40, Color::rgba(0, 0, 1)).png_data(), {}});
  const auto blocks = f.web->page_layout();
  ASSERT_EQ(blocks.size(), 3u);
  const Rect pic = blocks[1].frame;
  EXPECT_EQ(pic.size, (Size{284, 284}));
  std::shared_ptr<View> buy;
  for (const auto& v : f.web->subviews())
    if (v->identifier() == "link:buy") buy = v;
  ASSERT_TRUE(buy);
  EXPECT_EQ(buy->frame().origin.y, blocks[2].frame.max_y() + 8) << "links follow the whole page";
  EXPECT_EQ(f.web->content_size().height, buy->frame().max_y() + 4 + 8);

  // A finger drag moves the page up; what was below the view comes into it.
  ASSERT_TRUE(f.web->begin_dragging());
  f.web->drag_by(0, -150);
  f.web->end_dragging();
  EXPECT_EQ(f.web->content_offset().y, 150);
  const Image shot = Renderer::render(*f.web, Color::white());
  const Rgba8 p = shot.pixel(150, int(pic.max_y()) - 150 - 10);
  EXPECT_GT(p.b, 200);
  EXPECT_LT(p.r, 50);
  EXPECT_TRUE(ink_between(shot, int(blocks[2].frame.origin.y) - 150, int(blocks[2].frame.max_y()) - 150)) << "Details";

  // A wider view lays the page out again: the picture grows, the link moves under it.
  f.web->set_frame(Rect{0, 0, 600, 200});
  f.web->layout_if_needed();
  EXPECT_EQ(f.web->page_layout()[1].frame.size, (Size{584, 584}));
  ASSERT_EQ(f.web->subviews().size(), 1u);
  EXPECT_EQ(f.web->subviews()[0]->frame().origin.y, f.web->page_layout()[2].frame.max_y() + 8);
  EXPECT_EQ(f.web->subviews()[0]->frame().size.width, 584);

  // A new page starts at its top.
  f.web->load_html_string("<p>short</p>", "http://a.test/2");
  EXPECT_EQ(f.web->content_offset().y, 0);
  EXPECT_LT(f.web->content_size().height, 200);
}

}  // namespace
}  // namespace platform::ui
