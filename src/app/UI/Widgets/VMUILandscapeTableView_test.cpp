/*
 * Drives the carousel on a simulated clock and window, and checks the page index, the counters,
 * the panel and the calls to the delegate. The tests make the banner through the fixture, load a
 * list and, where the carousel has to run, call pump() to let the flow view finish its rebuild,
 * since scrolling starts only then. After that advance() moves time on, and taps and drags go
 * through the window rather than straight to the banner's methods.
 */
#include "app/UI/Widgets/VMUILandscapeTableView.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

using platform::ui::Rect;

namespace {

// Both callbacks write into one list, so a test can check their order and that no further call
// came.
struct FocusDelegate : VMHomePageCellDelegate {
  std::vector<std::string> events;
  void didselectIndex(std::int64_t i) override { events.push_back("select " + std::to_string(i)); }
  void reportAdInfo(std::int64_t i) override { events.push_back("ad " + std::to_string(i)); }
};

// The two picture addresses differ, as type 0 shows the banner one and type 1 the focus one.
std::shared_ptr<VMHomePageFocusEntity> item(const std::string& name, const std::string& templ = "mplay",
                                            bool ad = false) {
  auto e = std::make_shared<VMHomePageFocusEntity>();
  e->name = name;
  e->focusTemplate = templ;
  e->banner = "http://pics/" + name + ".png";
  e->focus = "http://pics/" + name + "-f.png";
  e->aword = "about " + name;
  e->update = "更新至10集";
  e->isAd = ad;
  return e;
}

VMUILandscapeTableView::FocusList items(int n) {
  VMUILandscapeTableView::FocusList list;
  for (int i = 0; i < n; ++i) list.push_back(item("item" + std::to_string(i)));
  return list;
}

} // namespace

class FocusTest : public WidgetsTest {
protected:
  // The delegate is set before data is loaded because the reload itself already reports an ad at
  // index 0.
  std::shared_ptr<VMUILandscapeTableView> make(int type) {
    auto v = VMUILandscapeTableView::create(type, nullptr, true);
    v->setDelegate(m_delegate);
    rootView().add_subview(v);
    return v;
  }
  std::shared_ptr<FocusDelegate> m_delegate = std::make_shared<FocusDelegate>();
};

TEST_F(FocusTest, AdvancesEveryThreeTicksAndWrapsAround) {
  auto banner = make(0);
  EXPECT_EQ(banner->frame(), (Rect{0, 0, 1024, 326}));
  banner->startScroll(); // no data yet: nothing
  EXPECT_FALSE(banner->isScrolling());
  banner->reloadTableWithArray(items(4));
  EXPECT_TRUE(banner->focusDataLoaded());
  EXPECT_FALSE(banner->isScrolling()); // resumes once the carousel has rebuilt
  pump();
  EXPECT_TRUE(banner->isScrolling());
  EXPECT_EQ(banner->count(), 1); // one tick at once...
  m_clock->run_due();
  EXPECT_EQ(banner->count(), 2); // ...and one at the next opportunity
  EXPECT_EQ(banner->flowView()->inUseCells().size(), 3u);
  std::vector<std::int64_t> pages;
  // The first move needs only 1 second, as the start has already counted two ticks. Moves fall at
  // about 1, 4, 7, 10 and 13 seconds; the loop ends at 15.5, before the next at 16, so each turn
  // sees one move.
  for (int i = 0; i < 5; ++i) {
    advance(i == 0 ? 1 : 3);
    advance(0.5); // the move's animation
    pages.push_back(banner->currentPage());
    EXPECT_EQ(banner->flowView()->currentPageIndex(), banner->currentPage());
  }
  EXPECT_EQ(pages, (std::vector<std::int64_t>{1, 2, 3, 0, 1}));
  EXPECT_EQ(banner->pageControl()->currentPage(), 1);
  EXPECT_EQ(banner->nameLabel()->text(), "item1");
  banner->stopScroll();
  // The second call finds the carousel stopped and returns early. The 10 seconds below would be
  // enough for several moves if the timer still ran.
  banner->stopScroll();
  advance(10);
  EXPECT_EQ(banner->currentPage(), 1);
  renderPng(*banner, "focus-home");
}

TEST_F(FocusTest, ShortListsArePaddedAndBlankPagesAreTappable) {
  auto banner = make(0);
  banner->reloadTableWithArray(items(1));
  EXPECT_EQ(banner->focusEntityArray().size(), 3u);
  EXPECT_EQ(banner->pageControl()->numberOfPages(), 3);
  pump();
  advance(1.5);
  EXPECT_EQ(banner->currentPage(), 1); // the padded list advances

  banner->reloadTableWithArray(items(2));
  pump();
  // Stopped so that the timer cannot move a page while the test sets its own. setPageInfo()
  // changes the banner's index only, so the flow view has to be moved twice to reach page 2 as
  // well.
  banner->stopScroll();
  banner->setPageInfo(2);
  banner->flowView()->scrollToNextPage();
  banner->flowView()->scrollToNextPage();
  advance(0.5);
  ASSERT_EQ(banner->flowView()->currentPageIndex(), 2);
  m_window->tap({400, 160});
  EXPECT_EQ(m_delegate->events, std::vector<std::string>{"select 3"});
}

TEST_F(FocusTest, AdvertisingItemsAreReportedWhenTheyBecomeCurrent) {
  auto banner = make(1);
  EXPECT_EQ(banner->pageControl(), nullptr);
  EXPECT_EQ(banner->frame().size.height, 306);
  banner->reloadTableWithArray(VMUILandscapeTableView::FocusList{item("ad", "web", true), item("a"), item("b", "vplay", true)});
  EXPECT_EQ(m_delegate->events, std::vector<std::string>{"ad 0"});
  pump();
  advance(1.5);
  // Moves come at about 1 and 4 seconds. Page 1 is no ad and adds no event.
  advance(3);
  EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"ad 0", "ad 2"}));
  renderPng(*banner, "focus-live");
}

TEST_F(FocusTest, UserActionsDelayOrPauseTheAdvance) {
  auto banner = make(0);
  banner->reloadTableWithArray(items(5));
  pump();
  // Dots: left of the middle goes back (item 0 -> 4), and the wait becomes 5.
  const Rect dots = banner->pageControl()->frame();
  m_window->tap({dots.origin.x + 10, dots.mid_y()});
  EXPECT_EQ(banner->currentPage(), 4);
  EXPECT_EQ(banner->waitTime(), 5);
  advance(0.5);
  EXPECT_EQ(banner->flowView()->currentPageIndex(), 4);
  EXPECT_EQ(banner->count(), 1); // the tick the start left for the next opportunity
  // The count goes from 1 to 4 here and reaches the wait of 5 one second later, when the page
  // wraps from 4 to 0.
  advance(3);
  EXPECT_EQ(banner->currentPage(), 4);
  advance(1);
  EXPECT_EQ(banner->currentPage(), 0);
  EXPECT_EQ(banner->waitTime(), 3);
  advance(0.5);
  m_window->tap({dots.max_x() - 10, dots.mid_y()});
  EXPECT_EQ(banner->currentPage(), 1);
  advance(0.5);

  // A swipe waits 5 ticks too.
  m_window->drag({700, 160}, {100, 160}, 4);
  EXPECT_EQ(banner->currentPage(), 2);
  EXPECT_EQ(banner->waitTime(), 5);
  EXPECT_EQ(banner->count(), 0);

  // A long press pauses until the finger lifts.
  m_window->touch_down(0, {400, 160});
  // Held long enough to be recognised as a long press, which stops the timer.
  advance(1);
  EXPECT_FALSE(banner->isScrolling());
  advance(10);
  EXPECT_EQ(banner->currentPage(), 2);
  m_window->touch_up(0, {400, 160});
  EXPECT_TRUE(banner->isScrolling());
}

// An empty list after a loaded one keeps the old pages on screen: the
// placeholder comes to the front but stays hidden.
TEST_F(FocusTest, EmptyListAfterALoadedOneKeepsTheOldPages) {
  auto banner = make(0);
  banner->reloadTableWithArray(items(3));
  pump();
  EXPECT_TRUE(banner->focusDefaultImage()->hidden());
  banner->reloadTableWithArray(std::nullopt);
  // The last subview is the front one, so this checks the order apart from visibility.
  EXPECT_EQ(banner->subviews().back(), banner->focusDefaultImage());
  EXPECT_TRUE(banner->focusDefaultImage()->hidden());
  EXPECT_EQ(banner->pageControl()->numberOfPages(), 1);
  EXPECT_TRUE(banner->focusDataLoaded());
  // A move of the old pages names no item.
  m_window->drag({500, 160}, {200, 160}, 4);
  EXPECT_TRUE(banner->focusEntityArray().empty());
}

TEST_F(FocusTest, TopicPanelByTemplate) {
  auto banner = make(0);
  struct Case {
    const char* templ;
    std::string update;
    Rect name;
    bool sub_shown;
  };
  const Case cases[] = {{"mplay", "更新至10集", {828, 78, 176, 25}, true},
                        {"mplay", "", {828, 95, 176, 25}, false},
                        {"web", "x", {828, 95, 176, 25}, false},
                        {"vplay", "x", {828, 95, 176, 25}, false},
                        {"mtopic", "x", {828, 95, 176, 25}, false}};
  // setPageInfo(0) runs within the reload, so the labels can be checked without pump(). One banner
  // serves all cases, which also covers the change from one template's layout to the next.
  for (const auto& c : cases) {
    auto e = item("片名", c.templ);
    e->update = c.update;
    banner->reloadTableWithArray(VMUILandscapeTableView::FocusList{e, item("b"), item("c")});
    EXPECT_EQ(banner->nameLabel()->frame(), c.name) << c.templ;
    // With mplay and an empty update the label may be unhidden but without text, so both are
    // tested.
    EXPECT_EQ(!banner->subNameLabel()->hidden() && !banner->subNameLabel()->text().empty(), c.sub_shown)
        << c.templ << c.update;
  }
  auto long_title = item(std::string(40, 'W'), "vplay");
  banner->reloadTableWithArray(VMUILandscapeTableView::FocusList{long_title, item("b"), item("c")});
  // A title wider than the panel takes two lines 5 points apart, from y 65.
  EXPECT_EQ(banner->nameLabel()->frame().origin, (platform::ui::Point{828, 65}));
  EXPECT_LE(banner->nameLabel()->frame().size.width, 176);
  EXPECT_EQ(banner->nameLabel()->lineSpacing(), 5);
}
