/*
 * Exercises the pull-to-refresh base with simulated touches and a clock that the tests move
 * themselves. A touch on the window drags the table, whose delegate, the screen, forwards scroll,
 * drag-begin and drag-end to the base; the base changes the header or footer and schedules a hook,
 * which comes due as the test calls advance. Later tests use the same fixture for time strings,
 * page navigation, the cover, system versions and the navigation view. Two of them change state
 * shared beyond the fixture: the page navigation's hooks and the current device's version.
 */
#include "app/UI/Widgets/VMNavigationView.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollViewDelegate.h"

#include <ctime>

using platform::ui::EdgeInsets;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ScrollView;
using State = VMIVORefreshTableHeaderView::State;

namespace {

// A screen that forwards its table's events as the catalogue screens do and
// counts the reload hooks.
class TestScreen : public VMUITableBaseViewController, public platform::ui::ScrollViewDelegate {
public:
  int pullDowns = 0;
  int pullUps = 0;
  // The base answers false, which turns a pulled footer to kNoMore; true lets the pull-up test
  // reach its reload first.
  bool more = true;
  // Passed along with each scroll event and left false by the tests, even while a reload is under
  // way; the loading they check is the view's state and the entity's isloading.
  bool loading = false;
  void scroll_view_did_scroll(ScrollView& s) override { scrollViewDidScroll(s, loading); }
  void scroll_view_will_begin_dragging(ScrollView& s) override { refreshHeaderViewTimeText(s); }
  void scroll_view_did_end_dragging(ScrollView& s, bool d) override { scrollViewDidEndDragging(s, d); }
  void reloadTableViewDataSourcePullDown(ScrollView& t) override {
    ++pullDowns;
    // The base call sets the entity's isloading, which the tests read after the hook; counting
    // alone would leave it false.
    VMUITableBaseViewController::reloadTableViewDataSourcePullDown(t);
  }
  void reloadTableViewDataSourcePullup(ScrollView&) override { ++pullUps; }
  bool shouldReloadMore(ScrollView&) override { return more; }
};

} // namespace

class RefreshTest : public WidgetsTest {
protected:
  RefreshTest() {
    m_window->set_root_view_controller(m_screen);
    // Set before a header or footer is added, since the dictionary keys and the subview tags
    // derive from it: key 7, header -9993, footer -19993.
    m_table->set_tag(7);
    // Content of 2000 in a 600-point table puts the end of scrolling at offset 1400, where the
    // pull-up tests start.
    m_table->set_content_size({1024, 2000});
    m_screen->view()->add_subview(m_table);
    m_table->set_delegate(std::shared_ptr<platform::ui::ScrollViewDelegate>(m_screen));
  }
  // `at` throws for a missing key, so these two accessors are for tests that have added the header
  // or footer first.
  VMIVORefreshTableHeaderView& header() { return *m_screen->refreshDict().at(7)->refreshHeaderView; }
  VMIVORefreshTableHeaderView& footer() { return *m_screen->refreshBottomDict().at(7)->refreshHeaderView; }
  // Finger down at `y`, moved by `dy` (positive pulls the content down).
  void pull(double dy) {
    // The offset moves against the finger, point for point: from -64 a pull of 36 gives -100. The
    // finger stays down until release, and later moves are measured from y 300, not from the last
    // position.
    m_window->touch_down(0, {500, 300});
    m_window->touch_move(0, {500, 300 + dy});
  }
  // Takes the dy of the last move, so that lifting the finger adds no movement of its own.
  void release(double dy) { m_window->touch_up(0, {500, 300 + dy}); }

  std::shared_ptr<TestScreen> m_screen = std::make_shared<TestScreen>();
  std::shared_ptr<ScrollView> m_table = std::make_shared<ScrollView>(Rect{0, 0, 1024, 600});
};

TEST_F(RefreshTest, PullPastTheThresholdReloadsOnceAndShowsTheTexts) {
  m_screen->addTopRefreshView(m_table, 64);
  // With a top inset of 64 the table rests at -64, so the drag below starts from rest.
  m_table->set_content_offset({0, -64});
  EXPECT_EQ(header().statusLabel()->text(), "下拉刷新");
  EXPECT_EQ(header().tag(), 7 - 10000);
  // As large as the table and ending at y 0, directly above the content.
  EXPECT_EQ(header().frame(), (Rect{0, -600, 1024, 600}));
  EXPECT_TRUE(platform::foundation::UserDefaults::standard().string_for_key(VMIVORefreshTableHeaderView::kLastRefreshKey));

  // The drag's start marks the header pulling (to refresh its time text);
  // the first move back inside the threshold makes it normal again.
  pull(36);
  EXPECT_DOUBLE_EQ(m_table->content_offset().y, -100);
  EXPECT_EQ(header().state(), State::kNormal);
  // The header turns once the pull exceeds the top distance by 65 points: 64 + 65 = 129, so -129
  // is still normal and -129.5 is pulling.
  m_window->touch_move(0, {500, 300 + 65});
  EXPECT_DOUBLE_EQ(m_table->content_offset().y, -129);
  EXPECT_EQ(header().state(), State::kNormal); // exactly at the threshold is not past it
  m_window->touch_move(0, {500, 300 + 65.5});
  EXPECT_DOUBLE_EQ(m_table->content_offset().y, -129.5);
  EXPECT_EQ(header().state(), State::kPulling);
  EXPECT_EQ(header().statusLabel()->text(), "释放立即更新");
  EXPECT_EQ(header().lastUpdatedLabel()->text(), "最后更新: 刚刚");
  release(65.5);
  EXPECT_EQ(header().state(), State::kLoading);
  EXPECT_EQ(header().statusLabel()->text(), "正在刷新...");
  EXPECT_TRUE(header().activityView()->isAnimating());
  EXPECT_TRUE(header().arrowImage()->hidden());
  // Loading keeps 60 points open beyond the top distance, 64 + 60 = 124, for the inset and the
  // offset alike.
  EXPECT_EQ(m_table->content_inset(), (EdgeInsets{124, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(m_table->content_offset().y, -124);
  EXPECT_EQ(m_screen->pullDowns, 0);
  // The two steps close in on kReloadDelay: no hook at 0.19 s, one at 0.2 s.
  advance(0.19);
  EXPECT_EQ(m_screen->pullDowns, 0);
  advance(0.01);
  EXPECT_EQ(m_screen->pullDowns, 1);
  EXPECT_TRUE(m_screen->refreshDict().at(7)->isloading);

  // While loading a second pull neither triggers nor changes the state.
  pull(40);
  release(40);
  // One second is well past the reload delay, so a hook scheduled by the second pull would have
  // shown in the count.
  advance(1);
  EXPECT_EQ(m_screen->pullDowns, 1);

  // doneLoadingTableViewData picks the header only for an offset below 0, so the table is first
  // put back at its loading position.
  m_table->set_content_offset({0, -124});
  m_screen->doneLoadingTableViewData(*m_table);
  EXPECT_FALSE(m_screen->refreshDict().at(7)->isloading);
  EXPECT_EQ(header().state(), State::kNormal);
  EXPECT_EQ(header().statusLabel()->text(), "下拉刷新");
  EXPECT_EQ(m_table->content_inset(), (EdgeInsets{64, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(m_table->content_offset().y, -64);
  renderPng(*m_screen->view(), "refresh-table");
}

TEST_F(RefreshTest, ReleaseShortOfTheThresholdDoesNothing) {
  m_screen->addTopRefreshView(m_table, 0, "拉", "放");
  EXPECT_EQ(header().statusLabel()->text(), "下拉刷新"); // tips apply from the next state change
  // With no top distance 80 is past the threshold of 65; moving back to 30 before lifting the
  // finger cancels the reload.
  pull(80);
  EXPECT_EQ(header().statusLabel()->text(), "放");
  m_window->touch_move(0, {500, 300 + 30});
  EXPECT_EQ(header().state(), State::kNormal);
  EXPECT_EQ(header().statusLabel()->text(), "拉");
  release(30);
  advance(1);
  EXPECT_EQ(m_screen->pullDowns, 0);
  EXPECT_DOUBLE_EQ(m_table->content_offset().y, 0);
}

TEST_F(RefreshTest, AddingTwiceKeepsOneHeaderAndResetsTheInset) {
  m_screen->addTopRefreshView(m_table, 20);
  // With the inset cleared, the 30 found afterwards must come from the second call, while the
  // header keeps the distance 20 of the first.
  m_table->set_content_inset({});
  m_screen->addTopRefreshView(m_table, 30);
  int headers = 0;
  // Each comparison adds 0 or 1, which counts the subviews carrying the header's tag.
  for (const auto& v : m_table->subviews()) headers += v->tag() == 7 - 10000;
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(m_table->content_inset(), (EdgeInsets{30, 0, 0, 0}));
  EXPECT_EQ(header().topDistance(), 20);
  EXPECT_FALSE(m_screen->isAddBottomRefreshView(*m_table));
  // Pulling up without a footer changes nothing.
  m_table->set_content_offset({0, 1400});
  pull(-100);
  release(-100);
  advance(1);
  EXPECT_EQ(m_screen->pullUps, 0);
}

TEST_F(RefreshTest, PullUpLoadsMoreOrShowsNoMoreContent) {
  m_screen->addBottomRefreshView(m_table, 0);
  ASSERT_TRUE(m_screen->isAddBottomRefreshView(*m_table));
  EXPECT_EQ(footer().tag(), 7 - 20000);
  m_table->set_content_offset({0, 1400}); // the end of the content
  pull(-50);                              // 50 points beyond the end
  // The footer starts where the content ends, at y 2000, and is as tall as the table.
  EXPECT_EQ(footer().frame(), (Rect{0, 2000, 1024, 600}));
  EXPECT_EQ(footer().state(), State::kPulling);
  release(-50);
  EXPECT_EQ(footer().state(), State::kLoading);
  // A loading footer holds 44 points open at the bottom; the end of loading takes them back.
  EXPECT_EQ(m_table->content_inset(), (EdgeInsets{0, 0, 44, 0}));
  advance(0.2);
  EXPECT_EQ(m_screen->pullUps, 1);
  // At rest (offset >= 0) the end of loading finishes the footer.
  m_screen->doneLoadingTableViewData(*m_table);
  EXPECT_EQ(footer().state(), State::kNormal);
  EXPECT_EQ(m_table->content_inset(), (EdgeInsets{0, 0, 0, 0}));

  m_screen->more = false;
  // Back to the end of the content, so that the second pull reaches 1450 like the first.
  m_table->set_content_offset({0, 1400});
  pull(-50);
  EXPECT_EQ(footer().state(), State::kNoMore);
  EXPECT_EQ(footer().statusLabel()->text(), "没有更多内容了");
  release(-50);
  EXPECT_EQ(footer().state(), State::kNoMore); // told, but state and inset stay
  EXPECT_EQ(m_table->content_inset(), (EdgeInsets{0, 0, 0, 0}));
  advance(1);
  // Still the one reload from the first half of the test.
  EXPECT_EQ(m_screen->pullUps, 1);
  m_screen->showRefreshLabel(*m_table, false);
  EXPECT_TRUE(footer().statusLabel()->hidden());
}

TEST_F(RefreshTest, LoadingHeaderKeepsItselfInSight) {
  auto view = VMIVORefreshTableHeaderView::create(Rect{0, -600, 1024, 600}, 0);
  view->setTopDistance(64);
  view->setState(State::kLoading);
  struct Case {
    double offset;
    double top;
  };
  // While loading, the top inset is 64 plus the pulled distance held between 0 and 60: 30 gives
  // 94, 100 is capped at 60 and gives 124, and an offset of 20, inside the content, adds nothing.
  for (const Case c : {Case{-30, 94}, Case{-100, 124}, Case{20, 64}}) {
    m_table->set_content_offset({0, c.offset});
    // The header is in neither the table nor the screen's dictionaries, so its scroll handler is
    // called directly.
    view->ivoRefreshScrollViewDidScroll(*m_table);
    EXPECT_EQ(m_table->content_inset().top, c.top) << c.offset;
  }
}

TEST_F(RefreshTest, TimeStrings) {
  const auto now = platform::Clock::current()->wall_now();
  EXPECT_EQ(VMIVORefreshTableHeaderView::getTimeString(now.adding(-30)), "刚刚");
  // A time in the future counts as just now too.
  EXPECT_EQ(VMIVORefreshTableHeaderView::getTimeString(now.adding(100)), "刚刚");
  // Units are cut, not rounded: 125 s is 2 minutes, and 86399 s, one second short of a day, is
  // still 23 hours.
  EXPECT_EQ(VMIVORefreshTableHeaderView::getTimeString(now.adding(-125)), "2分钟前");
  EXPECT_EQ(VMIVORefreshTableHeaderView::getTimeString(now.adding(-7200)), "2小时前");
  EXPECT_EQ(VMIVORefreshTableHeaderView::getTimeString(now.adding(-86399)), "23小时前");
  // Two days ago: a 12-hour clock without AM or PM.
  const auto old = now.adding(-2 * 86400);
  const std::time_t t = static_cast<std::time_t>(old.seconds_since_1970);
  std::tm tm{};
  // The expected text is built in local time, so the test does not depend on the machine's time
  // zone.
  localtime_r(&t, &tm);
  char expected[64];
  // Hours 0 and 12 both print as 12, and hour 15 prints as 03.
  std::snprintf(expected, sizeof expected, "%04d/%02d/%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, tm.tm_min);
  EXPECT_EQ(VMIVORefreshTableHeaderView::getTimeString(old), expected);
}

TEST_F(RefreshTest, BaseHooksReachThePageNavigationAndTheCover) {
  std::vector<std::string> calls;
  auto& nav = VMPageNavigation::shared();
  // `nav` refers to the shared object and both hooks capture the local `calls` by reference, so
  // they must not outlive this test.
  nav.pushModlePage = [&](const std::shared_ptr<platform::ui::ViewController>& vc, bool animated) {
    calls.push_back("push " + vc->class_name() + (animated ? " animated" : ""));
  };
  nav.setIsloadingOrMovingRightView = [&](bool on) { calls.push_back(on ? "loading" : "idle"); };
  m_screen->pushModlePage(std::make_shared<platform::ui::ViewController>(), true);
  m_screen->setIsloadingView(true);
  // Drops the hooks while `calls` still exists. The push that follows then records nothing, which
  // is why two entries are expected and not three.
  nav = VMPageNavigation{};
  m_screen->pushModlePage(std::make_shared<platform::ui::ViewController>(), false); // nobody installed: nothing
  EXPECT_EQ(calls, (std::vector<std::string>{"push ViewController animated", "loading"}));

  struct RetryScreen : VMBaseViewController {
    int retries = 0;
    void retryButtonDown() override { ++retries; }
  };
  auto screen = std::make_shared<RetryScreen>();
  m_window->set_root_view_controller(screen);
  EXPECT_FALSE(screen->automaticallyAdjustsScrollViewInsets()); // system 8.4
  screen->showDefaultViewWithView(*screen->view(), 0);
  EXPECT_TRUE(screen->coverViewIsShow(*screen->view()));
  // The point is converted from the button's own coordinates for a tap on the window, so the test
  // need not know where the cover puts the button.
  m_window->tap(screen->view()->view_with_identifier("coverRetry")->convert_point_to({10, 10}, nullptr));
  EXPECT_EQ(screen->retries, 1);
  screen->hideDefaultImage(*screen->view());
  EXPECT_FALSE(screen->coverViewIsShow(*screen->view()));
}

// Below 7.0 a base screen tints its navigation bar a translucent grey and
// leaves the insets to the system; from 7.0 on it lays out its own insets
// and the bar keeps its colour.
TEST_F(RefreshTest, BaseScreenFollowsTheSystemVersion) {
  const platform::ui::Color grey = platform::ui::Color::white(224 / 255.0, 0.5);
  struct Case {
    const char* version;
    bool adjustsInsets;
    bool greyBar;
  } const cases[] = {{"6.1", true, true}, {"7.0", false, false}, {"8.4", false, false}};
  for (const Case& c : cases) {
    // Set before the screen is made, so that its construction and its view loading see the same
    // version. 7.0 is the boundary case and belongs to the newer side.
    platform::foundation::Device::current().set_system_version(c.version);
    auto screen = std::make_shared<VMBaseViewController>();
    auto nav = platform::ui::NavigationController::make(screen);
    m_window->set_root_view_controller(nav);
    ASSERT_TRUE(screen->is_view_loaded()) << c.version;
    EXPECT_EQ(screen->automaticallyAdjustsScrollViewInsets(), c.adjustsInsets) << c.version;
    EXPECT_EQ(nav->navigation_bar()->background_color() == grey, c.greyBar) << c.version;
  }
}

TEST_F(RefreshTest, NavigationViewPlacesItsTitle) {
  auto bar = VMNavigationView::create("music_topBg");
  EXPECT_EQ(bar->frame(), (Rect{0, 20, 1024, 50}));
  // The title leaves 100 points free on each side, 1024 - 2 * 100 = 824, until changeFrame below
  // gives it the full width.
  EXPECT_EQ(bar->labelTitle()->frame(), (Rect{100, 18, 824, 50}));
  bar->initBackButton({10, 5, 40, 40}, "back", "back_h");
  int backs = 0;
  bar->addBackBtnAction([&] { ++backs; });
  bar->setTitle("排行", platform::ui::Color::black());
  bar->changeFrame({0, 0, 1024, 64});
  EXPECT_EQ(bar->labelTitle()->frame(), (Rect{0, -2, 1024, 64}));
  EXPECT_EQ(bar->backgroundView()->frame(), (Rect{0, 0, 1024, 64})); // the picture covers the bar
  // The picture stretches past a one-point left cap and a 15-point top cap;
  // the back button keeps a second finger off every other control.
  ASSERT_TRUE(bar->backgroundView()->image());
  // Reached only with an image present: the assertion above ends the test otherwise, as these
  // lines dereference it.
  EXPECT_EQ(bar->backgroundView()->image()->cap_insets().left, 1);
  EXPECT_EQ(bar->backgroundView()->image()->cap_insets().top, 15);
  EXPECT_TRUE(bar->btnBack()->exclusive_touch());
  m_screen->view()->add_subview(bar);
  // The centre of the 40-point button at (10, 5), the bar having been moved to the origin by
  // changeFrame.
  m_window->tap({30, 25});
  EXPECT_EQ(backs, 1);
  renderPng(*bar, "navigation-view");
}

// A platform refresh control tagged with its table's tag - 10000 asks the
// table's pull-down reload; one of a table without a header asks nothing.
TEST_F(RefreshTest, ARefreshControlOfTheTableAsksThePullDownReload) {
  auto control = std::make_shared<platform::ui::Control>(Rect{0, 0, 10, 10});
  // 7 - 10000 = -9993; adding the offset back leads to the table's tag.
  control->set_tag(7 - VMUITableBaseViewController::kHeaderTagOffset);
  m_screen->RefreshViewControlEventValueChanged(*control);
  EXPECT_EQ(m_screen->pullDowns, 0) << "no header yet";
  m_screen->addTopRefreshView(m_table, 0);
  m_screen->RefreshViewControlEventValueChanged(*control);
  // No advance comes before this check: the control runs the hook at once, without the 0.2 s delay
  // of a pull.
  EXPECT_EQ(m_screen->pullDowns, 1);
  EXPECT_TRUE(m_screen->refreshDict().at(7)->isloading);
  // Handling the event does not store the control in the entity.
  EXPECT_FALSE(m_screen->refreshDict().at(7)->refreshView);
}
