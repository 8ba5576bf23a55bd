#include "app/UI/Widgets/VmpPageFlowView.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

#include "platform/ui/Label.h"

#include <cmath>

using platform::ui::Rect;

namespace {

// Pages are image views named "p<index>"; in type 1 each has a caption
// (tag 1) and a back view (tag 2, alpha 0.5) as the focus carousel makes them.
struct Pages : VmpPageFlowViewDataSource, VmpPageFlowViewDelegate {
  std::int64_t count = 5;
  platform::ui::Size size{400, 200};
  bool captions = false;
  std::vector<std::size_t> asked;
  std::vector<std::string> events;
  std::optional<std::int64_t> numberOfPagesInFlowView(VmpPageFlowView&) override { return count; }
  std::optional<platform::ui::Size> sizeForPageInFlowView(VmpPageFlowView&) override { return size; }
  std::shared_ptr<platform::ui::View> flowViewCellForPageAtIndex(VmpPageFlowView&, std::size_t i) override {
    asked.push_back(i);
    auto page = std::make_shared<platform::ui::ImageView>(
        Rect{0, 0, size.width, size.height},
        std::make_shared<const platform::ui::Image>(platform::ui::Image::filled(8, 8, platform::ui::Color::blue())));
    page->set_identifier("p" + std::to_string(i));
    if (captions) {
      auto caption = std::make_shared<platform::ui::Label>(Rect{}, "caption " + std::to_string(i));
      caption->set_tag(1);
      page->add_subview(caption);
      auto back = std::make_shared<platform::ui::View>(Rect{});
      back->set_alpha(0.5);
      back->set_tag(2);
      page->add_subview(back);
    }
    return page;
  }
  void reloadDataFinished() override { events.push_back("finished"); }
  void didScrollToPage(std::int64_t p, VmpPageFlowView&) override { events.push_back("page " + std::to_string(p)); }
  void didSelectItemAtIndex(std::int64_t i, VmpPageFlowView&) override { events.push_back("select " + std::to_string(i)); }
};

std::string names(const std::vector<std::shared_ptr<platform::ui::View>>& views) {
  std::string out;
  for (const auto& v : views) out += (out.empty() ? "" : " ") + v->identifier();
  return out;
}
std::string names(const std::deque<std::shared_ptr<platform::ui::View>>& views) {
  return names(std::vector<std::shared_ptr<platform::ui::View>>(views.begin(), views.end()));
}
// Slot numbers of the views in use (x / page width).
std::string slots(const VmpPageFlowView& flow) {
  std::string out;
  for (const auto& v : flow.inUseCells())
    out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(std::floor(v->frame().origin.x / flow.pageSize().width)));
  return out;
}

} // namespace

class PageFlowTest : public WidgetsTest {
protected:
  void build(int type, std::int64_t count, Rect frame = {0, 0, 400, 200}) {
    m_pages->count = count;
    m_pages->captions = type == 1;
    m_flow = VmpPageFlowView::create(frame);
    m_flow->setFlowType(type);
    m_flow->setDataSource(m_pages);
    m_flow->setDelegate(m_pages);
    m_flow->setDefaultImageView(std::make_shared<platform::ui::ImageView>());
    rootView().add_subview(m_flow);
    m_flow->reloadData();
    pump();
  }
  // A finger swipe across the carousel's centre by `dx` points.
  void swipe(double dx) {
    const double y = m_flow->frame().mid_y();
    const double x = m_flow->frame().mid_x();
    m_window->drag({x, y}, {x + dx, y}, 4);
  }
  std::shared_ptr<Pages> m_pages = std::make_shared<Pages>();
  std::shared_ptr<VmpPageFlowView> m_flow;
};

TEST_F(PageFlowTest, FewerThanThreePagesShowOnlyTheDefaultView) {
  for (std::int64_t n : {0, 1, 2}) {
    m_pages->events.clear();
    build(0, n);
    EXPECT_TRUE(m_flow->inUseCells().empty()) << n;
    EXPECT_FALSE(m_flow->scrollView()->scroll_enabled()) << n;
    ASSERT_EQ(m_flow->scrollView()->subviews().size(), 1u) << n;
    EXPECT_EQ(m_flow->scrollView()->subviews()[0], m_flow->defaultImageView());
    EXPECT_EQ(m_flow->defaultImageView()->frame(), m_flow->frame());
    EXPECT_EQ(m_pages->events, std::vector<std::string>{"finished"}) << n;
    EXPECT_FALSE(m_flow->scrollToNextPage());
  }
}

TEST_F(PageFlowTest, BuildStartsAtPageZeroWithTheRingAround) {
  build(0, 5);
  EXPECT_EQ(m_pages->asked, (std::vector<std::size_t>{4, 0, 1, 3, 2}));
  EXPECT_EQ(names(m_flow->inUseCells()), "p4 p0 p1");
  EXPECT_EQ(names(m_flow->reusableCells()), "p3 p2");
  EXPECT_EQ(slots(*m_flow), "0 1 2");
  EXPECT_EQ(m_flow->scrollView()->content_offset().x, 400);
  EXPECT_EQ(m_flow->scrollView()->content_size(), (platform::ui::Size{1200, 200}));
  // A banner drag draws no scroll indicator.
  m_window->touch_down(0, {200, 100});
  m_window->touch_move(0, {150, 100});
  EXPECT_TRUE(m_flow->scrollView()->dragging());
  EXPECT_TRUE(m_flow->scrollView()->scroll_indicator_rects().empty());
  m_window->touch_cancel();
  EXPECT_TRUE(m_flow->scrollView()->scroll_enabled());
  EXPECT_EQ(m_flow->validPageValue(-3), 4);
  EXPECT_EQ(m_flow->validPageValue(5), 0);
}

TEST_F(PageFlowTest, SwipesWrapAroundBothWays) {
  build(0, 5);
  struct Step {
    double dx;
    std::int64_t page;
    const char* in_use;
    const char* queue;
  };
  const Step steps[] = {{-250, 1, "p0 p1 p2", "p4 p3"}, {-250, 2, "p1 p2 p3", "p0 p4"},
                        {-250, 3, "p2 p3 p4", "p1 p0"}, {-250, 4, "p3 p4 p0", "p2 p1"},
                        {-250, 0, "p4 p0 p1", "p3 p2"}, {250, 4, "p3 p4 p0", "p2 p1"},
                        {100, 4, "p3 p4 p0", "p2 p1"}};
  for (const auto& s : steps) {
    m_pages->events.clear();
    swipe(s.dx);
    EXPECT_EQ(m_flow->currentPageIndex(), s.page) << s.dx;
    EXPECT_EQ(names(m_flow->inUseCells()), s.in_use);
    EXPECT_EQ(names(m_flow->reusableCells()), s.queue);
    EXPECT_EQ(slots(*m_flow), "0 1 2");
    EXPECT_EQ(m_flow->scrollView()->content_offset().x, 400);
    // A swipe that settles back on the centre still reports the page.
    if (std::abs(s.dx) > 200) {
      EXPECT_EQ(m_pages->events, std::vector<std::string>{"page " + std::to_string(s.page)});
    }
  }
}

// reloadData marks the carousel for good: a pass of its own layout (its
// size changed) rebuilds it from page 0, while a pass over the window that
// leaves it untouched keeps the page shown.
TEST_F(PageFlowTest, TheReloadMarkStaysForEveryLaterLayoutOfTheCarousel) {
  build(0, 5);
  EXPECT_TRUE(m_flow->needsReload());
  swipe(-250);
  ASSERT_EQ(m_flow->currentPageIndex(), 1);
  rootView().set_needs_layout();
  m_window->layout_if_needed();
  EXPECT_EQ(m_flow->currentPageIndex(), 1);
  m_flow->set_frame({0, 0, 400, 210});
  m_window->layout_if_needed();
  EXPECT_EQ(m_flow->currentPageIndex(), 0);
  EXPECT_EQ(names(m_flow->inUseCells()), "p4 p0 p1");
  EXPECT_TRUE(m_flow->needsReload());
}

TEST_F(PageFlowTest, ProgramMovesAnimateThePagesOnTheClock) {
  struct Case {
    int type;
    std::int64_t count;
  };
  for (const Case c : {Case{0, 5}, Case{1, 5}, Case{0, 3}, Case{1, 3}, Case{0, 4}}) {
    build(c.type, c.count, c.type == 1 ? Rect{0, 0, 600, 220} : Rect{0, 0, 400, 200});
    for (std::int64_t step = 1; step <= c.count + 1; ++step) {
      ASSERT_TRUE(m_flow->scrollToNextPage()) << c.type << "/" << c.count;
      EXPECT_FALSE(m_flow->scrollView()->scroll_enabled());
      advance(0.5);
      EXPECT_TRUE(m_flow->scrollView()->scroll_enabled());
      EXPECT_EQ(m_flow->currentPageIndex(), step % c.count);
      ASSERT_EQ(m_flow->inUseCells().size(), 3u) << c.type << "/" << c.count << " step " << step;
      // The centre page shows the current page (type 1 may show a copy).
      if (c.type == 0 || c.count > 3) {
        EXPECT_EQ(m_flow->inUseCells()[1]->identifier(), "p" + std::to_string(step % c.count));
      }
      EXPECT_EQ(m_flow->inUseCells()[1]->frame().origin.x, 1 * m_flow->pageSize().width);
    }
    m_flow->scrollToPrePage();
    advance(0.5);
    EXPECT_EQ(m_flow->currentPageIndex(), 0) << c.type << "/" << c.count;
    m_flow->remove_from_superview();
  }
}

TEST_F(PageFlowTest, FourPagesParkTheSingleQueuedViewOnSlotTwo) {
  build(0, 4);
  EXPECT_EQ(names(m_flow->reusableCells()), "p2");
  ASSERT_TRUE(m_flow->scrollToNextPage());
  advance(0.5);
  EXPECT_EQ(names(m_flow->inUseCells()), "p0 p1 p2");
  ASSERT_EQ(m_flow->reusableCells().size(), 1u);
  EXPECT_EQ(m_flow->reusableCells()[0]->identifier(), "p3");
  EXPECT_EQ(m_flow->reusableCells()[0]->frame(), m_flow->slotRect(2));
}

TEST_F(PageFlowTest, ScaledTypeDragsShowAFourthPageAndSettle) {
  build(1, 3, {0, 0, 600, 220});
  EXPECT_EQ(m_flow->scrollView()->frame(), (Rect{100, 10, 400, 200}));
  const auto& in_use = m_flow->inUseCells();
  EXPECT_EQ(in_use[0]->frame(), m_flow->insetSlotRect(0));
  EXPECT_EQ(in_use[1]->frame(), m_flow->slotRect(1));
  EXPECT_EQ(in_use[1]->view_with_tag(2)->alpha(), 0);
  EXPECT_EQ(in_use[0]->view_with_tag(2)->alpha(), 0.5);
  // Caption along the bottom: 22 points of a full-height page.
  EXPECT_EQ(in_use[1]->view_with_tag(1)->frame(), (Rect{0, 178, 400, 22}));

  // Towards the previous page past half a page: page 1 moves to slot -1.
  m_window->touch_down(0, {300, 100});
  m_window->touch_move(0, {300 + 250, 100});
  ASSERT_EQ(m_flow->inUseCells().size(), 4u);
  EXPECT_EQ(m_flow->inUseCells()[0]->identifier(), "p1");
  EXPECT_EQ(m_flow->inUseCells()[0]->frame(), m_flow->insetSlotRect(-1));
  EXPECT_TRUE(m_flow->isAddedUseCell());
  m_window->touch_up(0, {300 + 250, 100});
  EXPECT_EQ(m_flow->currentPageIndex(), 2);
  EXPECT_EQ(names(m_flow->inUseCells()), "p1 p2 p0");
  EXPECT_FALSE(m_flow->isAddedUseCell());
  EXPECT_EQ(m_flow->inUseCells()[1]->frame(), m_flow->slotRect(1));
  EXPECT_EQ(m_flow->inUseCells()[1]->view_with_tag(2)->alpha(), 0);
  renderPng(rootView(), "page-flow");
}

TEST_F(PageFlowTest, ScaledDragsThatTurnBackSettleOnThePageShown) {
  // A drag past half a page towards the previous page shows a fourth view;
  // the finger then turns back. Wherever the carousel comes to rest, the
  // centre view is the current page and three views stand at rest.
  struct Case {
    std::int64_t count;
    double back_to; // the finger's last x offset from where it went down
    std::int64_t page;
    const char* in_use;
    const char* queue;
  };
  const Case cases[] = {
      {5, 20, 0, "p4 p0 p1", "p3 p2"},   // back to the centre page
      {5, -250, 1, "p0 p1 p2", "p4 p3"}, // on to the next page
      {3, 20, 0, "p2 p0 p1", ""},
      {3, -250, 1, "p0 p1 p2", ""},
  };
  for (const auto& c : cases) {
    build(1, c.count, {0, 0, 600, 220});
    m_window->touch_down(0, {300, 100});
    m_window->touch_move(0, {300 + 250, 100});
    ASSERT_TRUE(m_flow->isAddedUseCell());
    m_window->touch_move(0, {300 + c.back_to, 100});
    m_window->touch_up(0, {300 + c.back_to, 100});
    const std::string what = std::to_string(c.count) + " pages, to " + std::to_string(c.back_to);
    EXPECT_EQ(m_flow->currentPageIndex(), c.page) << what;
    EXPECT_EQ(names(m_flow->inUseCells()), c.in_use) << what;
    EXPECT_EQ(names(m_flow->reusableCells()), c.queue) << what;
    EXPECT_FALSE(m_flow->isAddedUseCell()) << what;
    ASSERT_EQ(m_flow->inUseCells().size(), 3u) << what;
    EXPECT_EQ(m_flow->inUseCells()[0]->frame(), m_flow->insetSlotRect(0)) << what;
    EXPECT_EQ(m_flow->inUseCells()[1]->frame(), m_flow->slotRect(1)) << what;
    EXPECT_EQ(m_flow->inUseCells()[2]->frame(), m_flow->insetSlotRect(2)) << what;
    m_flow->remove_from_superview();
  }
}

TEST_F(PageFlowTest, ProgramMovesWaitWhileAFingerDrags) {
  // The focus carousel's timer asks for the next page every few seconds; a
  // drag under way keeps the pages, and the move is refused.
  for (int type : {0, 1}) {
    build(type, 5, {0, 0, 600, 220});
    m_window->touch_down(0, {300, 100});
    m_window->touch_move(0, {300 + 250, 100});
    EXPECT_FALSE(m_flow->scrollToNextPage()) << type;
    m_flow->scrollToPrePage();
    advance(0.5);
    m_window->touch_move(0, {300 - 250, 100});
    m_window->touch_up(0, {300 - 250, 100});
    EXPECT_EQ(m_flow->currentPageIndex(), 1) << type;
    EXPECT_EQ(names(m_flow->inUseCells()), "p0 p1 p2") << type;
    EXPECT_EQ(names(m_flow->reusableCells()), "p4 p3") << type;
    EXPECT_EQ(m_flow->inUseCells()[1]->frame(), m_flow->slotRect(1)) << type;
    // Once the finger is up the moves work again.
    EXPECT_TRUE(m_flow->scrollToNextPage()) << type;
    advance(0.5);
    EXPECT_EQ(m_flow->currentPageIndex(), 2) << type;
    EXPECT_EQ(m_flow->inUseCells()[1]->identifier(), "p2") << type;
    m_flow->remove_from_superview();
  }
}

TEST_F(PageFlowTest, ScaledDragEasesThePagesAfterTheFinger) {
  build(1, 5, {0, 0, 600, 220});
  const auto centre = m_flow->inUseCells()[1];
  m_window->touch_down(0, {300, 100});
  m_window->touch_move(0, {300 + 100, 100}); // a quarter page: 2.5 points in
  const Rect scaled{400 + 2.5, 2.5, 395, 195};
  EXPECT_EQ(centre->frame(), scaled);
  EXPECT_EQ(centre->presentation().bounds.size, (platform::ui::Size{400, 200})); // not yet drawn smaller
  advance(VmpPageFlowView::kCellAnimationDuration);
  EXPECT_EQ(centre->presentation().bounds.size, scaled.size);
  m_window->touch_up(0, {300 + 100, 100});
}

TEST_F(PageFlowTest, TapsSelectTheCentrePageOnly) {
  build(1, 5, {0, 0, 600, 220});
  m_window->tap({300, 100}); // the centre page
  m_window->tap({50, 100});  // a side page outside the scroll view
  EXPECT_EQ(m_pages->events, (std::vector<std::string>{"finished", "select 0"}));
  // A drag that starts on a side page still moves the carousel.
  m_window->drag({50, 100}, {50 - 250, 100}, 4);
  EXPECT_EQ(m_flow->currentPageIndex(), 1);

  build(0, 5, {0, 300, 400, 200});
  m_pages->events.clear();
  m_window->tap({200, 400});
  EXPECT_EQ(m_pages->events, std::vector<std::string>{"select 0"});
}
