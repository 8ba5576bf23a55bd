/*
 * Exercises two paging containers: the horizontal one with tabs and a vertical one whose lower
 * page changes height with the scroll offset. Page objects write their parent and appearance calls
 * into a log owned by the test, and the tests compare that log, the frames and the colours after
 * simulated touches or offset changes. Appearance calls may wait for the next run-loop pass, so a
 * test pumps, usually through take(), before it expects them.
 */
#include "app/UI/Widgets/VMKPPagesContainer.h"
#include "app/UI/Widgets/VmpVerticalPagesViewController.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

using platform::ui::Rect;

namespace {

// A page that records its appearance calls into a shared log.
class Page : public platform::ui::ViewController {
public:
  // The log is borrowed, not owned, so it must outlive every call the page receives.
  Page(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) { set_title(m_name); }
  void will_move_to_parent(platform::ui::ViewController*) override { m_log->push_back(m_name + " will-move"); }
  void did_move_to_parent(platform::ui::ViewController*) override { m_log->push_back(m_name + " did-move"); }

protected:
  void view_will_appear(bool) override { m_log->push_back(m_name + " appear"); }
  void view_did_disappear(bool) override { m_log->push_back(m_name + " disappear"); }

private:
  std::string m_name;
  std::vector<std::string>* m_log;
};

} // namespace

// Holds the log that its pages share, so the order of entries across pages can be checked as well
// as their content.
class PagesContainerTest : public WidgetsTest {
protected:
  // Takes at most 3 pages, the length of names. The height of 454 is the default bar of 54 plus
  // 400 for the pages, and the colours are set before the pages are handed over.
  std::shared_ptr<VMKPPagesContainer> make(int pages) {
    auto c = VMKPPagesContainer::create({100, 50, 600, 454});
    c->setPageItemsTitleColor(platform::ui::Color::gray());
    c->setSelectedPageItemTitleColor(platform::ui::Color::red());
    rootView().add_subview(c->view());
    std::vector<std::shared_ptr<platform::ui::ViewController>> list;
    const char* names[] = {"剧集", "相关", "评论"};
    for (int i = 0; i < pages; ++i) list.push_back(std::make_shared<Page>(names[i], &m_log));
    c->setViewControllers(list);
    return c;
  }
  // Pumps first so that calls put off to the next pass are included, then empties the log, so each
  // result holds only what came since the last take().
  std::vector<std::string> take() {
    pump();
    return std::exchange(m_log, {});
  }
  std::vector<std::string> m_log;
};

TEST_F(PagesContainerTest, FirstFillShowsPageZeroOnTheNextPass) {
  auto c = make(3);
  EXPECT_EQ(c->view()->frame(), (Rect{100, 50, 600, 454}));
  EXPECT_EQ(c->scrollView()->frame(), (Rect{0, 54, 600, 400}));
  // Read before any pump: only the parent calls have arrived, in pairs and in page order, and no
  // page has appeared yet.
  EXPECT_EQ(m_log, (std::vector<std::string>{"剧集 will-move", "剧集 did-move", "相关 will-move", "相关 did-move",
                                             "评论 will-move", "评论 did-move"}));
  EXPECT_EQ(take().size(), 7u); // + "剧集 appear" on the next pass
  ASSERT_EQ(c->topBar()->itemViews().size(), 3u);
  // The bar's 600 points shared by 3 tabs make 200 each, so tab 1 starts at 200.
  EXPECT_EQ(c->topBar()->itemViews()[1]->frame(), (Rect{200, 0, 200, 54}));
  // Pages are as wide as the scroll view, so page 2 starts at 2 * 600 = 1200 and the content is 3
  // * 600 = 1800 wide.
  EXPECT_EQ(c->viewControllers()[2]->view()->frame(), (Rect{1200, 0, 600, 400}));
  EXPECT_EQ(c->scrollView()->content_size(), (platform::ui::Size{1800, 400}));
  EXPECT_EQ(c->topBar()->itemViews()[0]->title_color(platform::ui::ControlState::kNormal), platform::ui::Color::red());
  // One tab wide, on the last point of the bar: 54 - 1 = 53.
  EXPECT_EQ(c->topBar()->indicatorview()->frame(), (Rect{0, 53, 200, 1}));
}

TEST_F(PagesContainerTest, TabTouchesAndSwipesSelectPages) {
  auto c = make(3);
  take();
  // The selected tab again: disappear now, appear on the next pass.
  m_window->tap({150, 70});
  // The container starts at (100, 50), so the touch at (150, 70) falls 50 points into tab 0, which
  // spans 0 to 200. The log is read here without take(), so this entry is still there for the next
  // check.
  EXPECT_EQ(m_log, std::vector<std::string>{"剧集 disappear"});
  EXPECT_EQ(take(), (std::vector<std::string>{"剧集 disappear", "剧集 appear"}));
  // Tab 0 -> 2 in one animation: colours and offset together.
  m_window->tap({650, 70});
  // The touch at x = 650 is 550 inside the bar, within tab 2 (400 to 600). Page 1 hears nothing
  // although it lies between the two.
  EXPECT_EQ(take(), (std::vector<std::string>{"剧集 disappear", "评论 appear"}));
  EXPECT_EQ(c->selectedIndex(), 2u);
  EXPECT_EQ(c->scrollView()->content_offset().x, 1200);
  EXPECT_EQ(c->topBar()->itemViews()[2]->title_color(platform::ui::ControlState::kNormal), platform::ui::Color::red());
  EXPECT_EQ(c->topBar()->itemViews()[0]->title_color(platform::ui::ControlState::kNormal), platform::ui::Color::gray());
  // Gives the indicator's slide time to end; its frame is read only then, at 2 * 200 = 400.
  advance(0.3);
  EXPECT_EQ(c->topBar()->indicatorview()->frame().origin.x, 400);
  // No scroll indicator is drawn under the finger, on the pages or the tabs.
  m_window->touch_down(0, {400, 300});
  m_window->touch_move(0, {450, 300});
  EXPECT_TRUE(c->scrollView()->dragging());
  EXPECT_TRUE(c->scrollView()->scroll_indicator_rects().empty());
  m_window->touch_cancel();
  take(); // settled back on the same page
  EXPECT_EQ(c->selectedIndex(), 2u);
  EXPECT_FALSE(c->topBar()->scrollView()->shows_horizontal_scroll_indicator());
  // A swipe back settles on page 1 through the non-animated path.
  m_window->drag({400, 300}, {400 + 350, 300}, 4);
  // Pulling 350 points to the right takes the offset from 1200 to about 850, which is nearer to
  // page 1 at 600 than to page 2 at 1200.
  EXPECT_EQ(c->selectedIndex(), 1u);
  EXPECT_EQ(take(), (std::vector<std::string>{"评论 disappear", "相关 appear"}));
  // The pages must take touches again once the swipe has settled.
  EXPECT_TRUE(c->scrollView()->user_interaction_enabled());
  renderPng(rootView(), "pages-container");
}

// With a single page even a touch on its tab logs nothing, and the current index keeps its initial
// -1. The second half replaces a single page by an empty list, which must be accepted.
TEST_F(PagesContainerTest, OneChildHearsNoAppearanceCalls) {
  auto c = make(1);
  EXPECT_EQ(take(), (std::vector<std::string>{"剧集 will-move", "剧集 did-move"}));
  m_window->tap({150, 70});
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(c->currentSelectedIndex(), -1);
  auto empty = VMKPPagesContainer::create({0, 0, 300, 300});
  empty->setViewControllers({std::make_shared<platform::ui::ViewController>()});
  empty->setViewControllers({});
  EXPECT_TRUE(empty->viewControllers().empty());
}

// An empty list after a full one selects page 0 and lays out no pages: the
// strip no longer scrolls to the views the earlier pages left behind.
TEST_F(PagesContainerTest, AnEmptyListLeavesNoStripToScroll) {
  auto c = make(3);
  take();
  m_window->tap({650, 70});
  take();
  ASSERT_EQ(c->selectedIndex(), 2u);
  c->setViewControllers({});
  advance(0.3);
  EXPECT_EQ(c->selectedIndex(), 0u);
  // No pages make the content 0 wide, while the height stays that of the scroll view. The offset
  // had been 1200 on page 2 and must come back to 0.
  EXPECT_EQ(c->scrollView()->content_size(), (platform::ui::Size{0, 400}));
  EXPECT_EQ(c->scrollView()->content_offset().x, 0);
  EXPECT_TRUE(c->scrollView()->user_interaction_enabled());
}

class VerticalPagesTest : public WidgetsTest {};

TEST_F(VerticalPagesTest, BottomPageGrowsWithTheOffset) {
  auto c = std::make_shared<VmpVerticalPagesViewController>();
  rootView().add_subview(c->view());
  auto top = std::make_shared<platform::ui::ViewController>();
  auto bottom = std::make_shared<platform::ui::ViewController>();
  auto list = std::make_shared<platform::ui::ScrollView>(Rect{0, 45, 313, 262});
  list->set_tag(10);
  bottom->view()->add_subview(list);
  c->setViewControllers({top, bottom});
  auto scroll = c->scrollView();
  EXPECT_EQ(scroll->content_size(), (platform::ui::Size{313, 959}));
  // The tagged list is already inside the bottom page when the pages are handed over, and must be
  // the one found.
  EXPECT_EQ(c->buttomTableView(), list);
  struct Case {
    double offset;
    double page;
    double list_h;
    bool list_scrolls;
  };
  // The rows run in order on one container, and some keep the height of the row before. Between 0
  // and 309 the page is 307 plus the offset, so 100 gives 407; 309 itself keeps the 607 left by
  // 300; 400 gives the full 307 + 309 = 616; 0 and -20 keep that 616. The list is always 45 less
  // than the page, and of these offsets it scrolls itself only from 300 up.
  const Case cases[] = {{100, 407, 362, false}, {300, 607, 562, true}, {309, 607, 562, true},
                        {400, 616, 571, true},  {0, 616, 571, false},  {-20, 616, 571, false},
                        {50, 357, 312, false}};
  for (const auto& k : cases) {
    scroll->set_content_offset({0, k.offset});
    EXPECT_EQ(c->buttomView()->frame(), (Rect{0, 345, 313, k.page})) << k.offset;
    EXPECT_EQ(list->frame(), (Rect{0, 45, 313, k.list_h})) << k.offset;
    EXPECT_EQ(list->scroll_enabled(), k.list_scrolls) << k.offset;
  }
  // The last row left the page at 357; a new layout puts it back to its base height of 307.
  c->layoutSubviews();
  EXPECT_EQ(bottom->view()->frame(), (Rect{0, 345, 313, 307}));
}

TEST_F(VerticalPagesTest, AppearanceGoesToTheEpisodePageOnly) {
  std::vector<std::string> log;
  auto c = std::make_shared<VmpVerticalPagesViewController>();
  auto episodes = std::make_shared<Page>("episodes", &log);
  auto related = std::make_shared<Page>("related", &log);
  // Picks the page by identity. It stands second in the list, so being first cannot be what earns
  // it the calls.
  c->isEpisodePage = [&](const platform::ui::ViewController& p) { return &p == episodes.get(); };
  c->setViewControllers({related, episodes});
  c->begin_appearance_transition(true, false);
  c->end_appearance_transition();
  c->begin_appearance_transition(false, false);
  c->end_appearance_transition();
  // The exact match also shows that the related page heard nothing and that handing over the pages
  // made no parent calls, since Page would have logged them.
  EXPECT_EQ(log, (std::vector<std::string>{"episodes appear", "episodes disappear"}));
}
