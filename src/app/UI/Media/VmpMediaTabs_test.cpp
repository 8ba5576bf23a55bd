// The media page's related, comments, score and download parts on the
// manual clock with the request utility's web API answered by hand.
#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/VmpCommentMedia.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/UI/Media/VMCellLoading.h"
#include "app/UI/Media/VMCommentCells.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Media/VMRelateCells.h"
#include "app/UI/Media/VMViewControllerComment.h"
#include "app/UI/Media/VMViewControllerDownload.h"
#include "app/UI/Media/VMViewControllerPhoto.h"
#include "app/UI/Media/VMViewControllerRelate.h"
#include "app/UI/Media/VMViewControllerScore.h"
#include "app/UI/Media/VmpDownloadUlitilies.h"
#include "app/UI/Media/VmpMediaPageTestSupport.h"
#include "app/UI/Media/VmpMediaTabHooks.h"
#include "app/UI/Media/VmpWebMediaPagePlugin.h"
#include "app/UI/Media/VmpWebPluginBridge.h"
#include "app/UI/Player/VmpUIDownloadInPlayer.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/testing/VmpUtilityTestAccess.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebView.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

// Builds one reply page numbered from `from`: (20, 20, "45") holds "comment 20" to "comment 39"
// out of 45. The total is text, which lets a test send one that is no number, and a count of 0
// still gives a present, empty list.
std::shared_ptr<VmpEntityComments> commentsPage(int from, int count, const std::string& total) {
  auto page = std::make_shared<VmpEntityComments>();
  page->total = total;
  page->comments.emplace();
  for (int i = from; i < from + count; ++i) {
    auto c = std::make_shared<VmpCommentEntity>();
    c->uname = "u" + std::to_string(i);
    c->content = "comment " + std::to_string(i);
    c->time = "2026-03-01";
    page->comments->push_back(c);
  }
  return page;
}

// Adds the shell hooks the tabs call, recording prompts and login requests, and a window rooted in
// a navigation controller around m_page. The hooks are process-wide, so the page's set is copied
// before the constructor changes it and put back by the destructor.
class TabsTest : public MediaPageTest {
protected:
  TabsTest() : m_savedHooks(VMMediaPageHooks::shared()) {
    auto& h = VMMediaPageHooks::shared();
    h.showPrompt = [this](std::int32_t type, const std::shared_ptr<pui::View>&) {
      m_prompts.push_back(type);
    };
    h.hidePrompt = [this](std::int32_t type) { m_hidden.push_back(type); };
    h.isNetAvailable = [this] { return m_net; };
    m_navigation = pui::NavigationController::make(m_page);
    m_window->set_root_view_controller(m_navigation);
    h.navigation = [this] { return m_navigation; };
    // Records the request and returns no page, so a test sees that a login was asked for without
    // any login screen being opened.
    VmpMediaTabHooks::shared().makeLoginPage = [this](bool forComment) {
      m_logins.push_back(forComment);
      return std::shared_ptr<pui::ViewController>();
    };
    VmpUtilityTestAccess::forgetLogin();
  }
  ~TabsTest() override {
    // This body runs before the destructor of MediaPageTest. The hooks that capture this fixture
    // are therefore gone before its members are destroyed and before the model is reset there.
    VMMediaPageHooks::shared() = m_savedHooks;
    VmpMediaTabHooks::reset();
    VmpDownloadUlitilies::sharedInstance().setAddTasks({});
    VmpDownloadUlitilies::sharedInstance().clear();
    VmpUtilityTestAccess::forgetLogin();
  }

  void logIn(const std::string& nickname = "Nick") {
    auto login = std::make_shared<LoginInfoEntity>();
    login->isloginState = true;
    login->userid = "u42";
    login->sso_token = "tok";
    login->nickname = nickname;
    VMLoginUtility::saveLoginInfomationWithEntity(login);
  }

  // Drives the appearance by hand, since the tab is added as a child of m_page directly. The first
  // comments request is out when this returns; the word decides its key, 142 for "mplay" and 143
  // for "vplay".
  std::shared_ptr<VMViewControllerComment> commentTab(const std::string& word = "mplay") {
    auto tab = std::make_shared<VMViewControllerComment>("m1", word);
    m_page->add_child(tab);
    m_page->view()->add_subview(tab->view());
    tab->begin_appearance_transition(true, false);
    tab->end_appearance_transition();
    pump();
    return tab;
  }

  std::shared_ptr<pui::AlertController> shownAlert() {
    for (auto vc = m_window->root_view_controller(); vc; vc = vc->presented_view_controller())
      if (auto a = std::dynamic_pointer_cast<pui::AlertController>(vc)) return a;
    return nullptr;
  }

  // Lists every request of the key since the test began, oldest first, so back() is the latest and
  // the size tells whether an action sent anything. Cancelled ones stay in the list with a null
  // block.
  std::vector<Sent> sentOf(std::uint64_t key) {
    std::vector<Sent> out;
    for (auto& s : sent())
      if (s.key == key) out.push_back(s);
    return out;
  }

  // Replies to exactly the request given, where answer() takes the latest of its key. That allows
  // a late reply to an older request, or a second reply to the same one. The request must not have
  // been cancelled before it was copied, as its block would be null.
  void deliver(const Sent& s, VMDisToUIDelegateEntity r) {
    r.dataType = s.key;
    s.done(r);
    VmpMediaPageNetworkUtility::sharedInstance().requestEntities();
    pump();
  }

  VMMediaPageHooks m_savedHooks;
  std::shared_ptr<pui::ViewController> m_page = std::make_shared<pui::ViewController>();
  std::shared_ptr<pui::NavigationController> m_navigation;
  std::vector<std::int32_t> m_prompts, m_hidden;
  std::vector<bool> m_logins;
  bool m_net = true;
};

TEST_F(TabsTest, CommentsLoadPageByPageUpToTheTotal) {
  auto tab = commentTab();
  auto& table = *tab->tableView();
  // 45 comments: 20, 20 and 5, then pull-up asks for nothing more.
  for (int page = 1; page <= 3; ++page) {
    // One request per page is expected, so the number of requests recorded so far equals the page
    // number.
    auto s = sentOf(142);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(page));
    EXPECT_EQ((*s.back().get)["pg"].to_string(), std::to_string(page));
    EXPECT_EQ((*s.back().get)["sz"].to_string(), "20");
    EXPECT_EQ((*s.back().get)["id"].to_string(), "m1");
    // While a page is in flight a pull-up sends nothing more.
    tab->reloadTableViewDataSourcePullup(table);
    EXPECT_EQ(sentOf(142).size(), static_cast<std::size_t>(page));
    // The pages start at comments 0, 20 and 40, and the last brings five. The table then holds 20,
    // 40 and 45 rows, and more is offered until the rows reach the total.
    deliver(s.back(), ok(commentsPage((page - 1) * 20, page < 3 ? 20 : 5, "45")));
    EXPECT_EQ(table.number_of_rows(0), page < 3 ? page * 20 : 45);
    EXPECT_EQ(tab->shouldReloadMore(table), page < 3);
    if (page < 3) tab->reloadTableViewDataSourcePullup(table);
  }
  // The outermost texts show that later pages were appended behind the first one and did not
  // replace it.
  EXPECT_EQ(tab->tableDataSource()->dataSource->front()->content, "comment 0");
  EXPECT_EQ(tab->tableDataSource()->dataSource->back()->content, "comment 44");
  // A pull-up triggered while the last page was in flight asks for nothing once it has arrived.
  tab->reloadTableViewDataSourcePullup(table);
  EXPECT_EQ(sentOf(142).size(), 3u);
  renderPng(*tab->view(), "comments");
}

TEST_F(TabsTest, CommentRepliesApplyByTheirOwnPage) {
  auto tab = commentTab();
  auto& table = *tab->tableView();
  // A retry while the first page is in flight sends nothing more.
  tab->retryButtonDown();
  ASSERT_EQ(sentOf(142).size(), 1u);
  deliver(sentOf(142)[0], ok(commentsPage(0, 20, "45")));
  // The cache's second delivery of page 1 changes nothing.
  deliver(sentOf(142)[0], ok(commentsPage(100, 20, "45")));
  // The second delivery carried "comment 100" onwards, so "comment 0" in front means the rows of
  // the first delivery were kept.
  EXPECT_EQ(tab->tableDataSource()->dataSource->front()->content, "comment 0");
  // Page 2 in flight, then a retry from page 1: page 2's late reply is dropped.
  tab->reloadTableViewDataSourcePullup(table);
  tab->retryButtonDown();
  auto s = sentOf(142);
  // s[0] is the answered first page, s[1] page 2 and s[2] the retry. The replies are delivered in
  // that order, so page 2 arrives while the newer request is still waiting and must not add its 20
  // rows.
  ASSERT_EQ(s.size(), 3u);
  deliver(s[1], ok(commentsPage(20, 20, "45")));
  EXPECT_EQ(table.number_of_rows(0), 20);
  deliver(s[2], ok(commentsPage(0, 20, "45")));
  EXPECT_EQ(table.number_of_rows(0), 20);
  // page() is the page to ask for next: with page 1 in, it is 2, even though page 2 had already
  // been requested once before the retry.
  EXPECT_EQ(tab->page(), 2);
  // A total that is not a number stops paging.
  tab->reloadTableViewDataSourcePullup(table);
  // The reply succeeds and carries 20 comments; its total alone cannot be read, and that is enough
  // to end paging.
  deliver(sentOf(142).back(), ok(commentsPage(20, 20, "lots")));
  EXPECT_FALSE(tab->shouldReloadMore(table));
}

// The same kind of failure has two outcomes. With an empty table it brings up the cover with its
// retry; with rows on screen the 20 rows stay, no page is skipped, and without a network prompt 2
// is shown.
TEST_F(TabsTest, CommentFailuresCoverOrToast) {
  auto tab = commentTab("vplay");
  auto& table = *tab->tableView();
  ASSERT_EQ(sentOf(143).size(), 1u) << "a short video's comments";
  deliver(sentOf(143)[0], failed());
  EXPECT_TRUE(tab->coverViewIsShow(table));
  tab->retryButtonDown();
  deliver(sentOf(143).back(), ok(commentsPage(0, 20, "30")));
  EXPECT_FALSE(tab->coverViewIsShow(table));
  // Drops the prompts recorded during the earlier loads, because the comparison below is with the
  // whole list.
  m_prompts.clear();
  m_net = false;
  tab->reloadTableViewDataSourcePullup(table);
  deliver(sentOf(143).back(), failed());
  EXPECT_EQ(m_prompts, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(table.number_of_rows(0), 20);
  // m_net is still false here, yet the pull-up sends its request all the same.
  tab->reloadTableViewDataSourcePullup(table);
  EXPECT_EQ((*sentOf(143).back().get)["pg"].to_string(), "2") << "the failed page is asked again";
}

TEST_F(TabsTest, PublishedCommentGoesToTheTopWithoutCountingForPaging) {
  auto tab = commentTab();
  deliver(sentOf(142)[0], ok(commentsPage(0, 0, "0")));
  EXPECT_TRUE(tab->coverViewIsShow(*tab->tableView()));
  logIn("Nick");
  // Stands in for the score panel, which announces a published comment with this notification and
  // its text under "comment". The author's name is not part of it; the tab takes it from the saved
  // login.
  pf::Dictionary object;
  object["comment"] = "abc";
  VmpAppStores::center().post(VMViewControllerComment::kScoreSucceeded, pf::Value(object));
  pump();
  EXPECT_FALSE(tab->coverViewIsShow(*tab->tableView()));
  ASSERT_EQ(tab->tableView()->number_of_rows(0), 1);
  const auto& first = tab->tableDataSource()->dataSource->front();
  EXPECT_EQ(first->content, "abc");
  EXPECT_EQ(first->uname, "Nick");
  // The server's total is 0 while one row is shown, so the local row must not make the tab ask for
  // a next page.
  EXPECT_FALSE(tab->shouldReloadMore(*tab->tableView()));
}

// 21 comments, the first 20 shown, one published by the user: the 21st is
// still asked for (the published one is not the server's).
TEST_F(TabsTest, APublishedCommentDoesNotHideTheLastServerComment) {
  auto tab = commentTab();
  auto& table = *tab->tableView();
  deliver(sentOf(142)[0], ok(commentsPage(0, 20, "21")));
  logIn("Nick");
  pf::Dictionary object;
  object["comment"] = "abc";
  VmpAppStores::center().post(VMViewControllerComment::kScoreSucceeded, pf::Value(object));
  pump();
  // Twenty server rows and the published one make 21, which equals the total. Comparing the row
  // count with the total would end paging here, one server comment too early.
  ASSERT_EQ(table.number_of_rows(0), 21);
  EXPECT_TRUE(tab->shouldReloadMore(table));
  tab->reloadTableViewDataSourcePullup(table);
  ASSERT_EQ(sentOf(142).size(), 2u);
  deliver(sentOf(142).back(), ok(commentsPage(20, 1, "21")));
  // The 21st server comment has index 20 and lands at the very end, behind the published one at
  // the top.
  EXPECT_EQ(tab->tableDataSource()->dataSource->back()->content, "comment 20");
  EXPECT_FALSE(tab->shouldReloadMore(table));
}

TEST_F(TabsTest, WriteButtonLogsInFirstThenOpensThePanelOnce) {
  auto tab = commentTab();
  // Nobody is logged in, as the fixture's constructor forgets the login. The press therefore asks
  // for the login page in comment mode and opens no panel.
  tab->BtnClick();
  EXPECT_EQ(m_logins, (std::vector<bool>{true}));
  EXPECT_FALSE(tab->score());
  logIn();
  for (int i = 0; i < 2; ++i)
    VmpAppStores::center().post(VMViewControllerComment::kLoginSucceeded);
  // The two steps bracket the delay between the login success and the panel: nothing at 1.4 s,
  // open by 1.6 s.
  advance(1.4);
  pump();
  EXPECT_FALSE(tab->score());
  advance(0.2);
  pump();
  auto first = tab->score();
  ASSERT_TRUE(first);
  // Gives a second opening, had the second notification scheduled one, time to run. The panel
  // being the same object shows that it did not replace the first.
  advance(2);
  pump();
  EXPECT_EQ(tab->score(), first) << "two login successes open the panel once";
  EXPECT_TRUE(first->view()->is_descendant_of(*m_page->view()));
}

TEST_F(TabsTest, CommentRowHeights) {
  VmpCommentEntity empty;
  EXPECT_EQ(VMCellComment::getSize(empty), 52);
  // The two inputs lie on either side of a lower limit: 20 + 45 is 65, while 3 + 45 would be 48
  // and 50 is expected instead.
  EXPECT_EQ(VMCellComment::imgLineY(20), 65);
  EXPECT_EQ(VMCellComment::imgLineY(3), 50);
  VmpCommentEntity longer;
  longer.content = std::string(400, 'x');
  EXPECT_GT(VMCellComment::getSize(longer), 100);
  auto nameless = std::make_shared<VmpCommentEntity>();
  auto cell = std::make_shared<VMCellComment>();
  cell->build();
  cell->setCommentItem(nameless);
  // The cell writes a single space into the entity itself when no name is set, so the caller's
  // object changes and not merely the label.
  EXPECT_EQ(nameless->uname, " ");
  EXPECT_EQ(cell->frame().size.width, 313);
}

// --- score panel and submitter

class ScoreTest : public TabsTest {
protected:
  // The 0.3 s on the manual clock let the panel reach its shown position before a test looks at
  // it. The type picks the request used for publishing: key 147 for type 0 and 148 for type 1.
  std::shared_ptr<VMViewControllerScore> open(int type = 0) {
    auto panel = std::make_shared<VMViewControllerScore>("m1", type);
    panel->showUserCenterView();
    advance(0.3);
    pump();
    return panel;
  }
  // Enters the text as typing would, after what is already there, so a second call adds to the
  // first. The panel hears of it by itself, whereas set_text has to be followed by
  // textViewDidChange().
  void typeText(VMViewControllerScore& panel, const std::string& text) {
    auto& field = *panel.uiCreater()->commentTextView;
    field.become_first_responder();
    field.insert_text(text);
  }
};

TEST_F(ScoreTest, CounterAndPublishButtonFollowTheText) {
  auto panel = open();
  auto ui = panel->uiCreater();
  EXPECT_EQ(panel->view()->frame().origin.y, VMViewControllerScore::kShownY);
  // The comment box is a text view of several lines, over its placeholder.
  EXPECT_TRUE(ui->commentTextView->multiline());
  EXPECT_EQ(ui->commentTextView->frame(), ui->commentPlaceHolderView->frame());
  EXPECT_FALSE(ui->naviRightButton->enabled());
  // The last character is three bytes of UTF-8 but one UTF-16 unit, so 139 + 1 uses up the 140
  // allowed and leaves 0. Counting bytes would already give -2 here.
  typeText(*panel, std::string(139, 'a') + "\xE5\xA5\xBD"); // 140 code units
  EXPECT_EQ(ui->commentTextLeftWordsLabel->text(), "0");
  EXPECT_TRUE(ui->naviRightButton->enabled());
  EXPECT_TRUE(ui->commentPlaceHolderView->hidden());
  // Four bytes of UTF-8 and two UTF-16 units: 140 - 142 gives -2. The counter goes below zero and
  // the text is kept, so it is the button press that has to refuse.
  typeText(*panel, "\xF0\x9F\x98\x80"); // a surrogate pair
  EXPECT_EQ(ui->commentTextLeftWordsLabel->text(), "-2");
  // Over the limit, the press shows prompt 21 and sends no request.
  ui->rightBarButtonPressed();
  EXPECT_EQ(m_prompts, (std::vector<std::int32_t>{21}));
  EXPECT_TRUE(sentOf(147).empty());
  ui->commentTextView->set_text("");
  ui->textViewDidChange();
  EXPECT_FALSE(ui->commentPlaceHolderView->hidden());
  EXPECT_FALSE(ui->naviRightButton->enabled());
  // The button is its picture alone, stretched between 4-point caps: no
  // colour of its own shows at the picture's rounded corners.
  EXPECT_EQ(ui->naviRightButton->background_color().a, 0);
  const auto shown = ui->naviRightButton->background_image(pui::ControlState::kNormal);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->cap_insets(), (pui::EdgeInsets{4, 4, 4, 4}));
  // The return key ends editing and leaves the text as it is.
  typeText(*panel, "x");
  ui->commentTextView->press_return();
  EXPECT_FALSE(ui->commentTextView->is_first_responder());
  EXPECT_EQ(ui->commentText(), "x");
}

TEST_F(ScoreTest, PublishingSendsTheFieldsAndAnnouncesTheComment) {
  // The login comes first because the uid and token expected in the request are those of the saved
  // login.
  logIn();
  for (int type : {0, 1}) {
    auto panel = open(type);
    typeText(*panel, "abc");
    std::vector<std::string> comments;
    // comments is declared before the observation, so the vector its callback writes to outlives
    // it. Both are made anew in each turn, which keeps the first panel's comment out of the second
    // comparison.
    auto watch = VmpAppStores::center().observe(
        VMViewControllerComment::kScoreSucceeded, [&](const pf::Notification& n) {
          comments.push_back((*n.object.if_dictionary()).at("comment").to_string());
        });
    panel->uiCreater()->rightBarButtonPressed();
    const std::uint64_t key = type == 0 ? 147 : 148;
    auto s = sentOf(key);
    ASSERT_EQ(s.size(), 1u);
    // Compares the complete dictionary, so an additional field fails the test just as a missing
    // one does.
    EXPECT_EQ(*s[0].post, (pf::Dictionary{{"uid", pf::Value("u42")},
                                          {"token", pf::Value("tok")},
                                          {"content", pf::Value("abc")},
                                          {"fudid", pf::Value(VMUtility_UDID::udid())},
                                          {"id", pf::Value("m1")}}));
    deliver(s[0], ok(std::make_shared<VmpCommentMedia>()));
    EXPECT_EQ(comments, (std::vector<std::string>{"abc"}));
    // Searched for anywhere in the list, because m_prompts keeps growing over both turns and may
    // hold other prompts.
    EXPECT_NE(std::find(m_prompts.begin(), m_prompts.end(), 23), m_prompts.end());
    // The panel is still attached at 1.9 s and gone at 2.4 s, which leaves 0.4 s past the
    // two-second wait for it to leave its superview.
    advance(1.9);
    pump();
    EXPECT_TRUE(panel->view()->superview());
    advance(0.5);
    pump();
    EXPECT_FALSE(panel->view()->superview()) << "closed 2 s after the success";
  }
}

TEST_F(ScoreTest, ExpiredLoginAsksToLogInAgain) {
  logIn();
  // The tab has to exist here: it is the one that opens the login page once the expired login is
  // given up, while the panel only shows the alert.
  auto tab = commentTab();
  auto panel = open();
  typeText(*panel, "abc");
  panel->uiCreater()->rightBarButtonPressed();
  auto r = failed();
  // The code 401 is the sole difference from the plain failure further down, which brings no new
  // login but prompt 3.
  r.errorCode = 401;
  deliver(sentOf(147).back(), r);
  auto alert = panel->submitter()->alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "登录已过期，无法发布评论，请重新登录");
  ASSERT_TRUE(alert->tap_action("重新登录"));
  pump();
  // Logged out means either that no login is stored or that the stored one has its state switched
  // off; both are accepted.
  EXPECT_FALSE(VMLoginUtility::getLoginInfo() && VMLoginUtility::getLoginInfo()->isloginState);
  EXPECT_EQ(m_logins, (std::vector<bool>{true})) << "the comments tab opens the login page";
  advance(0.3 + 0.3);
  pump();
  EXPECT_FALSE(panel->view()->superview());
  // Any other failure keeps the panel open with its text.
  logIn();
  auto again = open();
  typeText(*again, "abc");
  again->uiCreater()->rightBarButtonPressed();
  // Two requests of key 147 are recorded by now, and back() is the one from the second panel.
  deliver(sentOf(147).back(), failed());
  EXPECT_EQ(m_prompts.back(), 3);
  EXPECT_TRUE(again->view()->superview());
  EXPECT_EQ(again->uiCreater()->commentText(), "abc");
}

// A published comment reaches the in-app web page as text: its quote, line
// break and closing script tag come back unchanged from the script's object
// and nothing else runs.
TEST_F(ScoreTest, PublishedCommentReachesTheWebPageAsText) {
  // The quote in the nickname checks that the name is escaped like the comment text, since both
  // end up in the same script.
  logIn("O'Neil");
  VmpWebPluginBridge::registerStandardPlugins();
  auto web = std::make_shared<pui::WebView>(pui::Rect{0, 0, 400, 300});
  auto bridge = VmpWebPluginBridge::attach(web);
  // The page first calls the media plugin itself, so the plugin has been reached from this web
  // view before the comment is published.
  web->post_message_from_page(VmpWebPluginBridge::kHandlerName,
                              pf::Dictionary{{"service", pf::Value("VmpWebMediaPagePlugin")},
                                             {"action", pf::Value("webFirstPlayIndex")},
                                             {"arguments", pf::Value(pf::Array{})},
                                             {"callbackId", pf::Value("f")}});
  pump();
  // Taken after that first call has been pumped, so the scripts it caused are not counted and the
  // published comment must account for exactly one more.
  const auto before = web->evaluated_scripts().size();
  const std::string comment = "it's\n</script><script>alert(1)</script>";
  auto panel = open();
  auto ui = panel->uiCreater();
  ui->commentTextView->set_text(comment); // pasted
  ui->textViewDidChange();
  ui->rightBarButtonPressed();
  ASSERT_EQ(sentOf(147).size(), 1u);
  EXPECT_EQ((*sentOf(147)[0].post)["content"].to_string(), comment);
  deliver(sentOf(147)[0], ok(std::make_shared<VmpCommentMedia>()));
  const auto& scripts = web->evaluated_scripts();
  ASSERT_EQ(scripts.size(), before + 1);
  const std::string script = scripts.back();
  EXPECT_EQ(script.rfind("app.onCommentSuccessed(", 0), 0u) << script;
  EXPECT_EQ(script.back(), ')');
  // A closing tag inside a script would end it early when read as HTML, and a raw line break ends
  // a JavaScript string literal. Neither may appear, although the comment contains both.
  EXPECT_EQ(script.find("</"), std::string::npos) << script;
  EXPECT_EQ(script.find('\n'), std::string::npos) << script;
  // The call's object, its keys quoted, reads back as JSON to the very texts.
  std::string object = script.substr(script.find('(') + 1, script.size() - script.find('(') - 2);
  // Bare keys are valid in a JavaScript object but not in JSON, so each gets its quotes here:
  // `uname :` becomes `"uname" :`. The spelling with a space before the colon is tried first, then
  // the one without.
  for (const std::string key : {"uname", "uicon", "content"}) {
    const auto spaced = object.find(key + " :");
    const auto at = spaced != std::string::npos ? spaced : object.find(key + ":");
    ASSERT_NE(at, std::string::npos) << object;
    object.replace(at, key.size(), "\"" + key + "\"");
  }
  const auto back = SafeParser::JSONObjectWithString(object);
  ASSERT_TRUE(back && back->if_dictionary()) << object;
  // Equality with the original proves that the escaping loses nothing: the quote, the line break
  // and the tag all return.
  EXPECT_EQ(back->if_dictionary()->at("content").to_string(), comment);
  EXPECT_EQ(back->if_dictionary()->at("uname").to_string(), "O'Neil");
  bridge->dispose();
}

// --- related cells and tab

TEST_F(TabsTest, RelatedMediaCells) {
  std::vector<std::shared_ptr<VmpRelateMedia>> items;
  for (int i = 0; i < 5; ++i) {
    auto m = std::make_shared<VmpRelateMedia>();
    m->name = "Media " + std::to_string(i);
    m->poster = "http://img/p" + std::to_string(i) + ".jpg";
    if (i == 1) m->score = "10.0 分";
    if (i == 2) m->update = "更新至3集";
    items.push_back(m);
  }
  auto cell = std::make_shared<VMCellRelate>();
  cell->build();
  // A row shows two items, row r those at 2r and 2r + 1. With five items, row 2 has item 4 and no
  // item 5, so its second slot is hidden.
  cell->loadIndex(2, items, nullptr);
  EXPECT_FALSE(cell->btnArr[0]->poster->hidden());
  EXPECT_TRUE(cell->btnArr[1]->poster->hidden()) << "the odd count's last slot";
  cell->loadIndex(0, items, nullptr);
  const auto& first = *cell->btnArr[0];
  const auto& second = *cell->btnArr[1];
  // Item 0 was given no score, and "9" is what its label shows. Item 1 has the longer "10.0 分", so
  // its name label is narrower and ends 5 points before the score.
  EXPECT_EQ(first.starLable->text(), "9");
  EXPECT_TRUE(first.cateBgView->hidden());
  EXPECT_LT(second.nameLable->frame().size.width, first.nameLable->frame().size.width);
  EXPECT_EQ(second.nameLable->frame().max_x() + 5, second.starLable->frame().min_x());
  // Row 1 starts with item 2, the one with an update text, which is why its category background
  // shows while that of item 0 stayed hidden.
  cell->loadIndex(1, items, nullptr);
  EXPECT_FALSE(cell->btnArr[0]->cateBgView->hidden());
  const double scoreX = cell->btnArr[0]->starLable->frame().origin.x;
  cell->setPlayerPage(true);
  // Loads the same row again, so the player page setting is the only difference and the score's
  // shift of 3 points can come from nothing else.
  cell->loadIndex(1, items, nullptr);
  EXPECT_EQ(cell->btnArr[0]->starLable->frame().origin.x, scoreX + 3);
  auto video = std::make_shared<VMCellVideo>();
  video->build();
  std::vector<std::shared_ptr<VmpEntityRelateVideo>> videos{
      std::make_shared<VmpEntityRelateVideo>()};
  video->loadIndex(0, videos, nullptr, -1);
  EXPECT_EQ(video->btnArr[0]->shadeImageview->frame().size.width, 8);
  EXPECT_TRUE(video->btnArr[0]->lenLable->hidden());
}

TEST_F(TabsTest, RelatedTopicPagesAndTaps) {
  auto tab = std::make_shared<VMViewControllerRelate>("t1", "vtopic", 0, nullptr);
  // The model needs its template and its start before the view is first asked for, because a topic
  // tab sends its list request without a call to loadDataWithShowTip.
  model()->setTemplate(std::string("vtopic"));
  model()->start();
  m_page->view()->add_subview(tab->view());
  pump();
  // Each page repeats the total of 45 and carries ids that continue from `from`, so (40, 5) holds
  // v40 to v44.
  auto topicPage = [](int from, int n) {
    auto t = videos<std::shared_ptr<VmpEntityVideoTopic>>({});
    for (int i = from; i < from + n; ++i) {
      auto v = std::make_shared<VmpEntityRelateVideo>();
      v->videoId = "v" + std::to_string(i);
      t->videos->push_back(v);
    }
    t->total = "45";
    t->brief = "Lead";
    return t;
  };
  ASSERT_EQ(sentOf(149).size(), 1u);
  deliver(sentOf(149)[0], ok(topicPage(0, 20)));
  // The lead reads from the top of its box and is cut at its tail.
  ASSERT_NE(tab->introBodyLabel(), nullptr);
  EXPECT_EQ(tab->introBodyLabel()->verticalAlignment(), 0);
  EXPECT_EQ(tab->introBodyLabel()->line_break_mode(), platform::ui::LineBreakMode::kTruncateTail);
  auto& table = *tab->vmUITableView();
  EXPECT_EQ(table.number_of_rows(0), 20);
  EXPECT_TRUE(tab->shouldReloadMore(table));
  tab->reloadTableViewDataSourcePullup(table);
  // The failure must not move the page count on. Otherwise the next pull-up would ask for page 3
  // and the items 20 to 39 would never be shown.
  deliver(sentOf(149).back(), failed());
  tab->reloadTableViewDataSourcePullup(table);
  EXPECT_EQ((*sentOf(149).back().get)["pg"].to_string(), "2") << "a failed page is asked again";
  deliver(sentOf(149).back(), ok(topicPage(20, 20)));
  tab->reloadTableViewDataSourcePullup(table);
  deliver(sentOf(149).back(), ok(topicPage(40, 5)));
  EXPECT_EQ(table.number_of_rows(0), 45);
  EXPECT_FALSE(tab->shouldReloadMore(table));
  // The shared model's topic grows with the table, 20 + 20 + 5, and does not keep just the page
  // that came last.
  EXPECT_EQ(model()->videoTopic()->videos->size(), 45u);
  // Removes whatever the loading itself played, so that the two taps below are judged on their own
  // calls.
  m_plays.clear();
  tab->TapItem(tab->tapindex());
  EXPECT_TRUE(m_plays.empty()) << "the item already marked";
  tab->TapItem(3);
  EXPECT_EQ(tab->tapindex(), 3);
  ASSERT_FALSE(m_plays.empty());
}

// Marking the playing item redraws its row and the one marked before; on
// system 7.0 itself the whole list is redrawn, so a row whose entry changed
// since it was drawn shows the change there and only there.
TEST_F(TabsTest, MarkingThePlayingTopicItemRedrawsTheWholeListOnlyOnSystem7) {
  const std::pair<const char*, bool> cases[] = {{"7.0", true}, {"7.0.1", false}, {"8.4", false}};
  for (const auto& [version, wholeList] : cases) {
    SCOPED_TRACE(version);
    platform::foundation::Device::current().set_system_version(version);
    auto tab = std::make_shared<VMViewControllerRelate>("t1", "vtopic", 0, nullptr);
    model()->setTemplate(std::string("vtopic"));
    model()->start();
    m_page->view()->add_subview(tab->view());
    pump();
    auto topic = videos<std::shared_ptr<VmpEntityVideoTopic>>({});
    for (int i = 0; i < 8; ++i) {
      auto v = std::make_shared<VmpEntityRelateVideo>();
      v->videoId = "v" + std::to_string(i);
      v->name = "视频" + std::to_string(i);
      topic->videos->push_back(v);
    }
    topic->total = "8";
    ASSERT_FALSE(sentOf(149).empty());
    // Requests of the earlier turns stay recorded, so the newest one is the one this turn's tab
    // sent.
    deliver(sentOf(149).back(), ok(topic));
    auto& table = *tab->vmUITableView();
    // Reads the text out of the drawn cell and not out of the data source, as the two differ on
    // purpose below. A row that has no cell gives a text that no expectation matches.
    auto nameAt = [&](int row) {
      auto cell =
          std::dynamic_pointer_cast<VMCellVideo>(table.cell_for_row(pui::IndexPath{0, row}));
      return cell ? cell->btnArr[0]->nameLable->text() : std::string("(no cell)");
    };
    m_window->layout_if_needed();
    pump();
    m_window->layout_if_needed();
    ASSERT_EQ(nameAt(0), "视频0");
    // Changes the entity without telling the table. Row 0 can show the new name only if it is
    // drawn again, and that is how the test distinguishes a full redraw from that of single rows.
    tab->tableDataSource()->videos[0]->name = "改过的名字";
    tab->updateCurrentPlayVideo(1);
    m_window->layout_if_needed();
    EXPECT_EQ(nameAt(0), wholeList ? "改过的名字" : "视频0");
    EXPECT_EQ(nameAt(1), "视频1");
    EXPECT_EQ(tab->tableDataSource()->selectindex, 1);
    // Takes the view off the page so that the next turn's tab is laid out alone.
    tab->view()->remove_from_superview();
  }
}

// A topic's list sits under its header: its loading prompt is moved 320
// points and the brief starts at the top of its box; the media tab's prompt
// stays where it is.
TEST_F(TabsTest, TopicLoadingPromptIsMovedAndItsBriefIsTopAligned) {
  // The hook below writes to this local vector by reference. It is declared before both
  // controllers and so outlives them, and the fixture's destructor later puts the saved hook back.
  std::vector<float> offsets;
  VMMediaPageHooks::shared().showWaitingPromptWithOffset =
      [&](const std::shared_ptr<pui::View>&, float offset) { offsets.push_back(offset); };
  auto topic = std::make_shared<VMViewControllerRelate>("t1", "vtopic", 0, nullptr);
  model()->setTemplate(std::string("vtopic"));
  model()->start();
  m_page->view()->add_subview(topic->view());
  pump();
  EXPECT_EQ(offsets, (std::vector<float>{320}));
  EXPECT_TRUE(m_prompts.empty()) << "the unmoved prompt is not shown as well";
  ASSERT_TRUE(topic->introBodyLabel());
  EXPECT_EQ(topic->introBodyLabel()->verticalAlignment(), 0);
  EXPECT_EQ(topic->introBodyLabel()->line_break_mode(), pui::LineBreakMode::kTruncateTail);
  EXPECT_EQ(topic->introBodyLabel()->number_of_lines(), 0);

  offsets.clear();
  auto related = std::make_shared<VMViewControllerRelate>("m1", "mplay", 0, nullptr);
  m_page->view()->add_subview(related->view());
  // Unlike the topic tab, the tab of a media waits for this call; adding its view does not start
  // the loading.
  related->loadDataWithShowTip(true);
  pump();
  EXPECT_TRUE(offsets.empty());
  EXPECT_EQ(m_prompts, (std::vector<std::int32_t>{0}));
}

TEST_F(TabsTest, RelatedMediaEmptyShowsTheCover) {
  auto tab = std::make_shared<VMViewControllerRelate>("m1", "mplay", 2, nullptr);
  m_page->view()->add_subview(tab->view());
  tab->loadDataWithShowTip(true);
  ASSERT_EQ(sentOf(141).size(), 1u);
  // A successful reply whose list is present but has no items. The cover has to appear for this as
  // well, not just after a failure.
  auto empty = std::make_shared<VmpEntityMediaRelate>();
  empty->medias.emplace();
  deliver(sentOf(141)[0], ok(empty));
  EXPECT_TRUE(tab->coverViewIsShow(*tab->view()));
}

// --- download marks

TEST_F(TabsTest, DownloadMarksChoicesAndHandOver) {
  auto& d = VmpDownloadUlitilies::sharedInstance();
  auto list = episodes(5);
  auto tv = std::make_shared<VmpEntityMediaDefinition>();
  tv->code = "hd";
  auto sd = std::make_shared<VmpEntityMediaDefinition>();
  sd->code = "sd";
  // The order matters: index 0 is "sd" and index 1 "hd", so index 2 lies just past the end and
  // yields no clarity.
  list->definition.emplace({sd, tv});
  model()->setTemplate(std::string("mplay"));
  model()->start();
  model()->requestMediaEpisodes("m1");
  // The model is handed this very object, so marks set through `list` below are the ones the
  // download choice reads, and its own marks can be read back the same way.
  answer(139, ok(list));
  EXPECT_EQ(d.indexForFirstBitrate(), 0) << "no default clarity offered: the first";
  EXPECT_FALSE(d.bitrateForIndex(2));
  // These arguments make the third episode, e3, the playing one, which prepareForShowDownloadList
  // then selects.
  model()->updateCurrentPlayVideoInfo(2, 3);
  d.prepareForShowDownloadList();
  ASSERT_TRUE(d.selectedForDownloadEpisodes());
  EXPECT_EQ(d.selectedForDownloadEpisodes()->size(), 1u) << "the playing episode is preselected";
  std::vector<std::pair<std::size_t, std::string>> added;
  // Replaces the hand-over to the download tasks by one that notes the number of episodes and the
  // clarity code.
  d.setAddTasks([&](const VmpDownloadUlitilies::Episodes& e, const std::string& code) {
    added.emplace_back(e.size(), code);
  });
  EXPECT_FALSE(d.downloadSelectedEpisodesWithClarityCode("hd")) << "no media profile yet";
  model()->requestMediaProfile("m1");
  answer(138, ok(profile("m1")));
  (*list->episodes)[0]->isSelected = true;
  (*list->episodes)[1]->isSelected = true;
  (*list->episodes)[1]->isDownload = true;
  // e1, e2 and the playing e3 are selected, but e2 is already marked as downloaded and is left
  // out, so two are handed over.
  EXPECT_TRUE(d.downloadSelectedEpisodesWithClarityCode("hd"));
  EXPECT_EQ(added, (std::vector<std::pair<std::size_t, std::string>>{{2, "hd"}}));
  // The first hand-over marked its episodes as downloaded, so nothing new is left and the call
  // reports false.
  EXPECT_FALSE(d.downloadSelectedEpisodesWithClarityCode("hd")) << "never added twice";
  // Reopening: only the playing and downloaded episodes come back chosen.
  d.prepareForShowDownloadList();
  EXPECT_TRUE((*list->episodes)[0]->isSelected);
  // e4 was neither playing nor downloaded, whereas e1 counts as downloaded since the hand-over and
  // is chosen again.
  EXPECT_FALSE((*list->episodes)[3]->isSelected);
}

// The player's download dialog chooses and starts through the page's own
// download choice: the episode that plays comes chosen, the marks are the
// page's, and the start reaches the page's hand-over (media, push message).
TEST_F(TabsTest, ThePlayersDownloadDialogIsThePagesDownloadChoice) {
  auto& d = VmpDownloadUlitilies::sharedInstance();
  auto list = episodes(5);
  auto sd = std::make_shared<VmpEntityMediaDefinition>();
  sd->code = "sd";
  sd->name = "标清";
  list->definition.emplace({sd});
  model()->setTemplate(std::string("mplay"));
  model()->start();
  model()->requestMediaEpisodes("m1");
  answer(139, ok(list));
  // The profile has to be there before the start button is pressed, because the hand-over refuses
  // to add anything without it.
  model()->requestMediaProfile("m1");
  answer(138, ok(profile("m1")));
  model()->updateCurrentPlayVideoInfo(2, 3);
  std::vector<std::pair<std::size_t, std::string>> added;
  d.setAddTasks([&](const VmpDownloadUlitilies::Episodes& e, const std::string& code) {
    added.emplace_back(e.size(), code);
  });
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  ASSERT_TRUE(dialog->canShowed());
  dialog->show();
  EXPECT_TRUE(d.isPrepared());
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载（1）");
  (*list->episodes)[4]->isSelected = true; // chosen on the page
  // Writing to the episode informs nobody. The dialog counts its selection anew when it receives
  // this notification, going from e3 alone to e3 and e5.
  platform::foundation::NotificationCenter::default_center().post(VmpUIDownloadInPlayer::kCellSelected);
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载（2）");
  dialog->onStartDownloadButtonClicked();
  EXPECT_EQ(added, (std::vector<std::pair<std::size_t, std::string>>{{2, "sd"}}));
  EXPECT_TRUE((*list->episodes)[2]->isDownload);
  // Both chosen episodes are now marked as downloaded, so the title returns to its form without a
  // number.
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载");
}

// A download started from the player's dialog goes through the download
// task manager's own add: the task it stores carries the page's media, the
// chosen clarity and the push message id that opened the page.
TEST_F(TabsTest, ADownloadFromThePlayerCarriesThePushMessageIdIntoItsTask) {
  auto db = VmpDBManager::createWithPath(m_home.file("store.sqlite"));
  VmpDBManager::setSharedInstance(db);
  // Waits until the new store has finished its queued work before the task manager is rebuilt on
  // it.
  db->waitUntilIdle();
  auto kernel = std::make_shared<vmp_test::FakeKernelPort>();
  VmpKernelPort::install(kernel);
  // The task lists and the manager are shared by the whole process. They are dropped after the new
  // store and kernel are installed, so the next use starts from these.
  VmpTaskManager::clearLists();
  VmpDownloadTaskManager::releaseInstance();
  // Does the clean-up in a destructor, so it also runs when an ASSERT leaves the test early. The
  // task queue is drained before the manager is released and again afterwards, and the store goes
  // last, once it is idle, because tasks still running could write to it.
  struct Restore {
    std::shared_ptr<VmpDBManager> db;
    ~Restore() {
      task_queue()->sync([] {});
      VmpDownloadTaskManager::releaseInstance();
      task_queue()->sync([] {});
      VmpKernelPort::install(nullptr);
      VmpTaskManager::clearLists();
      db->waitUntilIdle();
      VmpDBManager::releaseInstance();
    }
  } restore{db};

  auto& d = VmpDownloadUlitilies::sharedInstance();
  d.setAddTasks({}); // the real hand-over
  auto list = episodes(5);
  auto sd = std::make_shared<VmpEntityMediaDefinition>();
  sd->code = "sd";
  sd->name = "标清";
  list->definition.emplace({sd});
  model()->setTemplate(std::string("mplay"));
  model()->setMessageId(std::string("push-31"));
  model()->start();
  model()->requestMediaEpisodes("m1");
  answer(139, ok(list));
  model()->requestMediaProfile("m1");
  answer(138, ok(profile("m1")));
  model()->updateCurrentPlayVideoInfo(2, 3);
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  ASSERT_TRUE(dialog->canShowed());
  dialog->show();
  dialog->onStartDownloadButtonClicked();
  // The waits follow the path of the task: the task queue adds it, the store then finishes
  // writing, and pump() runs what was passed back. Looking for the task earlier could miss it.
  task_queue()->sync([] {});
  db->waitUntilIdle();
  pump();

  const auto task = VmpTaskManager().findTaskWithMediaId("m1", "e3");
  ASSERT_TRUE(task) << "the playing episode was chosen";
  EXPECT_EQ(task->messageId, "push-31");
  EXPECT_EQ(task->clarityCode.get(), "sd");
  EXPECT_EQ(std::string(task->mediaName), "Media");
  // Only the playing e3 was preselected and nothing else was chosen, so exactly one task may
  // exist.
  EXPECT_EQ(VmpTaskManager::getAllTasks().size(), 1u);
}

// The synopsis row shows the whole description on as many lines as it
// needs (its text ends in a line break and a space), never cut with "…".
TEST(PhotoPanel, TheSynopsisRowShowsTheWholeDescription) {
  VMDataSourcePhoto source(1);
  source.plot = std::string("海边小城的守灯人，在一场风暴后发现了灯塔里藏着的秘密。") + "\n ";
  platform::ui::TableView table(platform::ui::Rect{0, 0, 711, 300});
  auto cell = source.cell_for_row(table, platform::ui::IndexPath{0, 0});
  ASSERT_TRUE(cell);
  const auto label = cell->text_label();
  // Zero lines means no limit, as for a platform label, so the row can grow with the text.
  EXPECT_EQ(label->number_of_lines(), 0);
  const auto layout = label->layout_for_width(671);
  ASSERT_FALSE(layout.lines().empty());
  // The first laid-out line holds the whole sentence without the line break that follows it, so
  // that break ends a line and does not show up in its text.
  EXPECT_EQ(layout.lines().front().text, "海边小城的守灯人，在一场风暴后发现了灯塔里藏着的秘密。");
  for (const auto& line : layout.lines())
    EXPECT_EQ(line.text.find("\u2026"), std::string::npos) << line.text;
}

// The stills list ends in the "more" row: its status text shows, and a
// text shorter than two characters hides the row's content.
TEST(PhotoPanel, TheMoreRowUnderTheStillsShowsItsStatusText) {
  // No stills are set, and the row is still served at section 1, row 0, below an empty list.
  VMDataSourcePhoto source(0);
  platform::ui::TableView table(platform::ui::Rect{0, 0, 711, 300});
  for (const auto& [text, shown] :
       std::vector<std::pair<std::string, bool>>{{"正在加载...", true}, {"", false}}) {
    source.loadingdata = text;
    auto cell = std::dynamic_pointer_cast<VMCellLoading>(
        source.cell_for_row(table, platform::ui::IndexPath{1, 0}));
    ASSERT_TRUE(cell && cell->label());
    // The text is set in both cases. For the empty one only the content view is hidden, so the
    // cell itself remains in the table.
    EXPECT_EQ(cell->label()->text(), text);
    EXPECT_EQ(cell->content_view()->hidden(), !shown) << text;
  }
}

} // namespace

// The download choice's bottom bar: "取消" at the left of its button,
// the confirm title at the right of its own.
TEST_F(TabsTest, DownloadChoiceButtonsHugTheirOuterEdges) {
  auto choice = std::make_shared<VMViewControllerDownload>("m1");
  // The buttons are looked up by tag, and the cast gives null both for an unknown tag and for a
  // view that is no button; the assertion below covers either case. The panel is laid out here
  // without being shown.
  auto cancel = std::dynamic_pointer_cast<platform::ui::Button>(
      choice->view()->view_with_tag(VMViewControllerDownload::kCancelTag));
  auto confirm = std::dynamic_pointer_cast<platform::ui::Button>(
      choice->view()->view_with_tag(VMViewControllerDownload::kConfirmTag));
  ASSERT_TRUE(cancel && confirm);
  EXPECT_EQ(cancel->frame(), (platform::ui::Rect{30, 504, 200, 45}));
  EXPECT_EQ(cancel->content_horizontal_alignment(), platform::ui::ContentHorizontalAlignment::kLeft);
  EXPECT_EQ(confirm->content_horizontal_alignment(), platform::ui::ContentHorizontalAlignment::kRight);
}
