/*
 * Drives the shared root controller the way the tab bar, the menu and the side pages do, and
 * checks which pages it makes, keeps and drops. The fixture feeds it channels from a member list
 * and counts the pages its factory is asked for, so a test can tell a reused page from one made
 * again. Tests act through the controller's own calls or a posted notification, then read its
 * state, its view tree or a log. Time moves only when a test advances the manual clock, and the
 * base fixture releases the shared controller after each test.
 */
#include "app/UI/Shell/VMRootViewController.h"

#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/Utility/VmpAppAuditService.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/TreeDump.h"

#include <map>

namespace pf = platform::foundation;
namespace pui = platform::ui;

namespace {

VMChannelListItemEntity root_view_controller_tab(const char* code, const char* name,
                                                 const char* templ = "cmedia") {
  VMChannelListItemEntity e;
  e.code = code;
  e.name = name;
  e.templateType = templ;
  return e;
}

// The channel source and the page factory are set before the navigation view is loaded, because
// home has already been made through that factory by the end of the constructor. Both closures use
// the fixture through its raw pointer, so they are good only while its members live.
class RootControllerTest : public ShellTest {
protected:
  RootControllerTest() {
    m_root = VMRootViewController::sharedInstance();
    // Read afresh on each call, so a test changes m_channels and then posts the load notification
    // to have the bar rebuilt from it.
    m_root->setChannelListSource([this] { return m_channels; });
    m_root->setPageFactory(
        [this](const VMChannelListItemEntity& e, int row) -> std::shared_ptr<pui::ViewController> {
          // Counts by code and row together: the user centre asked for on row 1 is counted under
          // "PersonCenter:1". Indexing the map creates a zero entry, so a test of absence has to
          // use count() instead.
          ++m_made[e.code.value_or("") + ":" + std::to_string(row)];
          return std::make_shared<VMPlaceholderPage>("Page", e.code.value_or(""));
        });
    m_nav = VMNavigationViewController::make(m_root);
    m_nav->view();
  }

  std::shared_ptr<pui::NavigationController> shown(const std::string& code) {
    // at() throws when the tab's controller is not held, so a test that asks for a dropped tab
    // fails here rather than on a null pointer.
    return m_root->controllerDic().at(code);
  }

  std::vector<VMChannelListItemEntity> m_channels;
  std::map<std::string, int> m_made;
  std::shared_ptr<VMRootViewController> m_root;
  std::shared_ptr<VMNavigationViewController> m_nav;
};

TEST_F(RootControllerTest, KeepsOnlyTheShownTabAndPopsItWhenChosenAgain) {
  EXPECT_EQ(m_made["homePage:0"], 1); // the first tab bar rebuild shows home
  m_channels = {root_view_controller_tab("movie", "电影")};
  pf::NotificationCenter::default_center().post(VMRootViewController::kChannelListLoadSuccess);
  EXPECT_EQ(m_made["homePage:0"], 1); // still the shown tab: nothing made

  // A page pushed on home's stack is popped when home is chosen again.
  auto home = shown("homePage");
  // Home's stack is now two deep; choosing home again must bring it back to one without calling
  // the factory.
  home->push(std::make_shared<pui::ViewController>());
  m_root->switchTabBarDidSelectEntity(root_view_controller_tab("homePage", "首页"));
  EXPECT_EQ(home->view_controllers().size(), 1u);
  EXPECT_EQ(m_made["homePage:0"], 1);

  m_root->switchTabBarDidSelectEntity(root_view_controller_tab("movie", "电影"));
  EXPECT_EQ(m_root->selectedKey(), "movie");
  EXPECT_EQ(m_root->getCurrentChannelTitle(), "电影");
  // One entry means home left the dictionary when movie was shown. The local home pointer still
  // keeps the old controller alive, which lets the next check see that its view was taken off
  // screen.
  EXPECT_EQ(m_root->controllerDic().size(), 1u);
  EXPECT_EQ(home->view()->superview(), nullptr);
  m_root->switchTabBarDidSelectEntity(root_view_controller_tab("homePage", "首页"));
  EXPECT_EQ(m_made["homePage:0"], 2); // made again: the first was dropped
}

TEST_F(RootControllerTest, UserCentreOpensOnItsRowOrSelectsTheRowAskedWhenOpen) {
  std::vector<std::int64_t> rows;
  auto token = pf::NotificationCenter::default_center().observe(
      VMRootViewController::kMenuTapped, [&](const pf::Notification& n) {
        const auto* dict = n.object.if_dictionary();
        // A notification without a dictionary or without "row" is logged as -1, so it shows up in
        // the comparison instead of being passed over.
        rows.push_back(dict && dict->count("row") ? dict->at("row").to_int() : -1);
      });
  m_root->OpenViewWithType(2);
  // The row a page is opened on is one more than the row the menu posts for it: history opens on
  // row 1 here but is posted as 0 below, and favourites opens on 2 but is posted as 1.
  EXPECT_EQ(m_made["PersonCenter:1"], 1);
  EXPECT_EQ(m_root->selectedKey(), "PersonCenter");
  EXPECT_EQ(m_root->currentShowUIViewType(), 2);
  // Already open: the menu selects the row of the page asked for. Tests run
  // in review mode (no status answer), whose rows are history, favourites
  // and settings: downloads falls back to history.
  ASSERT_TRUE(VmpAppAuditService::sharedInstance()->auditIsOpened());
  m_root->OpenDownLoadView();
  m_root->OpenViewWithType(4); // favourites
  m_root->OpenViewWithType(2); // history
  EXPECT_EQ(rows, (std::vector<std::int64_t>{0, 1, 0}));
  // Asked with count() because no page may have been made for that row: requests to an open user
  // centre only move its selection.
  EXPECT_EQ(m_made.count("PersonCenter:3"), 0u);

  m_root->switchTabBarDidSelectEntity(root_view_controller_tab("homePage", "首页"));
  m_root->OpenViewWithType(4);
  EXPECT_EQ(m_made["PersonCenter:2"], 1);
  m_root->OpenViewWithType(3); // opens nothing, but is recorded
  EXPECT_EQ(m_root->currentShowUIViewType(), 3);
}

TEST_F(RootControllerTest, SearchOpensOverEverythingAndCloses) {
  // The search view is measured against the count before it, so the test does not depend on how
  // many views the root normally holds.
  const size_t before = m_root->view()->subviews().size();
  m_root->OpenViewWithType(5);
  EXPECT_EQ(m_root->view()->subviews().size(), before + 1);
  // Going back to the root takes the search view away and also resets the recorded type from 5 to
  // 0.
  m_root->popAnyOneToRootView();
  EXPECT_EQ(m_root->view()->subviews().size(), before);
  EXPECT_EQ(m_root->currentShowUIViewType(), 0);
  EXPECT_TRUE(m_root->shouldAutorotateToInterfaceOrientation(3));
  EXPECT_FALSE(m_root->shouldAutorotateToInterfaceOrientation(1));
}

TEST_F(RootControllerTest, SearchFadesInAndAReplacedRightPageIsDestroyed) {
  m_root->OpenViewWithType(5);
  auto search = m_root->view()->subviews().back();
  // alpha() already holds the end value of the running animation, while presentation() gives what
  // is on screen at this moment.
  EXPECT_EQ(search->alpha(), 1);
  EXPECT_EQ(search->presentation().alpha, 0) << "the fade starts from nothing";
  // Half the duration is checked only as strictly between 0 and 1, so the test holds whatever the
  // fade's curve.
  advance(VMRootViewController::kSearchFadeSeconds / 2);
  EXPECT_GT(search->presentation().alpha, 0);
  EXPECT_LT(search->presentation().alpha, 1);
  advance(VMRootViewController::kSearchFadeSeconds / 2);
  // The clock has reached the end of the fade; running the loop until idle lets the work that ends
  // the animation take place before it is checked.
  pump();
  EXPECT_FALSE(search->is_animating());
  m_root->popAnyOneToRootView();

  // The right-side page: the one replaced is destroyed, closing closes the
  // shown one, and type 0 takes it off screen.
  struct Page : VMBaseViewController {
    // The three pages write to one log, which makes the order of calls between different pages
    // visible.
    std::vector<std::string>* log;
    std::string name;
    Page(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void callDestroy() override { log->push_back("destroy " + name); }
    void vmCloseView() override { log->push_back("close " + name); }
  };
  std::vector<std::string> log;
  auto a = std::make_shared<Page>(&log, "a");
  auto b = std::make_shared<Page>(&log, "b");
  auto c = std::make_shared<Page>(&log, "c");
  m_root->setCurrentShowController(a);
  // Replacing a with b destroys a but does not close it.
  m_root->setCurrentShowController(b);
  m_root->OpenViewWithType(2);
  m_root->CloseViewWithType(2);
  EXPECT_FALSE(m_root->currentShowController());
  m_root->setCurrentShowController(c);
  // The test puts c's view on screen itself, so that its removal by type 0 can be seen.
  m_root->view()->add_subview(c->view());
  m_root->setCurrentShownUIViewType(0);
  EXPECT_FALSE(c->view()->superview());
  EXPECT_FALSE(m_root->currentShowController());
  // Only b, which was shown when its type was closed, gets a close call, and it comes before its
  // destroy call. Pages a and c are destroyed without one.
  EXPECT_EQ(log, (std::vector<std::string>{"destroy a", "close b", "destroy b", "destroy c"}));
}

TEST_F(RootControllerTest, PlaceholderSaysNotBuiltAndCanBeLeftWhenPushed) {
  auto media = std::make_shared<VMPlaceholderPage>("VMViewControllerMedia", "1001 守灯人");
  // The texts are looked for in a dump of the view tree, so the test does not depend on which
  // subview shows them; a failure prints the whole dump.
  const std::string drawn = pui::dump_tree(*media->view());
  for (const char* text :
       {"VMViewControllerMedia", VMPlaceholderPage::kNotBuiltText, "1001 守灯人"}) {
    EXPECT_NE(drawn.find(text), std::string::npos) << text << "\n" << drawn;
  }

  // As a tab's root it has no back button; pushed over a page it has one,
  // and the button pops it.
  auto tabRoot = std::make_shared<VMPlaceholderPage>("VMChannelDetailController");
  auto nav = VMNavigationViewController::make(tabRoot);
  nav->view();
  EXPECT_TRUE(tabRoot->view()->view_with_identifier("back")->hidden());
  nav->push(media, false);
  auto back = std::dynamic_pointer_cast<pui::Control>(media->view()->view_with_identifier("back"));
  // Stops the test here, since the button is dereferenced next.
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hidden());
  back->send_actions(pui::ControlEvent::kTouchUpInside);
  EXPECT_EQ(nav->view_controllers().size(), 1u);
}

} // namespace

// A tab's page that records its appearance calls.
class AppearancePage : public pui::ViewController {
public:
  explicit AppearancePage(std::string name, std::vector<std::string>& log)
      : m_name(std::move(name)), m_log(log) {}

protected:
  void view_will_appear(bool) override { m_log.push_back(m_name + " will appear"); }
  void view_did_appear(bool) override { m_log.push_back(m_name + " did appear"); }
  void view_will_disappear(bool) override { m_log.push_back(m_name + " will disappear"); }
  void view_did_disappear(bool) override { m_log.push_back(m_name + " did disappear"); }

private:
  std::string m_name;
  // Held by reference, so the log must outlive every appearance call made to the page.
  std::vector<std::string>& m_log;
};

TEST_F(RootControllerTest, TheShownTabsPageAppearsAndDisappearsWithTabsAndTheRootPage) {
  std::vector<std::string> log;
  m_root->setPageFactory(
      [&](const VMChannelListItemEntity& e, int) -> std::shared_ptr<pui::ViewController> {
        return std::make_shared<AppearancePage>(e.code.value_or(""), log);
      });
  // Drops the home page the fixture's factory made; otherwise choosing home would reuse it and
  // nothing would reach the log.
  m_root->removeAllController();
  m_root->switchTabBarDidSelectEntity(root_view_controller_tab("homePage", "首页"));
  EXPECT_TRUE(log.empty()); // the root page is not on screen yet

  // Stands for the navigation controller coming on screen, with no window needed. The root page
  // passes the transition on to the shown tab's page.
  m_nav->begin_appearance_transition(true, false);
  m_nav->end_appearance_transition();
  EXPECT_EQ(log, (std::vector<std::string>{"homePage will appear", "homePage did appear"}));

  log.clear();
  m_root->switchTabBarDidSelectEntity(root_view_controller_tab("tv", "电视剧"));
  // Both "will" calls come before either "did" call, the leaving page first in each pair.
  EXPECT_EQ(log, (std::vector<std::string>{"homePage will disappear", "tv will appear",
                                           "homePage did disappear", "tv did appear"}));
  log.clear();
  m_root->switchTabBarDidSelectEntity(
      root_view_controller_tab("tv", "电视剧")); // chosen again: pops, no appearance change
  m_root->OpenViewWithType(4); // the user centre is a tab's page too
  EXPECT_EQ(log, (std::vector<std::string>{"tv will disappear", "PersonCenter will appear",
                                           "tv did disappear", "PersonCenter did appear"}));

  log.clear();
  // The first argument is now false, for leaving the screen; only the page shown at that time
  // hears of it.
  m_nav->begin_appearance_transition(false, false);
  m_nav->end_appearance_transition();
  EXPECT_EQ(
      log, (std::vector<std::string>{"PersonCenter will disappear", "PersonCenter did disappear"}));
}
