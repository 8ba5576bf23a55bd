#include "app/UI/Channel/VMTemplatePageBaseController.h"

#include "app/UI/Channel/VMChannelTestSupport.h"
#include "app/UI/Channel/VmpTemplateLongVideoPages.h"
#include "app/UI/Channel/VmpTemplateVideoPages.h"
#include "platform/ui/ImageDownloader.h"

#include <functional>

namespace {

namespace ui = platform::ui;

// A page of any page type over n plain entries.
class LayoutPage : public VMTemplatePageBaseController {
public:
  LayoutPage(std::int32_t type, int n) : VMTemplatePageBaseController("c", "1") {
    m_curPageType = type;
    for (int i = 0; i < n; ++i) {
      auto e = std::make_shared<VmpMediaItemEntity>();
      e->mid = std::to_string(i);
      m_dataArray.push_back(e);
    }
  }
};

// Rows for n entries, and the first entry id and size of every row.
std::string rowsOf(std::int32_t type, int n) {
  LayoutPage page(type, n);
  std::string out = std::to_string(page.getTableViewRowCount()) + ":";
  for (int r = 0; r <= int(page.getTableViewRowCount()); ++r) {
    const auto items = page.getCurCellItemsData(ui::IndexPath{0, r});
    out += " " + (items.empty() ? std::string("-")
                                : *items.front()->mid + "x" + std::to_string(items.size()));
  }
  return out;
}

TEST(TemplatePageLayout, RowsAndTheirEntriesByPageType) {
  const std::vector<std::tuple<std::int32_t, int, std::string>> cases = {
      {2, 5, "1: 0x5 -"},     // layout 1: five in row 0
      {2, 6, "2: 0x5 5x1 -"}, // the second row holds entry 5 alone
      {2, 11, "2: 0x5 5x6 -"},
      {2, 12, "3: 0x5 5x6 11x1 -"},
      {6, 9, "2: 0x5 5x4 -"}, // layout 2: five, then four a row
      {6, 10, "3: 0x5 5x4 9x1 -"},
      {4, 11, "3: 0x5 5x5 10x1 -"}, // layout 6
      {1, 13, "3: 0x6 6x6 12x1 -"}, // layout 3: the media all-items page
      {16, 6, "2: - 0x5 5x1"},      // album lists: row 0 is the head row
      {17, 5, "2: - 0x4 4x1"},
      {0, 7, "0: -"},
      {20, 7, "0: -"},
      {11, 7, "0: -"}};
  for (const auto& [type, n, expected] : cases)
    EXPECT_EQ(rowsOf(type, n), expected) << type << " " << n;
}

class PagedCycleTest : public ChannelTest {
protected:
  void SetUp() override {
    m_page = std::make_shared<VMTemplateMediaPageRecomendController>("tv", "1");
    m_window->set_root_view_controller(m_page);
    pump();
  }
  std::vector<std::string> pages() const {
    std::vector<std::string> out;
    for (const auto& s : m_sent)
      out.push_back(s.query.at("pg").to_string());
    return out;
  }
  std::string mids() const {
    std::string out;
    for (const auto& e : m_page->dataArray())
      out += *VMTemplatePageBaseController::asItem(e)->mid + " ";
    return out;
  }
  std::shared_ptr<VMTemplateMediaPageRecomendController> m_page;
};

// A template page that goes cancels the picture downloads still running in
// the shared loader: none of them lands after it.
TEST_F(ChannelTest, ADestroyedTemplatePageCancelsThePictureDownloads) {
  auto& loader = platform::ui::ImageDownloader::shared();
  auto page = std::make_shared<VMTemplateMediaPageRecomendController>("tv", "1");
  struct Waiting : platform::ui::ImageDownloadObserver {
    void imageDownloaderDidLoad(const std::string&, const std::shared_ptr<const platform::ui::Image>&) override {}
    void imageDownloaderDidFail(const std::string&, const std::string&) override {}
  };
  auto waiting = std::make_shared<Waiting>();
  loader.imageForURL("http://pics/a.png", waiting);
  ASSERT_EQ(loader.loadingCount(), 1u);
  page.reset();
  EXPECT_EQ(loader.loadingCount(), 0u);
  EXPECT_EQ(loader.observerCount("http://pics/a.png"), 0u);
}

TEST_F(PagedCycleTest, GateSendsEachPageOnceAndLoadingFollowsWhatWasSent) {
  m_page->showPageRecommendList();
  m_page->showPageRecommendList();
  ASSERT_EQ(pages(), std::vector<std::string>{"1"});
  EXPECT_EQ(m_sent[0].key, 15u);
  EXPECT_EQ(m_sent[0].query.at("channel").to_string(), "1");
  EXPECT_EQ(m_sent[0].query.at("fudid").to_string(), "UDID-1");
  EXPECT_TRUE(m_page->isLoading());
  deliver(0, mediaPage(1, 0, 13, "40"));
  EXPECT_FALSE(m_page->isLoading());
  EXPECT_EQ(m_page->getTableViewRowCount(), 3u);
  // Pull-up asks page 2 once; a second pull-up while it is out is refused.
  m_page->reloadTableViewDataSourcePullup(*m_page->tableView());
  EXPECT_TRUE(m_page->isLoading());
  m_page->requestNextPageData();
  EXPECT_EQ(pages(), (std::vector<std::string>{"1", "2"}));
  // A failed page 2 puts the gate back, so it can be asked again.
  deliver(1, failure(2));
  EXPECT_FALSE(m_page->isLoading());
  EXPECT_EQ(m_page->requestingPageNum(), 1u);
  m_page->requestNextPageData();
  EXPECT_EQ(pages(), (std::vector<std::string>{"1", "2", "2"}));
  // A success without an entity is an answer without entries: a later page
  // adds nothing and is not asked again; page 1 empties the list and shows
  // the no-result cover.
  VMDisToUIDelegateEntity empty;
  empty.requestSourceType = 3;
  empty.assistantObj = pf::Value(std::int64_t(2));
  deliver(2, empty);
  EXPECT_EQ(m_page->dataArray().size(), 13u);
  m_page->requestNextPageData();
  EXPECT_EQ(pages().size(), 3u);
  m_page->reloadTableViewDataSourcePullDown(*m_page->tableView());
  ASSERT_EQ(pages().size(), 4u);
  empty.assistantObj = pf::Value(std::int64_t(1));
  deliver(3, empty);
  EXPECT_TRUE(m_page->dataArray().empty());
  EXPECT_TRUE(m_page->coverViewIsShow(*m_page->tableView()));
}

TEST_F(PagedCycleTest, AStatusBarTapScrollsToTheTopOnlyWhileTheTabsAreOnTop) {
  m_page->showPageRecommendList();
  deliver(0, mediaPage(1, 0, 13, "40"));
  auto& table = *m_page->tableView();
  const auto top = table.content_offset();
  struct Case {
    std::size_t pagesAbove;
    bool toTop;
  };
  for (const Case c : {Case{1, false}, Case{0, true}}) {
    m_pagesAbove = c.pagesAbove;
    table.set_content_offset(ui::Point{0, 400});
    pf::NotificationCenter::default_center().post(VMTemplatePageBaseController::kStatusBarTapped,
                                                  pf::Value(true));
    advance(1);
    EXPECT_EQ(table.content_offset().y, c.toTop ? top.y : 400) << c.pagesAbove;
  }
}

TEST_F(PagedCycleTest, ACachedAnswerAndTheNetworksReplaceThePageInsteadOfAddingItTwice) {
  m_page->showPageRecommendList();
  deliver(0, mediaPage(1, 0, 2, "6"));
  m_page->requestNextPageData();
  ASSERT_EQ(m_sent.size(), 2u);
  m_sent[1].done(mediaPage(2, 2, 2, "6", 1));
  m_sent[1].done(mediaPage(2, 20, 2, "6"));
  pump();
  EXPECT_EQ(mids(), "m0 m1 m20 m21 ");
  m_page->requestNextPageData();
  deliver(2, mediaPage(3, 4, 2, "6"));
  EXPECT_EQ(mids(), "m0 m1 m20 m21 m4 m5 ");
  EXPECT_EQ(m_page->curPageNum(), 3u);
  // Everything is here: no further page is asked for.
  m_page->requestNextPageData();
  EXPECT_EQ(m_sent.size(), 3u);
}

TEST_F(PagedCycleTest, AnswersSentBeforeAPullDownNeverLandInTheNewList) {
  m_page->showPageRecommendList();
  deliver(0, mediaPage(1, 0, 3, "9"));
  m_page->requestNextPageData();
  m_page->reloadTableViewDataSourcePullDown(*m_page->tableView());
  ASSERT_EQ(pages(), (std::vector<std::string>{"1", "2", "1"}));
  deliver(2, mediaPage(1, 100, 3, "9"));
  deliver(1, mediaPage(2, 3, 3, "9"));
  EXPECT_EQ(mids(), "m100 m101 m102 ");
  EXPECT_EQ(m_page->curPageNum(), 1u);
}

TEST_F(PagedCycleTest, APullDownStartsThePagingAgainSoPullUpAsksPageTwoNext) {
  m_page->showPageRecommendList();
  deliver(0, mediaPage(1, 0, 13, "40"));
  m_page->reloadTableViewDataSourcePullup(*m_page->tableView());
  deliver(1, mediaPage(2, 13, 13, "40"));
  m_page->reloadTableViewDataSourcePullDown(*m_page->tableView());
  deliver(2, mediaPage(1, 100, 13, "40"));
  EXPECT_EQ(m_page->curPageNum(), 1u);
  m_page->reloadTableViewDataSourcePullup(*m_page->tableView());
  ASSERT_EQ(pages(), (std::vector<std::string>{"1", "2", "1", "2"}));
  deliver(3, mediaPage(2, 113, 13, "40"));
  EXPECT_EQ(m_page->dataArray().size(), 26u);
  // A cached page 1 with page 2 answered before the network's page 1: page 2
  // is asked again rather than skipped.
  m_page->reloadTableViewDataSourcePullDown(*m_page->tableView());
  m_sent[4].done(mediaPage(1, 200, 13, "40", 1));
  pump();
  m_page->reloadTableViewDataSourcePullup(*m_page->tableView());
  deliver(5, mediaPage(2, 213, 13, "40"));
  m_sent[4].done(mediaPage(1, 300, 13, "40"));
  pump();
  m_page->reloadTableViewDataSourcePullup(*m_page->tableView());
  ASSERT_EQ(pages().back(), "2");
  deliver(6, mediaPage(2, 313, 13, "40"));
  EXPECT_EQ(mids().substr(0, 10), "m300 m301 ");
  EXPECT_EQ(m_page->dataArray().size(), 26u);
}

// However the pages run on, a list ends once it holds its total or a later
// page comes back empty: the footer says so and nothing more is asked.
TEST_F(PagedCycleTest, AListEndsAtItsTotalOrAnEmptyPageAndTheFooterSaysSo) {
  struct Case {
    const char* name;
    std::string total;
    std::vector<std::pair<int, int>> pages; // first entry and count of pages 2, 3, ...
  };
  const Case cases[] = {
      {"exactly the total", "40", {{13, 13}, {26, 13}, {39, 1}}},
      {"a later page repeats the first", "40", {{13, 13}, {26, 13}, {0, 13}}},
      {"the total says more than there is", "45", {{13, 13}, {26, 13}, {39, 1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    m_sent.clear();
    m_page->showPageRecommendList();
    deliver(0, mediaPage(1, 0, 13, c.total));
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      m_page->reloadTableViewDataSourcePullup(*m_page->tableView());
      ASSERT_EQ(m_sent.size(), i + 2);
      deliver(i + 1, mediaPage(std::int64_t(i) + 2, c.pages[i].first, c.pages[i].second, c.total));
    }
    auto& table = *m_page->tableView();
    EXPECT_FALSE(m_page->shouldReloadMore(table));
    m_page->requestNextPageData();
    EXPECT_EQ(m_sent.size(), c.pages.size() + 1);
    // The person drags the list's end 60 points up and lets go.
    table.set_content_offset(
        ui::Point{0, std::max(0.0, table.content_size().height - table.frame().size.height)});
    const ui::Point at = table.convert_point_to({500, 300}, nullptr);
    m_window->touch_down(0, at);
    m_window->touch_move(0, {at.x, at.y - 30});
    m_window->touch_move(0, {at.x, at.y - 60});
    const auto& footer = *m_page->refreshBottomDict().begin()->second->refreshHeaderView;
    EXPECT_EQ(footer.statusLabel()->text(), "没有更多内容了");
    m_window->touch_up(0, {at.x, at.y - 60});
    advance(2);
    EXPECT_EQ(m_sent.size(), c.pages.size() + 1) << "the footer asks for nothing more";
  }
}

// A channel's list shows no scroll bar while a finger drags it, whichever
// template page (plain or grouped list) holds it.
TEST_F(ChannelTest, TemplateListsDrawNoScrollBarWhileDragged) {
  using Make = std::function<std::shared_ptr<VMTemplatePageBaseController>()>;
  const std::vector<std::pair<const char*, Make>> cases = {
      {"recommend",
       [] { return std::make_shared<VMTemplateMediaPageRecomendController>("tv", "1"); }},
      {"special", [] { return std::make_shared<VmpTemplatePageSpecialController>("tv", "1"); }},
      {"video recommend",
       [] { return std::make_shared<VmpTemplateVideoRecommendController>("ugc", "4"); }},
  };
  for (const auto& [what, make] : cases) {
    auto page = make();
    m_window->set_root_view_controller(page);
    pump();
    auto& table = *page->tableView();
    table.set_content_size({1024, 5000});
    m_window->touch_down(0, {500, 600});
    m_window->touch_move(0, {500, 500});
    m_window->touch_move(0, {500, 400});
    EXPECT_TRUE(table.dragging()) << what;
    EXPECT_TRUE(table.scroll_indicator_rects().empty()) << what;
    m_window->touch_up(0, {500, 400});
    m_sent.clear();
  }
}

// Offline, a pull-down still asks page 1 again on the recommend and special
// pages (the request itself reports the failure); the
// all-items and video pages end it at once with the no-network prompt.
TEST_F(ChannelTest, PullDownWithoutNetworkAsksPageOneAgainExceptOnTheFilterAndVideoPages) {
  using Make = std::function<std::shared_ptr<VMTemplatePageBaseController>()>;
  const std::vector<std::tuple<const char*, Make, bool>> cases = {
      {"recommend",
       [] { return std::make_shared<VMTemplateMediaPageRecomendController>("tv", "1"); }, true},
      {"special", [] { return std::make_shared<VmpTemplatePageSpecialController>("tv", "1"); },
       true},
      {"all", [] { return std::make_shared<VMTemplateMediaPageAllController>("tv", "1"); }, false},
      {"video list", [] { return std::make_shared<VMTemplateVideoController>("ugc", "4"); }, false},
      {"top", [] { return std::make_shared<VmpTemplateVideoTopController>("ugc", "4"); }, false},
      {"video recommend",
       [] { return std::make_shared<VmpTemplateVideoRecommendController>("ugc", "4"); }, false},
  };
  for (const auto& [what, make, asks] : cases) {
    m_netUp = true;
    auto page = make();
    m_window->set_root_view_controller(page);
    pump();
    // Whatever the page asked for on load has failed: nothing is loading.
    for (std::size_t i = 0; i < m_sent.size(); ++i) {
      if (m_sent[i].done) m_sent[i].done(failure(1));
      pump(); // an answer may ask for the next request
    }
    ASSERT_FALSE(page->isLoading()) << what;
    m_sent.clear();
    m_prompts.clear();
    m_netUp = false;
    page->reloadTableViewDataSourcePullDown(*page->tableView());
    pump();
    ASSERT_EQ(m_sent.size(), asks ? 1u : 0u) << what;
    if (asks) {
      EXPECT_EQ(m_sent[0].query.at("pg").to_string(), "1") << what;
      m_sent[0].done(failure(1));
      pump();
    } else {
      EXPECT_EQ(m_prompts, std::vector<std::int32_t>{2}) << what;
    }
    m_sent.clear();
  }
}

TEST_F(PagedCycleTest, FirstPageFailureShowsTheRetryCoverAndLaterPagesAPrompt) {
  m_page->showPageRecommendList();
  deliver(0, failure(1));
  EXPECT_TRUE(m_page->coverViewIsShow(*m_page->tableView()));
  m_page->retryButtonDown();
  ASSERT_EQ(pages(), (std::vector<std::string>{"1", "1"}));
  deliver(1, mediaPage(1, 0, 13, "40"));
  EXPECT_FALSE(m_page->coverViewIsShow(*m_page->tableView()));
  m_page->requestNextPageData();
  m_prompts.clear();
  deliver(2, failure(2));
  EXPECT_EQ(m_prompts, std::vector<std::int32_t>{3});
  EXPECT_EQ(m_page->dataArray().size(), 13u);
  // An empty first page shows the no-result cover.
  m_page->reloadTableViewDataSourcePullDown(*m_page->tableView());
  deliver(3, mediaPage(1, 0, 0, "0"));
  EXPECT_TRUE(m_page->dataArray().empty());
  EXPECT_TRUE(m_page->coverViewIsShow(*m_page->tableView()));
}

TEST_F(PagedCycleTest, PreloadAsksOncePerContentHeightPastHalfOfIt) {
  m_page->showPageRecommendList();
  deliver(0, mediaPage(1, 0, 13, "40"));
  auto& table = *m_page->tableView();
  table.set_content_size(ui::Size{1024, 1000});
  table.set_content_offset(ui::Point{0, 100});
  m_page->preLoadNextPageData(table); // records the height only
  table.set_content_offset(ui::Point{0, 400});
  m_page->preLoadNextPageData(table);
  EXPECT_EQ(m_sent.size(), 1u);
  table.set_content_offset(ui::Point{0, 501});
  m_page->preLoadNextPageData(table);
  m_page->preLoadNextPageData(table);
  EXPECT_EQ(pages(), (std::vector<std::string>{"1", "2"}));
}

} // namespace
