#include "app/UI/Home/VmpHomePageViewController.h"

#include "app/CommonService/VMHomePageEntity.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "platform/ui/NavigationController.h"

#include <string>
#include <vector>

namespace {

using Page = VmpHomePageViewController;
using platform::ui::IndexPath;

struct Sent {
  std::uint64_t key;
  std::optional<pf::Dictionary> query;
  Page::Completion done;
};

class FakeAds : public VmpHomeFocusAdSource {
public:
  bool shouldRequestDeliver() override { return allow; }
  void requestDeliver() override { ++delivers; }
  std::vector<VmpHomeFocusAd> adInfos() const override { return ads; }
  bool allow = true;
  int delivers = 0;
  std::vector<VmpHomeFocusAd> ads;
};

std::shared_ptr<VmpHomePageContentEntity> tile(const std::string& templ,
                                               const std::string& name = "t") {
  auto t = std::make_shared<VmpHomePageContentEntity>();
  t->itemTemplate = templ;
  t->name = name;
  t->mid = name;
  return t;
}

std::shared_ptr<VMHomePageBlockEntity> block(const std::string& templ, int tiles,
                                             const std::string& code = "") {
  auto b = std::make_shared<VMHomePageBlockEntity>();
  b->block_template = templ;
  b->block_name = "block " + templ;
  b->channel = std::make_shared<VmpHomePageChannelEntity>();
  b->channel->code = code;
  b->contents.emplace();
  for (int i = 0; i < tiles; ++i)
    b->contents->push_back(tile("mplay", templ + std::to_string(i)));
  return b;
}

std::shared_ptr<VMHomePageFocusEntity> focus(const std::string& templ, const std::string& name) {
  auto f = std::make_shared<VMHomePageFocusEntity>();
  f->focusTemplate = templ;
  f->name = name;
  return f;
}

VMDisToUIDelegateEntity success(std::shared_ptr<VMHomePageEntity> entity, int source = 3) {
  VMDisToUIDelegateEntity r;
  r.requestSourceType = source;
  r.returnType = 0;
  r.returnObj = std::move(entity);
  return r;
}

VMDisToUIDelegateEntity failure(int source) {
  VMDisToUIDelegateEntity r;
  r.requestSourceType = source;
  r.returnType = 1;
  return r;
}

class HomePageTest : public WidgetsTest {
protected:
  HomePageTest() {
    m_saved = Page::hooks();
    auto& h = Page::hooks();
    h.request = [this](std::uint64_t key, std::optional<pf::Dictionary> q, Page::Completion done) {
      m_sent.push_back({key, std::move(q), std::move(done)});
    };
    h.showPrompt = [this](std::int32_t t) { m_prompts.push_back(t); };
    h.hidePrompt = [this](std::int32_t t) { m_hidden.push_back(t); };
    h.isNetAvailable = [this] { return m_netUp; };
    h.tableViewTopDistance = [] { return 0.0; };
    h.requestChannelList = [this] { ++m_channelRequests; };
    h.udid = [] { return std::string("UDID-1"); };
  }
  ~HomePageTest() override { Page::hooks() = m_saved; }

  void show(std::uint32_t type = 0) {
    m_page = std::make_shared<Page>(type);
    m_page->setFocusAdController(m_ads);
    m_window->set_root_view_controller(m_page);
    pump();
  }
  void deliver(size_t i, const VMDisToUIDelegateEntity& r) {
    ASSERT_LT(i, m_sent.size());
    m_sent[i].done(r);
    pump();
  }
  static std::shared_ptr<VMHomePageEntity> sample() {
    auto e = std::make_shared<VMHomePageEntity>();
    e->focus = Page::FocusList{focus("mplay", "f1"), focus("odd", "x"), focus("web", "f2"),
                               focus("lplay", "f3"), focus("vtopic", "f4")};
    auto poster = block("poster", 14, "movie");
    auto still = block("still", 8);
    still->contents->insert(still->contents->begin() + 1, tile("unknown", "gone"));
    auto other = block("text", 6);
    auto small = block("poster", 5);
    e->blocks = Page::Blocks{poster, still, other, small};
    return e;
  }
  std::vector<std::string> bannerNames() const {
    std::vector<std::string> out;
    for (const auto& f : m_page->focusArray())
      out.push_back(f->name.value_or(""));
    return out;
  }

  Page::Hooks m_saved;
  std::vector<Sent> m_sent;
  std::vector<std::int32_t> m_prompts;
  std::vector<std::int32_t> m_hidden;
  bool m_netUp = true;
  int m_channelRequests = 0;
  std::shared_ptr<FakeAds> m_ads = std::make_shared<FakeAds>();
  std::shared_ptr<Page> m_page;
};

// In its navigation controller from system 7.0 the page fills the screen
// under the 64-point bar: the table is 717 high from the top and its banner
// starts at the bar's foot, not under it.
TEST_F(HomePageTest, TheBannerStartsBelowTheNavigationBar) {
  Page::hooks().tableViewTopDistance = [] { return 64.0; };
  m_page = std::make_shared<Page>(0);
  m_page->setFocusAdController(m_ads);
  auto nav = platform::ui::NavigationController::make(m_page);
  m_window->set_root_view_controller(nav);
  pump();
  auto& table = *m_page->tableView();
  EXPECT_EQ(table.convert_rect_to(table.bounds(), nullptr).size.height, 717);
  auto banner = table.table_header_view();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->convert_rect_to(banner->bounds(), nullptr).origin.y, 64);
  const auto bar = nav->navigation_bar();
  const platform::ui::Rect b = bar->convert_rect_to(bar->bounds(), nullptr);
  EXPECT_EQ(b.origin.y + b.size.height, 64);
}

TEST_F(HomePageTest, BlocksBecomeRowsOfWholeTilesAndUnknownTemplatesAreDropped) {
  show();
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(m_sent[0].key, Page::kHomeRequestKey);
  EXPECT_FALSE(m_sent[0].query.has_value());
  EXPECT_EQ(m_prompts, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(m_ads->delivers, 1);

  deliver(0, success(sample()));
  EXPECT_EQ(m_hidden, (std::vector<std::int32_t>{0}));
  auto& table = *m_page->tableView();
  ASSERT_EQ(table.number_of_sections(), 4);
  struct Row {
    int section;
    int rows;
    size_t tiles;
    std::vector<double> heights;
  };
  const std::vector<Row> expected = {
      {0, 2, 12, {310, 275}}, // 14 posters cut to two rows of six
      {1, 2, 8, {236, 201}},  // the unknown tile goes, the block stays
      {2, 0, 6, {}},          // neither still nor poster: no rows
      {3, 0, 0, {}},          // fewer posters than a row: no rows at all
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.section);
    EXPECT_EQ(table.number_of_rows(e.section), e.rows);
    EXPECT_EQ(m_page->homeAllDataArray()[size_t(e.section)]->contents->size(), e.tiles);
    for (int r = 0; r < e.rows; ++r) {
      EXPECT_DOUBLE_EQ(m_page->height_for_row(table, IndexPath{e.section, r}),
                       e.heights[size_t(r)]);
    }
  }
  for (const auto& t : *m_page->homeAllDataArray()[1]->contents)
    EXPECT_NE(t->name, "gone");
  EXPECT_EQ(bannerNames(), (std::vector<std::string>{"f1", "f2", "f3", "f4"}));
  EXPECT_EQ(m_page->tableHeaderView()->focusEntityArray().size(), 4u);

  // The first poster row carries the header with "more" (the block names a channel).
  auto cell = std::dynamic_pointer_cast<VmpHomePageCell>(table.cell_for_row(IndexPath{0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->cellType(), 4);
  EXPECT_EQ(cell->headerViewItem()->nameLable()->text(), "block poster");
  EXPECT_FALSE(cell->headerViewItem()->focusButton()->hidden());
  ASSERT_EQ(cell->itemViewArray().size(), 6u);
  EXPECT_DOUBLE_EQ(cell->itemViewArray()[5]->frame().origin.x, 25 + 5 * 166);
  EXPECT_DOUBLE_EQ(cell->itemViewArray()[5]->frame().size.height, 257);

  renderPng(*m_page->view(), "home-page");
  // A copy a person can open: home-page.png in the test's working folder.
  std::string error;
  EXPECT_TRUE(platform::ui::Renderer::render_png(*m_page->view(), "home-page.png", &error))
      << error;
}

// The tab bar (55 points at the screen's foot, from y 713) lies over the
// pages; the table, below the tab's navigation bar, ends 4 points into it
// (at 717 on the screen, as on the device), not 48.
TEST_F(HomePageTest, TheTableEndsAtTheTabBarsTop) {
  m_page = std::make_shared<Page>(0);
  m_page->setFocusAdController(m_ads);
  m_window->set_root_view_controller(platform::ui::NavigationController::make(m_page));
  pump();
  const auto& table = *m_page->tableView();
  EXPECT_EQ(table.convert_rect_to(table.bounds(), nullptr).max_y(), 717);
}

TEST_F(HomePageTest, TapOnATileAndOnMoreReachTheDelegate) {
  show();
  deliver(0, success(sample()));
  std::vector<std::pair<std::int64_t, std::int64_t>> taps;
  m_page->onItemTapped = [&](std::int64_t s, std::int64_t i) { taps.emplace_back(s, i); };
  auto& table = *m_page->tableView();
  table.layout_if_needed();
  auto first = std::dynamic_pointer_cast<VmpHomePageCell>(table.cell_for_row(IndexPath{0, 0}));
  ASSERT_TRUE(first);
  first->headerViewItem()->itemHeaderClick();
  // A real tap on the third tile of the second still row, once scrolled into view.
  table.scroll_to_row(IndexPath{1, 1}, platform::ui::TableViewScrollPosition::kTop);
  table.layout_if_needed();
  auto cell = std::dynamic_pointer_cast<VmpHomePageCell>(table.cell_for_row(IndexPath{1, 1}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->cellType(), 3);
  EXPECT_FALSE(cell->headerViewItem());
  // Each tile's picture has its thin translucent frame (18 points down in a later row).
  for (const auto& item : cell->itemViewArray()) {
    auto picture = std::dynamic_pointer_cast<VmpIVOImageViewWithBorder>(item->imageView());
    ASSERT_TRUE(picture && picture->topLine());
    EXPECT_EQ(picture->frame().origin.y, 18);
  }
  const auto rect = table.rect_for_row(IndexPath{1, 1});
  const double y = rect.origin.y - table.content_offset().y + 100;
  m_window->tap({25 + 2 * 249 + 100, y});
  EXPECT_EQ(taps, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, -1}, {1, 6}}));
}

// In a four-column row the name (one line when an aword follows) is drawn at
// the top of its two-line label, above the aword, not across it.
TEST_F(HomePageTest, AStillTilesNameIsDrawnAboveItsAword) {
  show();
  auto e = sample();
  for (const auto& t : *(*e->blocks)[1]->contents) {
    if (t->name != "still2") t->aword = "aword"; // the third tile shown has none
  }
  deliver(0, success(e));
  auto& table = *m_page->tableView();
  table.scroll_to_row(IndexPath{1, 0}, platform::ui::TableViewScrollPosition::kTop);
  table.layout_if_needed();
  auto cell = std::dynamic_pointer_cast<VmpHomePageCell>(table.cell_for_row(IndexPath{1, 0}));
  ASSERT_TRUE(cell);
  ASSERT_EQ(cell->cellType(), 2);
  for (size_t k : {size_t(0), size_t(1)}) {
    const auto& item = cell->itemViewArray()[k];
    auto name = std::dynamic_pointer_cast<VmpCustomUILabel>(item->nameLable());
    ASSERT_TRUE(name);
    const auto& aword = item->subNameLable();
    EXPECT_FALSE(aword->hidden());
    EXPECT_EQ(name->number_of_lines(), 1);
    const auto drawn = name->textRectForBounds(name->frame(), name->number_of_lines());
    EXPECT_EQ(drawn.origin.y, name->frame().origin.y);
    EXPECT_LE(drawn.origin.y + drawn.size.height, aword->frame().origin.y) << k;
  }
  // Without an aword the name may take both lines.
  const auto& bare = cell->itemViewArray()[2];
  EXPECT_TRUE(bare->subNameLable()->hidden());
  EXPECT_EQ(bare->nameLable()->number_of_lines(), 2);
}

// A four-column name too wide for one line, with no aword under it, takes
// two lines 4 points apart in a label grown to hold them (from system 7.0);
// the tile's next name starts again at the tile's width without spacing.
TEST_F(HomePageTest, AWrappingStillNameGetsItsLineSpacing) {
  const std::string wide = "一部名字很长的电视剧第二季全集高清版本精彩预告"; // 23 x 15 points
  struct Case {
    const char* version;
    const char* aword;
    std::string name;
    double spacing;
    platform::ui::Size size;
  } cases[] = {
      {"8.4", "", wide, 4, {225, 40}},
      {"8.4", "aword", wide, 0, {227, 38}}, // one line: no spacing
      {"8.4", "", "短名", 0, {227, 38}},    // fits: no spacing
      {"6.1", "", wide, 0, {227, 38}},
  };
  for (std::int32_t type : {2, 3}) {
    const platform::ui::Rect frame(0, 0, 227, type == 2 ? 183 : 201);
    for (const auto& c : cases) {
      platform::foundation::Device::current().set_system_version(c.version);
      auto item = VmpHomePageCellItemView::create(frame, type);
      auto e = tile("mplay", c.name);
      e->aword = c.aword;
      item->setCellData(e, "still");
      const auto& name = item->nameLable();
      EXPECT_EQ(name->line_spacing(), c.spacing) << c.version << " " << c.name << " " << c.aword;
      EXPECT_EQ(name->frame().size, c.size) << c.version << " " << c.name << " " << c.aword;
      EXPECT_EQ(name->frame().origin.y, item->imageUpOffset() + 136);
    }
    // A reused tile: the wide name's spacing and narrowed width do not stay.
    platform::foundation::Device::current().set_system_version("8.4");
    auto item = VmpHomePageCellItemView::create(frame, type);
    item->setCellData(tile("mplay", wide), "still");
    item->setCellData(tile("mplay", "短名"), "still");
    EXPECT_EQ(item->nameLable()->line_spacing(), 0);
    EXPECT_EQ(item->nameLable()->frame().size.width, 227);
  }
}

// Two fingers at once on a tile and on its row's "more" open one page, not
// two: the first finger's button keeps the touch to itself.
TEST_F(HomePageTest, ATileAndMoreTouchedTogetherFireOnce) {
  struct Clicks : PageViewItemDelegate {
    std::vector<std::string> log;
    void clickPageViewItem(std::int64_t, std::int64_t) override { log.push_back("tile"); }
    void clickPageViewItemHeader(std::int64_t) override { log.push_back("more"); }
  };
  auto clicks = std::make_shared<Clicks>();
  auto header = VmpHomePageCellItemView::create(platform::ui::Rect(0, 0, 700, 50),
                                                VmpHomePageCellItemView::kHeaderType);
  auto item = VmpHomePageCellItemView::create(platform::ui::Rect(0, 100, 227, 183), 2);
  for (const auto& v : {header, item}) {
    v->setDelegate(clicks);
    rootView().add_subview(v);
  }
  header->focusButton()->set_hidden(false);
  const platform::ui::Point onMore{650, 30}, onTile{100, 200};
  for (const auto& [first, second] : {std::pair{onTile, onMore}, std::pair{onMore, onTile}}) {
    m_window->touch_down(0, first);
    m_window->touch_down(1, second);
    m_window->touch_up(0, first);
    m_window->touch_up(1, second);
  }
  EXPECT_EQ(clicks->log, (std::vector<std::string>{"tile", "more"}));
}

TEST_F(HomePageTest, AdsMergeAtTheirLocationsWhicheverAnswerComesLast) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> locations;
    bool adsFirst;
    std::vector<std::string> banner;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"two inside", {4, 2}, false, {"f1", "ad2", "f2", "ad4", "f3", "f4"}, {"2", "4"}},
      {"past the end", {9}, true, {"f1", "f2", "f3", "f4", "ad9"}, {"5"}},
      {"not positive", {0, -3}, false, {"f1", "f2", "f3", "f4"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_sent.clear();
    m_ads->ads.clear();
    for (auto l : c.locations)
      m_ads->ads.push_back({l, "pic" + std::to_string(l), "link", "ad" + std::to_string(l), ""});
    show();
    if (c.adsFirst) {
      m_page->requestFoucesAdDeliverFinished();
      EXPECT_EQ(m_page->advtReportManagers().size(), 0u);
    }
    deliver(0, success(sample()));
    if (!c.adsFirst) m_page->requestFoucesAdDeliverFinished();
    EXPECT_EQ(bannerNames(), c.banner);
    std::vector<std::string> keys;
    for (const auto& [k, ad] : m_page->advtReportManagers())
      keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
    for (const auto& f : m_page->focusArray())
      EXPECT_EQ(f->isAd, f->name->starts_with("ad"));
  }
}

TEST_F(HomePageTest, AReloadThatFailsDoesNotDuplicateAds) {
  m_ads->ads = {{2, "pic", "link", "ad2", ""}};
  show();
  deliver(0, success(sample()));
  m_page->requestFoucesAdDeliverFinished();
  m_page->requestAllData();
  deliver(1, failure(3));
  m_page->requestFoucesAdDeliverFinished();
  EXPECT_EQ(bannerNames(), (std::vector<std::string>{"f1", "ad2", "f2", "f3", "f4"}));
  EXPECT_EQ(m_page->tableHeaderView()->focusEntityArray().size(), 5u);
}

// An ad's picture address reaches its banner item in its absolute form:
// completed where it lacks a path, and none at all where the ad server sent
// no address or one without a scheme and a host (the item then shows the
// banner's default picture rather than asking for a broken address).
TEST_F(HomePageTest, AnAdsPictureAddressIsTakenInItsAbsoluteForm) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"http://ads.test/focus/1.png", "http://ads.test/focus/1.png"},
      {"http://ads.test", "http://ads.test/"},
      {"", std::nullopt},
      {"focus/1.png", std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    m_ads->ads.push_back(
        {std::int64_t(i + 1), cases[i].first, "link", "ad" + std::to_string(i), ""});
  show();
  deliver(0, success(sample()));
  m_page->requestFoucesAdDeliverFinished();
  std::size_t seen = 0;
  for (const auto& f : m_page->focusArray()) {
    if (!f->isAd) continue;
    const auto& c = cases.at(std::stoul(f->name->substr(2)));
    EXPECT_EQ(f->banner, c.second) << "material \"" << c.first << "\"";
    ++seen;
  }
  EXPECT_EQ(seen, cases.size());
}

// The focus-video source's ads go in after the pictures, each at its
// location in the banner as it stands by then: a picture already there moves
// one place on, with its reports.
TEST_F(HomePageTest, VideoAdsMergeAfterThePictureAds) {
  auto videos = std::make_shared<FakeAds>();
  m_ads->ads = {{1, "pic1", "link", "ad1", ""}, {3, "pic3", "link", "ad3", ""}};
  videos->ads = {{9, "", "vlink", "video9", ""}, {3, "", "vlink", "video3", ""}};
  for (auto& v : videos->ads)
    v.video = "http://v/" + v.title + ".mp4";
  m_page = std::make_shared<Page>(0);
  m_page->setFocusAdController(m_ads);
  m_page->setFocusVideoAdController(videos);
  m_window->set_root_view_controller(m_page);
  pump();
  EXPECT_EQ(videos->delivers, 1);
  m_page->requestFouceVideoAdDeliverFinished();
  EXPECT_TRUE(m_page->advtReportManagers().empty()); // the home answer is not in yet
  deliver(0, success(sample()));
  EXPECT_EQ(bannerNames(),
            (std::vector<std::string>{"ad1", "f1", "video3", "ad3", "f2", "f3", "f4", "video9"}));
  std::vector<std::string> keys;
  for (const auto& [k, ad] : m_page->advtReportManagers())
    keys.push_back(k + "=" + ad.title);
  EXPECT_EQ(keys, (std::vector<std::string>{"1=ad1", "3=video3", "4=ad3", "8=video9"}));
  for (const auto& f : m_page->focusArray()) {
    EXPECT_EQ(f->video.value_or(""),
              f->name->starts_with("video") ? "http://v/" + *f->name + ".mp4" : "");
  }
  // The pictures' answer comes later: one merge of both, no item twice.
  m_page->requestFoucesAdDeliverFinished();
  EXPECT_EQ(m_page->tableHeaderView()->focusEntityArray().size(), 8u);
  EXPECT_EQ(m_page->advtReportManagers().size(), 4u);
}

TEST_F(HomePageTest, FailureWithNothingShownShowsTheCoverAndRetryReloads) {
  show();
  // A failed cache read with the network up changes nothing visible.
  deliver(0, failure(1));
  EXPECT_FALSE(m_page->coverViewIsShow(*m_page->view()));
  deliver(0, failure(3));
  EXPECT_TRUE(m_page->coverViewIsShow(*m_page->view()));
  EXPECT_EQ(m_prompts, (std::vector<std::int32_t>{0}));

  m_page->retryButtonDown();
  ASSERT_EQ(m_sent.size(), 2u);
  EXPECT_EQ(m_channelRequests, 1);
  deliver(1, success(sample()));
  EXPECT_FALSE(m_page->coverViewIsShow(*m_page->view()));
  EXPECT_EQ(m_page->tableView()->number_of_rows(0), 2);
}

TEST_F(HomePageTest, CacheFailureWithoutNetworkShowsTheCover) {
  m_netUp = false;
  show();
  deliver(0, failure(1));
  EXPECT_TRUE(m_page->coverViewIsShow(*m_page->view()));
}

TEST_F(HomePageTest, FailureAfterGoodDataKeepsItAndToasts) {
  for (bool netUp : {true, false}) {
    SCOPED_TRACE(netUp);
    m_sent.clear();
    m_prompts.clear();
    show();
    deliver(0, success(sample()));
    m_netUp = netUp;
    m_page->requestAllData();
    deliver(1, failure(3));
    EXPECT_EQ(m_prompts.back(), netUp ? 3 : 2);
    EXPECT_FALSE(m_page->coverViewIsShow(*m_page->view()));
    EXPECT_EQ(m_page->tableView()->number_of_rows(0), 2);
    m_netUp = true;
  }
}

TEST_F(HomePageTest, PullDownReloadsOnceWhileLoading) {
  show();
  deliver(0, success(sample()));
  ASSERT_EQ(m_sent.size(), 1u);
  auto pullOnce = [&] {
    // Below the banner, whose carousel takes horizontal drags of its own.
    m_window->touch_down(0, {500, 400});
    m_window->touch_move(0, {500, 400 + 40});
    m_window->touch_move(0, {500, 400 + 140});
    m_window->touch_up(0, {500, 400 + 140});
    advance(0.2);
  };
  pullOnce();
  ASSERT_EQ(m_sent.size(), 2u);
  EXPECT_TRUE(m_page->isLoading());
  m_page->reloadTableViewDataSourcePullDown(*m_page->tableView()); // still loading: nothing
  EXPECT_EQ(m_sent.size(), 2u);
  deliver(1, success(sample()));
  EXPECT_FALSE(m_page->isLoading());
  m_page->reloadTableViewDataSourcePullDown(*m_page->tableView());
  EXPECT_EQ(m_sent.size(), 3u);
}

TEST_F(HomePageTest, PersonalChannelAsksWithTheDeviceAndHasNoBanner) {
  show(1);
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(m_sent[0].key, Page::kPersonalRequestKey);
  ASSERT_TRUE(m_sent[0].query.has_value());
  EXPECT_EQ((*m_sent[0].query)["fudid"], pf::Value("UDID-1"));
  EXPECT_FALSE(m_page->tableHeaderView());
  EXPECT_EQ(m_ads->delivers, 0);
  ASSERT_TRUE(m_page->refreshButton());
  EXPECT_DOUBLE_EQ(m_page->refreshButton()->frame().origin.x, 1024 - 127);
  // The icon 12 points from the top, the title under it, both centred.
  const auto icon = m_page->refreshButton()->image_rect();
  const auto title = m_page->refreshButton()->title_rect();
  ASSERT_GT(icon.size.width, 0);
  EXPECT_EQ(icon.origin.y, 12);
  EXPECT_NEAR(icon.mid_x(), 77 / 2.0, 0.5);
  EXPECT_EQ(title.origin.y, icon.size.height + 12);
  EXPECT_NEAR(title.mid_x(), 77 / 2.0, 1);
  deliver(0, success(sample()));
  EXPECT_TRUE(m_page->focusArray().empty());
  m_page->retryButtonDown();
  EXPECT_EQ(m_channelRequests, 0);
}

TEST_F(HomePageTest, InANavigationControllerTheBarGetsTheHomeItems) {
  auto savedBar = VmpHomePageNavigationBar::hooks();
  VmpHomePageNavigationBar::hooks().auditIsOpened = [] { return false; };
  m_page = std::make_shared<Page>(0);
  auto nav = platform::ui::NavigationController::make(m_page);
  m_window->set_root_view_controller(nav);
  pump();
  ASSERT_TRUE(m_page->is_view_loaded());
  auto right = m_page->homeNavigationBar()->rightView();
  ASSERT_TRUE(right);
  EXPECT_EQ(right->superview(), nav->navigation_bar());
  EXPECT_EQ(right->frame(), (platform::ui::Rect{819, 0, 185, 39}));
  VmpHomePageNavigationBar::hooks() = savedBar;
}

} // namespace
