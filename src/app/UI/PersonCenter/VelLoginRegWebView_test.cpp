// The account web pages: the shared panel's slide up and down, its
// non-HTML page shown as text (and a late text dropped), and the web
// login's scroll of the microblogging platform's login page.

#include "app/UI/PersonCenter/EmbeddedWebViewController.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VelLoginRegWebView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Animator.h"

#include <map>
#include <string>

namespace pui = platform::ui;

namespace {

// Parks each request until the test answers it, so a test can look at the state while a page is
// still loading. Requests are keyed by address: a second load of the same address replaces the
// first completion.
class FakeLoader : public pui::WebLoader {
public:
  void load(const pui::URLRequest& request, Completion done) override { pending[request.url] = std::move(done); }
  void answer(const std::string& url, const std::string& mime, const std::string& body) {
    // The completion is taken out and its entry erased before it runs, so a completion that loads
    // the same address again does not lose its new entry. An address that is not pending makes
    // at() throw, which fails the test.
    auto done = std::move(pending.at(url));
    pending.erase(url);
    // The error text stays empty, which openLinkUrl's completion takes as success.
    pui::WebResponse r;
    r.mime_type = mime;
    r.body = body;
    done(r);
  }
  std::map<std::string, Completion> pending;
};

// Puts a network that is always up and the fake loader into the shared hooks, and gives each test
// a 1024 by 768 host.
class AccountPagesTest : public WidgetsTest {
protected:
  AccountPagesTest() {
    VMUserCenterHooks::shared().isNetAvailable = [] { return true; };
    VMUserCenterHooks::shared().webLoader = m_loader;
    m_host = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
    rootView().add_subview(m_host);
  }
  // The panel is one object for the whole process, so an open one would leak into the next test.
  // It is closed and given 1 second, longer than its 0.32 second slide, before the saved hooks go
  // back. When a test has already closed it, the close does nothing.
  ~AccountPagesTest() override {
    auto panel = VelLoginRegWebView::sharedInstance();
    panel->shutDownButtonPressed();
    advance(1);
    pump();
    VMUserCenterHooks::shared() = m_saved;
  }
  void settle(double seconds) {
    advance(seconds);
    pump();
  }

  // Member initialisers run before the constructor's body, so this copy holds the hooks as they
  // were before the fixture changed them.
  VMUserCenterHooks m_saved = VMUserCenterHooks::shared();
  std::shared_ptr<FakeLoader> m_loader = std::make_shared<FakeLoader>();
  std::shared_ptr<pui::View> m_host;
};

TEST_F(AccountPagesTest, PanelSlidesUpAndDownIn032Seconds) {
  auto panel = VelLoginRegWebView::sharedInstance();
  panel->setEmbeddedPageUrl("http://acc.test/account/password");
  panel->showEmbeddedPage(m_host, true);
  auto view = panel->panel();
  ASSERT_TRUE(view);
  // The frame is already the final one although nothing has moved yet; the checks on
  // presentation() follow the drawn position.
  EXPECT_EQ(view->frame(), (pui::Rect{0, 0, 1024, 768}));
  // The drawn centre: 748 + 748 / 2 below the host's top at first.
  EXPECT_EQ(view->presentation().center.y, 1122) << "starts below the host";
  // Halfway through the 0.32 seconds the centre must lie strictly between its end points, 1122 and
  // 768 / 2 = 384. The test fixes no exact value, so it does not depend on the easing curve.
  settle(0.16);
  const double half = view->presentation().center.y;
  EXPECT_GT(half, 384);
  EXPECT_LT(half, 1122);
  // 0.16 + 0.17 = 0.33 seconds, just past the end of the slide.
  settle(0.17);
  EXPECT_EQ(view->presentation().center.y, 384);
  // The request goes out when the panel is shown and does not wait for the slide.
  EXPECT_EQ(m_loader->pending.count("http://acc.test/account/password"), 1u);

  panel->shutDownButtonPressed();
  EXPECT_TRUE(panel->isHidden());
  // isHidden() turns true at once, but the views stay attached until the slide's completion
  // removes them.
  EXPECT_TRUE(view->superview()) << "still sliding down";
  settle(0.33);
  EXPECT_EQ(view->frame().origin.y, 748);
  EXPECT_FALSE(view->superview());
  EXPECT_TRUE(m_host->subviews().empty()) << "the cover goes with it";
}

// The panel's bar is the picture bar with the close pictures, the separator
// and the title; the web view runs 722 high from 66; a grey spinner turns at
// the screen's centre while a page loads.
TEST_F(AccountPagesTest, ThePanelsBarPicturesAndItsSpinnerWhileAPageLoads) {
  auto panel = VelLoginRegWebView::sharedInstance();
  panel->setTitle("找回密码");
  panel->setEmbeddedPageUrl("http://acc.test/account/password");
  panel->showEmbeddedPage(m_host, true);
  auto view = panel->panel();
  ASSERT_TRUE(view);
  auto close = std::dynamic_pointer_cast<pui::Button>(view->view_with_identifier("shutDownButton"));
  ASSERT_TRUE(close);
  EXPECT_EQ(close->frame(), (pui::Rect{0, 0, 62, 45}));
  EXPECT_EQ(close->image(pui::ControlState::kNormal), VmpImageNamed("shutdownbtn.png"));
  EXPECT_EQ(close->image(pui::ControlState::kHighlighted), VmpImageNamed("shutdownbtn-press.png"));
  auto line = std::dynamic_pointer_cast<pui::ImageView>(view->view_with_identifier("standLineButton"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->frame(), (pui::Rect{62, 0, 2, 45}));
  EXPECT_EQ(line->image(), VmpImageNamed("standlinebutton"));
  EXPECT_TRUE(view->view_with_identifier("navigationBar"));
  EXPECT_EQ(panel->webView()->frame(), (pui::Rect{0, 66, 1024, 722}));
  auto spinner = panel->activityIndicatorView();
  ASSERT_TRUE(spinner);
  // The 32 point square is centred on (512, 384): 512 - 16 = 496 and 384 - 16 = 368.
  EXPECT_EQ(spinner->frame(), (pui::Rect{496, 368, 32, 32}));
  // The last subview is drawn on top, so the spinner is not covered by the web view.
  EXPECT_EQ(view->subviews().back(), spinner);
  EXPECT_FALSE(spinner->hidden()) << "loading";
  m_loader->answer("http://acc.test/account/password", "text/html", "<html><body>ok</body></html>");
  pump();
  EXPECT_TRUE(spinner->hidden());
}

TEST_F(AccountPagesTest, ANonHtmlPageIsShownAsTextAndALateTextIsDropped) {
  auto panel = VelLoginRegWebView::sharedInstance();
  panel->setEmbeddedPageUrl("acc.test/terms.txt");
  panel->showEmbeddedPage(m_host, false);
  ASSERT_TRUE(panel->textView());
  EXPECT_EQ(m_loader->pending.size(), 1u);
  m_loader->answer("http://acc.test/terms.txt", "text/plain", "服务条款\n第一条");
  EXPECT_EQ(panel->textView()->text(), "服务条款\n第一条");
  EXPECT_TRUE(panel->webView()->url().empty()) << "the web view loads nothing";
  settle(0.4);

  // Closed before its text came: the text is dropped.
  panel->shutDownButtonPressed();
  settle(0.4);
  // The address set at the top is still stored, so this showing asks for the same text again.
  panel->showEmbeddedPage(m_host, false);
  // The first request's entry was erased when it was answered, so the only one left belongs to
  // this showing. The completion is copied so that it can be called after the panel has closed.
  auto first = m_loader->pending.begin()->second;
  panel->shutDownButtonPressed();
  settle(0.4);
  pui::WebResponse late;
  late.body = "late";
  // Closing has raised the load number and dropped the label, so this call must change nothing.
  first(late);
  EXPECT_FALSE(panel->textView());
}

// A loaded page whose address holds the service's login address (also after
// another site's) is the platform login's answer: without "ok" in its text
// the toast says so and the login starts over.
TEST_F(AccountPagesTest, ALoginAnswerWithoutOkStartsTheLoginOver) {
  std::vector<std::int32_t> prompts;
  VMUserCenterHooks::shared().showPrompt = [&](std::int32_t type, const std::string&) {
    prompts.push_back(type);
  };
  auto page = std::make_shared<EmbeddedWebViewController>();
  page->setUrlAddress("http://elsewhere.test/login");
  rootView().add_subview(page->view());
  auto web = page->myWebView();
  const std::string login = EmbeddedWebViewController::accountBase() + "/v5/user/login";
  struct Case {
    std::string url;
    std::string text;
    bool startsOver;
  };
  // The relay case carries the login address inside its query and still counts as an answer. The
  // last case has a similar path on another host and does not, even though its text lacks "ok".
  for (const Case& c :
       {Case{login + "?code=1", "failed", true}, Case{login + "?code=1", "ok", false},
        Case{"http://relay.test/r?to=" + login, "failed", true},
        Case{"http://elsewhere.test/user/login", "failed", false}}) {
    SCOPED_TRACE(c.url);
    prompts.clear();
    // Drops the page's own first load and whatever the case before left, so the count below sees
    // only a login started by this case.
    m_loader->pending.clear();
    web->load_url(c.url);
    m_loader->answer(c.url, "text/html", "<html><body>" + c.text + "</body></html>");
    pump();
    EXPECT_EQ(prompts, c.startsOver ? std::vector<std::int32_t>{3} : std::vector<std::int32_t>{});
    // Starting over shows as a new request for the address given to setUrlAddress.
    EXPECT_EQ(m_loader->pending.count("http://elsewhere.test/login"), c.startsOver ? 1u : 0u);
  }
}

TEST_F(AccountPagesTest, TheMicroblogLoginPageIsScrolledAndOtherPagesAreNot) {
  auto page = std::make_shared<EmbeddedWebViewController>();
  page->setUrlAddress("http://elsewhere.test/login");
  rootView().add_subview(page->view());
  auto web = page->myWebView();
  const std::string microblog = "http://" + EmbeddedWebViewController::scrolledLoginHost() + "/oauth2/authorize?x=1";
  struct Case {
    std::string url;
    bool scrolled;
  };
  for (const Case& c : {Case{microblog, true}, Case{"http://elsewhere.test/login", false}}) {
    SCOPED_TRACE(c.url);
    // The list of scripts keeps growing over both cases. Without this count, the scroll run by the
    // first case could be taken for one run by the second.
    const std::size_t before = web->evaluated_scripts().size();
    web->load_url(c.url);
    // answer() throws for an address that is not waiting, hence the check first.
    if (m_loader->pending.count(c.url)) m_loader->answer(c.url, "text/html", "<html><body>login</body></html>");
    pump();
    const auto& scripts = web->evaluated_scripts();
    const bool ran = scripts.size() > before && scripts.back() == "window.scrollBy(165,0.0);";
    EXPECT_EQ(ran, c.scrolled);
  }
}

} // namespace
