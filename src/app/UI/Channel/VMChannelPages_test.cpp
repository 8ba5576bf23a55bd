// The channel pages and their neighbours: the factory and code tables, the
// long-video page's tabs, filter button and periods, the filter panel's
// parameters, the short-video page's sub-channels and "更多", and what a
// home page touch opens.

#include "app/CommonService/VMMediaAlbumDetailListEntity.h"
#include "app/CommonService/VmpChannelBlockEntity.h"
#include "app/CommonService/VmpFilteEntity.h"
#include "app/CommonService/VmpTemplateVideoSubChannelListEntity.h"
#include "app/UI/Channel/VMChannelDetailFactory.h"
#include "app/UI/Channel/VMChannelTestSupport.h"
#include "app/UI/Channel/VMChannelVideoDetailController.h"
#include "app/UI/Channel/VMChannelWebDetailController.h"
#include "app/UI/Channel/VmpChannelLongVideoDetailController.h"
#include "app/UI/Channel/VmpFilteViewController.h"
#include "app/UI/Channel/VmpHomePageClicks.h"
#include "app/UI/Channel/VmpSpecialDetailListController.h"
#include "app/UI/Channel/VmpTemplateVideoPages.h"
#include "app/UI/Home/VmpHomeFocusAdSource.h"
#include "platform/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"

namespace {

namespace ui = platform::ui;

const ui::Color kFilteSelected = ui::Color::rgba(247 / 255.0, 110 / 255.0, 0);
const ui::Color kFilteNormal = ui::Color::rgba(89 / 255.0, 89 / 255.0, 89 / 255.0);

TEST(ChannelTables, TemplateAndChannelNumbers) {
  for (const auto& [word, n] : std::vector<std::pair<std::string, int>>{{"cmedia", 2},
                                                                        {"cvariety", 3},
                                                                        {"cstill", 4},
                                                                        {"cvideo", 5},
                                                                        {"cmusic", 7},
                                                                        {"clive", 6},
                                                                        {"x", 6}}) {
    EXPECT_EQ(VMChannelListAssist::getTemplateType(word), n) << word;
  }
  for (const auto& [code, n] : std::vector<std::pair<std::string, int>>{{"select", 1},
                                                                        {"tv", 3},
                                                                        {"ugc", 9},
                                                                        {"dych1_hotapp", 11},
                                                                        {"dychl_wpage", 13},
                                                                        {"dychl_progr", 14},
                                                                        {"other", 13}}) {
    EXPECT_EQ(VMChannelListAssist::getChannelType(code), n) << code;
  }
  auto f = VMChannelDetailFactory::sharedInstance();
  EXPECT_EQ(f->createChannelDetailViewWithTemplteType("cmedia", "tv", "1", "t")->class_name(),
            "VMChannelMediaDetailController");
  EXPECT_EQ(f->createChannelDetailViewWithTemplteType("cstill", "c", "3", "t")->class_name(),
            "VmpChannelStillDetailController");
  EXPECT_EQ(f->createChannelDetailViewWithTemplteType("cvideo", "u", "4", "t")->class_name(),
            "VMChannelVideoDetailController");
  EXPECT_EQ(f->createChannelDetailViewWithTemplteType("cmusic", "m", "", "t")->class_name(),
            "VMChannelMusicDetailController");
  for (const char* none : {"cvariety", "capp", "", "CMEDIA"}) {
    EXPECT_FALSE(f->createChannelDetailViewWithTemplteType(none, "x", "9", "t")) << none;
  }
  // Dropped, the shared factory is made anew on next use, without the live
  // page's maker installed in the old one; a holder of the old one keeps it.
  f->setLiveChannelPageMaker([](const std::string&, const std::string&, const std::string&,
                                const std::string&) {
    return std::make_shared<platform::ui::ViewController>();
  });
  ASSERT_TRUE(f->createChannelDetailViewWithTemplteType("clive", "live", "8", "t"));
  VMChannelDetailFactory::releaseInstance();
  const auto fresh = VMChannelDetailFactory::sharedInstance();
  EXPECT_NE(fresh, f);
  EXPECT_EQ(VMChannelDetailFactory::sharedInstance(), fresh);
  EXPECT_FALSE(fresh->createChannelDetailViewWithTemplteType("clive", "live", "8", "t"));
  EXPECT_TRUE(f->createChannelDetailViewWithTemplteType("clive", "live", "8", "t"));
}

TEST(ChannelWebPage, AddressesAreTrimmedGivenASchemeAndOnlyWebSchemesLoad) {
  EXPECT_EQ(VMChannelWebDetailController::stringToURL("  a.test/p \t"), "http://a.test/p");
  EXPECT_EQ(VMChannelWebDetailController::stringToURL("HTTPS://a.test"), "HTTPS://a.test");
  EXPECT_EQ(VMChannelWebDetailController::stringToURL("ftp://a.test"), std::nullopt);
  EXPECT_EQ(VMChannelWebDetailController::stringToURL(" \t "), std::nullopt);
}

// A channel page fills the 1024 by 768 screen; the web page's frame follows
// the system: from 7.0 under the 64-point bar and 650 high, before 7.0 from
// the top and 649 high.
TEST(ChannelWebPage, FrameBySystemVersion) {
  auto& device = platform::foundation::Device::current();
  const std::string was = device.system_version();
  const std::pair<const char*, platform::ui::Rect> cases[] = {
      {"8.4", {0, 64, 1024, 650}}, {"7.0", {0, 64, 1024, 650}}, {"6.1", {0, 0, 1024, 649}}};
  for (const auto& [version, frame] : cases) {
    device.set_system_version(version);
    auto page = std::make_shared<VMChannelWebDetailController>("网页", "http://a.test/p");
    page->view();
    EXPECT_EQ(page->view()->frame(), (platform::ui::Rect{0, 0, 1024, 768})) << version;
    ASSERT_NE(page->webView(), nullptr);
    EXPECT_EQ(page->webView()->frame(), frame) << version;
  }
  device.set_system_version(was);
}

// The web channel's tab fetches its page through the channel's loader: a
// page with nowhere to fetch from stayed blank and was never asked for.
TEST_F(ChannelTest, WebChannelPageAsksForItsAddress) {
  struct Recorder : platform::ui::WebLoader {
    std::vector<std::string> asked;
    void load(const platform::ui::URLRequest& request, Completion done) override {
      asked.push_back(request.url);
      done(platform::ui::WebResponse{{}, 200, "text/html", "<p>apps</p>", {}});
    }
  };
  auto loader = std::make_shared<Recorder>();
  VMChannelHooks::shared().webLoader = loader;
  auto page =
      std::make_shared<VMChannelWebDetailController>("应用", "127.0.0.1:8080/demo/pages/apps.html");
  page->view();
  pump();
  EXPECT_EQ(loader->asked,
            (std::vector<std::string>{"http://127.0.0.1:8080/demo/pages/apps.html"}));
  EXPECT_EQ(page->webView()->url(), "http://127.0.0.1:8080/demo/pages/apps.html");
  EXPECT_EQ(page->webView()->html(), "<p>apps</p>");
}

TEST(HomePageWebAddress, AppendedToTheAddressAsItStands) {
  EXPECT_EQ(VmpHomePageClicks::webPageUrl("http://a/p.html"),
            "http://a/p.html?vmcli=iphone&vmver=2.0.9.2");
  // An address with a query of its own gets a second "?".
  EXPECT_EQ(VmpHomePageClicks::webPageUrl("http://a/p?x=1"),
            "http://a/p?x=1?vmcli=iphone&vmver=2.0.9.2");
  EXPECT_EQ(VmpHomePageClicks::webPageUrl(""), "");
}

// The base page fills the landscape screen; the web page's frame follows the
// system version: under the 64-point bar from 7.0, the older rule below it.
TEST_F(ChannelTest, ChannelPagesFillTheScreenAndTheWebViewFollowsTheSystemVersion) {
  struct Case {
    const char* version;
    platform::foundation::ScreenInfo screen;
    ui::Rect web;
  };
  const Case cases[] = {
      {"8.4", {1024, 768, 1}, {0, 64, 1024, 650}},
      {"7.0", {768, 1024, 1}, {0, 64, 1024, 650}},
      {"6.1", {768, 1024, 1}, {0, 0, 1024, 649}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    platform::foundation::Device::current().set_system_version(c.version);
    platform::foundation::Device::current().set_screen(c.screen);
    auto page = std::make_shared<VMChannelWebDetailController>("网页", "");
    EXPECT_EQ(page->view()->frame(), (ui::Rect{0, 0, 1024, 768}));
    EXPECT_EQ(page->webView()->frame(), c.web);
  }
}

// A tab's channel page in its navigation controller: from system 7.0 the
// page fills the screen under the 64-point bar, and what it places at the
// bar's height meets the bar's lower edge (no band between them): the web
// page's view, the long-video page's sub-channel bar and its list's first
// row under that bar. Before 7.0 the page starts below the 44-point bar.
TEST_F(ChannelTest, TabPagesMeetTheNavigationBarWithoutABand) {
  for (const char* version : {"8.4", "6.1"}) {
    SCOPED_TRACE(version);
    platform::foundation::Device::current().set_system_version(version);
    const double barBottom = std::string(version) == "8.4" ? 64 : 44;
    auto web = std::make_shared<VMChannelWebDetailController>("网页", "");
    auto nav = ui::NavigationController::make(web);
    m_window->set_root_view_controller(nav);
    pump();
    const ui::Rect bar =
        nav->navigation_bar()->convert_rect_to(nav->navigation_bar()->bounds(), nullptr);
    EXPECT_EQ(bar.origin.y + bar.size.height, barBottom);
    EXPECT_EQ(web->webView()->convert_rect_to(web->webView()->bounds(), nullptr).origin.y,
              barBottom);

    auto media = std::make_shared<VMChannelMediaDetailController>("cmedia", "tv", "1", "电视剧");
    nav = ui::NavigationController::make(media);
    m_window->set_root_view_controller(nav);
    pump();
    const auto topBar = media->topBar();
    const ui::Rect sub = topBar->convert_rect_to(topBar->bounds(), nullptr);
    EXPECT_EQ(sub, ui::Rect(0, barBottom, 1024, 51));
    auto& table = *media->pageRecommendController()->tableView();
    ASSERT_FALSE(m_sent.empty());
    deliver(m_sent.size() - 1, mediaPage(1, 0, 8, "8"));
    table.layout_if_needed();
    const ui::Rect firstRow = table.rect_for_row(ui::IndexPath{0, 0});
    EXPECT_EQ(table.convert_point_to(firstRow.origin, nullptr).y, barBottom + 51);
    m_sent.clear();
  }
}

// A filter strip is a table turned a quarter: its rows ("horiCell<i>", one
// identifier a row) run left to right, each as wide as its name in
// HelveticaNeue 16 plus 49, written in Helvetica 16 and turned back upright.
// A tap where an option shows selects it and sends its id; an empty id (the
// filter's "any") is sent as it is, so that it replaces an earlier choice;
// a sideways drag scrolls the strip.
TEST_F(ChannelTest, AFilterStripIsATurnedTableOfOptions) {
  auto option = [](std::optional<std::string> id, std::string name) {
    auto o = std::make_shared<VmpFilteItemEntity>();
    o->optionId = std::move(id);
    o->name = std::move(name);
    return o;
  };
  VmpFilteTableCell::Options options{option("", "全部"), option("action", "动作"),
                                     option(std::nullopt, "其他")};
  for (int i = 0; i < 20; ++i)
    options.push_back(option("y" + std::to_string(i), "年份选项" + std::to_string(i)));
  auto strip = VmpFilteTableCell::create("strip");
  std::vector<pf::Dictionary> sent;
  strip->onChoice = [&](const pf::Dictionary& d) { sent.push_back(d); };
  strip->setData("type", "action", options);
  rootView().add_subview(strip);
  strip->layout_if_needed();

  auto table = strip->horiTableView();
  const ui::Rect turned = table->frame();
  EXPECT_NEAR(turned.origin.x, 1, 1e-9) << "turned: wide across the strip";
  EXPECT_NEAR(turned.origin.y, -1, 1e-9);
  EXPECT_NEAR(turned.size.width, 1024, 1e-9);
  EXPECT_NEAR(turned.size.height, 51, 1e-9);
  EXPECT_EQ(table->bounds().size, (ui::Size{51, 1024}));
  const ui::Font helveticaNeue("HelveticaNeue", 16);
  double x = 0;
  for (int i = 0; i < 3; ++i) {
    auto cell = table->cell_for_row(ui::IndexPath{0, i});
    ASSERT_TRUE(cell) << i;
    EXPECT_EQ(cell->reuse_identifier(), "horiCell" + std::to_string(i));
    EXPECT_EQ(cell->text_label()->font().family(), "Helvetica");
    const double w = helveticaNeue.width_of(options[i]->name.value_or("")) + 49;
    // Where the option shows on the screen: side by side from the left.
    const ui::Rect shown = cell->convert_rect_to(cell->bounds(), nullptr);
    EXPECT_NEAR(shown.origin.x, 1 + x, 1e-6) << i;
    EXPECT_NEAR(shown.size.width, w, 1e-6) << i;
    EXPECT_NEAR(shown.size.height, 51, 1e-6) << i;
    EXPECT_EQ(cell->text_label()->text_color(), i == 1 ? kFilteSelected : kFilteNormal)
        << "the default is orange";
    x += w;
  }
  EXPECT_EQ(strip->selectTag(), 1u);

  auto tapOption = [&](int i) {
    auto cell = table->cell_for_row(ui::IndexPath{0, i});
    const ui::Rect r = cell->convert_rect_to(cell->bounds(), nullptr);
    m_window->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
  };
  tapOption(0);
  tapOption(2);
  tapOption(1);
  // The option without an id sends an empty choice, which the panel drops.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (pf::Dictionary{{"type", ""}}));
  EXPECT_EQ(sent[1], (pf::Dictionary{}));
  EXPECT_EQ(sent[2], (pf::Dictionary{{"type", "action"}}));
  EXPECT_EQ(strip->selectTag(), 1u);
  EXPECT_EQ(table->cell_for_row(ui::IndexPath{0, 0})->text_label()->text_color(), kFilteNormal);

  // A finger drawn to the left scrolls later options in from the right.
  const ui::Point at = strip->convert_point_to({900, 25}, nullptr);
  m_window->touch_down(0, at);
  m_window->touch_move(0, {at.x - 100, at.y});
  m_window->touch_move(0, {at.x - 300, at.y});
  m_window->touch_up(0, {at.x - 300, at.y});
  EXPECT_NEAR(table->content_offset().y, 300, 1e-6);
  EXPECT_NEAR(table->content_offset().x, 0, 1e-6);
  renderPng(*strip, "strip");
}

// A channel page with three sort segments.
class SortedPage : public VMChannelBaseDetailController {
public:
  SortedPage() : VMChannelBaseDetailController("clive", "live", "12", "直播") {
    for (const char* name : {"最新", "最热", "好评"}) {
      auto item = std::make_shared<VmpFilteItemEntity>();
      item->optionId = name;
      item->name = name;
      m_segmentData.push_back(item);
    }
  }
  void touchUpInsideSegment(VMCustomSegmentedControl&, std::size_t index) override {
    touched.push_back(index);
  }
  std::vector<std::size_t> touched;
};

TEST_F(ChannelTest, SortSegmentsAreTheBasesButtonsOnlyForTheSortControl) {
  auto page = std::make_shared<SortedPage>();
  auto control = VMCustomSegmentedControl::create(
      3, platform::ui::Size{80, 29}, nullptr, VMChannelBaseDetailController::kSortSegmentTag, page);
  EXPECT_EQ(control->segmentType(), 2) << "the framed kind";
  ASSERT_EQ(control->buttons().size(), 3u);
  const std::vector<double> xs = {0, 80, 160};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& b = control->buttons()[i];
    EXPECT_EQ(b->title(platform::ui::ControlState::kNormal),
              page->segmentData()[i]->name.value_or(""))
        << i;
    EXPECT_EQ(b->frame(), (platform::ui::Rect{xs[i], 0, 80, 29})) << i;
    EXPECT_EQ(b->identifier(), "sortSegment:" + std::to_string(i));
    EXPECT_EQ(b->selected(), i == 0) << i;
    // One point off the top for the whole content, not for the title alone.
    EXPECT_EQ(b->content_edge_insets(), (platform::ui::EdgeInsets{1, 0, 0, 0})) << i;
    EXPECT_EQ(b->title_edge_insets(), platform::ui::EdgeInsets{}) << i;
  }
  // Any other control gets no buttons from the page.
  auto other = VMCustomSegmentedControl::create(2, platform::ui::Size{80, 29}, nullptr, 8082, page);
  EXPECT_TRUE(other->buttons().empty());
  EXPECT_EQ(other->segmentType(), 0);
  // A tap selects the touched segment and the page hears it.
  platform::ui::Control& middle = *control->buttons()[1];
  middle.send_actions(platform::ui::ControlEvent::kTouchUpInside);
  EXPECT_TRUE(control->buttons()[1]->selected());
  EXPECT_FALSE(control->buttons()[0]->selected());
  EXPECT_EQ(page->touched, std::vector<std::size_t>{1});
}

// The pressed picture cut for the segment's place: the first drawn from
// x = 1 (and one row down), a middle one across, the last from x = -1 and
// one column short of the button's width.
TEST(SortSegmentPictures, CutByPlace) {
  using Cap = VMChannelBaseDetailController::SegmentCap;
  auto orange = std::make_shared<const platform::ui::Image>(
      platform::ui::Image::filled(100, 32, platform::ui::Color::rgba(1, 0.5, 0)));
  const auto stretched = VMChannelBaseDetailController::stretchImage(orange);
  EXPECT_EQ(stretched.leftCap, 1);
  EXPECT_EQ(stretched.topCap, 0);
  struct Case {
    Cap cap;
    std::vector<std::pair<int, int>> filled, empty; // (x, y)
  };
  const Case cases[] = {
      {Cap::kFirst, {{1, 1}, {79, 16}, {40, 30}}, {{0, 16}, {40, 0}, {40, 31}}},
      {Cap::kMiddle, {{0, 0}, {79, 31}, {40, 16}}, {}},
      {Cap::kLast, {{0, 1}, {78, 16}, {40, 30}}, {{79, 16}, {40, 0}, {40, 31}}},
  };
  for (const auto& c : cases) {
    const auto cut = VMChannelBaseDetailController::image(stretched, c.cap, 1, 80);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width(), 80);
    EXPECT_EQ(cut->height(), 32);
    for (const auto& [x, y] : c.filled)
      EXPECT_GT(cut->pixel(x, y).a, 200) << int(c.cap) << " " << x << "," << y;
    for (const auto& [x, y] : c.empty)
      EXPECT_LT(cut->pixel(x, y).a, 60) << int(c.cap) << " " << x << "," << y;
  }
  EXPECT_FALSE(VMChannelBaseDetailController::image({}, Cap::kFirst, 1, 80));
}

class LongVideoPageTest : public ChannelTest {
protected:
  void SetUp() override {
    m_page = std::make_shared<VMChannelMediaDetailController>("cmedia", "tv", "1", "电视剧");
    m_window->set_root_view_controller(m_page);
    pump();
  }
  std::vector<std::uint64_t> keys() const {
    std::vector<std::uint64_t> out;
    for (const auto& s : m_sent)
      out.push_back(s.key);
    return out;
  }
  static VMDisToUIDelegateEntity filters() {
    auto list = [](const char* code, const char* selected, std::vector<const char*> ids) {
      auto l = std::make_shared<VmpFilteListEntity>();
      l->code = code;
      if (selected) l->selected = selected;
      l->options.emplace();
      for (const char* id : ids) {
        auto o = std::make_shared<VmpFilteItemEntity>();
        o->optionId = id;
        o->name = std::string("n") + id;
        l->options->push_back(o);
      }
      return l;
    };
    auto e = std::make_shared<VmpFilteEntity>();
    e->orders = list("order", "new", {"hot", "new"});
    e->filters = VMEntityList<VmpFilteListEntity>::value_type{list("area", "0", {"0", "1", "2"}),
                                                              list("year", nullptr, {"2026"})};
    VMDisToUIDelegateEntity r;
    r.requestSourceType = 3;
    r.returnObj = e;
    return r;
  }
  std::shared_ptr<VMChannelMediaDetailController> m_page;
};

// The filter panel by system version and screen: before 7.0 it starts 204
// high and its strips slide down from behind the bar (shown at its origin,
// hidden one panel higher); from 7.0 on it starts empty and is twice its
// strips' height with the strips in its lower half. Its bottom line is a
// hairline on a retina screen and 2 points on the others.
TEST_F(LongVideoPageTest, FilterPanelFollowsTheSystemVersionAndTheScreen) {
  const double h = 51.0 * 3; // the sort group and two filter groups
  struct Case {
    const char* version;
    double scale;
    double originY;
    double startHeight;
    ui::Rect show, hide;
    double firstStripY;
    double line;
  };
  const Case cases[] = {
      {"6.1", 1, 51, 204, {0, 51, 1024, h}, {0, 51 - h, 1024, h}, 0, 2},
      {"7.0", 2, 115, 0, {0, 115 - h, 1024, 2 * h}, {0, 115 - h, 1024, h}, h, 1},
      {"8.4", 1, 115, 0, {0, 115 - h, 1024, 2 * h}, {0, 115 - h, 1024, h}, h, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    platform::foundation::Device::current().set_system_version(c.version);
    platform::foundation::Device::current().set_screen({1024, 768, c.scale});
    auto panel = VmpFilteViewController::makeWithSort("tv", "cmedia", 1, ui::Point{0, c.originY});
    EXPECT_EQ(panel->view()->frame(), ui::Rect(0, c.originY, 1024, c.startHeight));
    m_sent.clear();
    panel->requestData();
    ASSERT_EQ(m_sent.size(), 1u);
    deliver(0, filters());
    EXPECT_EQ(panel->showRect(), c.show);
    EXPECT_EQ(panel->hideRect(), c.hide);
    EXPECT_EQ(panel->view()->frame(), c.show);
    ASSERT_EQ(panel->strips().size(), 3u);
    EXPECT_EQ(panel->strips().front()->frame().origin.y, c.firstStripY);
    EXPECT_EQ(panel->view()->subviews().back()->frame(),
              ui::Rect(0, c.show.size.height - c.line, 1024, c.line));
  }
}

// The panel's kinds differ only in their strips: none for the base kind,
// the sort group and then the filter groups for the kind with a sort, the
// filter groups alone for the other; an answer without a filter list gives
// none of them a strip, not even the sort group.
TEST_F(LongVideoPageTest, TheFilterPanelKindsDifferOnlyInTheirGroups) {
  platform::foundation::Device::current().set_system_version("7.0");
  struct Case {
    std::shared_ptr<VmpFilteViewController> panel;
    const char* kind;
    std::vector<std::string> codes;
  };
  const ui::Point origin{0, 115};
  for (bool withFilters : {true, false}) {
    const std::vector<Case> cases = {
        {std::make_shared<VmpFilteViewController>("tv", "cmedia", 1, origin), "VmpFilteViewController", {}},
        {std::make_shared<VmpFilteViewWithSort>("tv", "cmedia", 1, origin), "VmpFilteViewWithSort",
         withFilters ? std::vector<std::string>{"order", "area", "year"}
                     : std::vector<std::string>{}},
        {std::make_shared<VmpFilteViewWithoutSort>("tv", "cmedia", 1, origin), "VmpFilteViewWithoutSort",
         withFilters ? std::vector<std::string>{"area", "year"} : std::vector<std::string>{}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + (withFilters ? "" : ", no filter list"));
      EXPECT_EQ(c.panel->class_name(), c.kind);
      auto answer = filters();
      auto entity = std::dynamic_pointer_cast<VmpFilteEntity>(answer.returnObj);
      entity->orders->name = "排序";
      (*entity->filters)[0]->name = "地区";
      if (!withFilters) entity->filters.reset();
      m_sent.clear();
      c.panel->requestData();
      ASSERT_EQ(m_sent.size(), 1u);
      deliver(0, answer);
      ASSERT_TRUE(c.panel->isInitialComplete());
      ASSERT_EQ(c.panel->numberOfFilteSections(), c.codes.size());
      ASSERT_EQ(c.panel->strips().size(), c.codes.size());
      EXPECT_EQ(c.panel->showRect().size.height, 2 * 51.0 * double(c.codes.size()));
      for (std::size_t i = 0; i < c.codes.size(); ++i) {
        const auto& code = c.codes[i];
        EXPECT_EQ(c.panel->filteSectionType(i), code);
        EXPECT_EQ(c.panel->strips()[i]->typeKey(), code);
        EXPECT_EQ(c.panel->filteSectionDefaultOptionId(i),
                  code == "order" ? "new" : code == "area" ? "0" : "");
        EXPECT_EQ(c.panel->filteSectionOptions(i).size(), code == "year" ? 1u : code == "order" ? 2u : 3u);
        EXPECT_EQ(c.panel->filteSectionTitle(i),
                  code == "order" ? "排序" : code == "area" ? "地区" : "");
      }
      // Past the last strip (and on the base kind, everywhere): empty answers.
      const std::size_t past = c.codes.size();
      EXPECT_EQ(c.panel->filteSectionType(past), "");
      EXPECT_EQ(c.panel->filteSectionDefaultOptionId(past), "");
      EXPECT_TRUE(c.panel->filteSectionOptions(past).empty());
      EXPECT_EQ(c.panel->filteSectionTitle(past), "");
    }
  }
}

TEST_F(LongVideoPageTest, StartsOnRecommendedAndTheShownTabIsNotAskedAgain) {
  EXPECT_EQ(m_page->currentController(), m_page->pageRecommendController());
  EXPECT_EQ(keys(), std::vector<std::uint64_t>{15});
  // The filter button is its picture alone, no colour behind it.
  EXPECT_TRUE(m_page->topBar()->filteButton()->background_color().is_clear());
  m_page->subChannelClicked(1);
  EXPECT_EQ(keys(), std::vector<std::uint64_t>{15});
  m_page->topBar()->itemButtonSelected(3);
  EXPECT_EQ(m_page->currentController(), m_page->pageRankController());
  EXPECT_FALSE(m_page->topBar()->rankView()->hidden());
  EXPECT_TRUE(m_page->topBar()->filteButton()->hidden());
  m_page->topBar()->rankView()->itemButtonTouched(1);
  ASSERT_EQ(keys(), (std::vector<std::uint64_t>{15, 14, 14}));
  EXPECT_EQ(m_sent[1].query.at("rank").to_string(), "daily");
  EXPECT_EQ(m_sent[2].query.at("rank").to_string(), "weekly");
  // The daily chart answers after the weekly one was asked for: it is dropped.
  deliver(1, mediaPage(0, 0, 3, "3"));
  EXPECT_TRUE(m_page->pageRankController()->dataArray().empty());
  deliver(2, mediaPage(0, 7, 2, "2"));
  EXPECT_EQ(m_page->pageRankController()->dataArray().size(), 2u);
  EXPECT_EQ(VmpTemplatePageRankController::rankTypeOf(std::string("总排行")), "total");
}

TEST_F(LongVideoPageTest, ChartRetryCoverOnlyForAFailedNetworkLoadOfAnEmptyChart) {
  m_page->topBar()->itemButtonSelected(3);
  auto rank = m_page->pageRankController();
  ASSERT_EQ(keys(), (std::vector<std::uint64_t>{15, 14}));
  VMDisToUIDelegateEntity failed;
  failed.returnType = 1;
  failed.requestSourceType = 1; // the cache read
  deliver(1, failed);
  EXPECT_TRUE(rank->tableView()->scroll_enabled()); // no cover yet: the network answers next
  failed.requestSourceType = 3;
  deliver(1, failed);
  EXPECT_FALSE(rank->tableView()->scroll_enabled()); // the retry cover
  // Done without a list: the no-result cover, not the retry one.
  VMDisToUIDelegateEntity empty;
  empty.returnType = 0;
  empty.requestSourceType = 3;
  deliver(1, empty);
  EXPECT_TRUE(rank->dataArray().empty());
  EXPECT_FALSE(rank->tableView()->scroll_enabled());
}

TEST_F(LongVideoPageTest, FilterButtonTogglesThePanelOncePerTapAndChoicesBecomeParameters) {
  // From another tab the button switches to "全部", whose panel opens 0.5 s later.
  m_page->topBar()->filteButtonTouched();
  auto all = m_page->pageAllController();
  EXPECT_EQ(m_page->currentController(), all);
  ASSERT_EQ(keys(), (std::vector<std::uint64_t>{15, 58}));
  EXPECT_EQ(m_sent[1].query.at("channel").to_string(), "tv");
  deliver(1, filters());
  ASSERT_EQ(keys(), (std::vector<std::uint64_t>{15, 58, 13}));
  EXPECT_EQ(m_sent[2].query.at("order").to_string(), "new");
  EXPECT_EQ(m_sent[2].query.at("area").to_string(), "0");
  EXPECT_EQ(m_sent[2].query.at("year").to_string(), "");
  EXPECT_EQ(m_sent[2].query.at("channel").to_string(), "1");
  advance(0.5);
  pump();
  advance(0.5);
  pump();
  EXPECT_TRUE(all->isFilteShow());
  // The button on "全部" closes it: once.
  m_page->topBar()->filteButtonTouched();
  advance(0.5);
  pump();
  EXPECT_FALSE(all->isFilteShow());
  // A choice replaces its filter's parameter and asks page 1 again.
  auto panel = all->filteController();
  ASSERT_EQ(panel->strips().size(), 3u);
  panel->strips()[1]->selectOption(2);
  panel->strips()[1]->selectOption(1);
  ASSERT_EQ(m_sent.size(), 5u);
  EXPECT_EQ(m_sent[4].query.at("area").to_string(), "1");
  EXPECT_EQ(m_sent[4].query.at("pg").to_string(), "1");
  // Offline a choice only prompts; it stays for the next load.
  m_netUp = false;
  m_prompts.clear();
  panel->strips()[2]->selectOption(0);
  EXPECT_EQ(m_sent.size(), 5u);
  EXPECT_EQ(m_prompts, std::vector<std::int32_t>{2});
  EXPECT_EQ(all->userFiltedDic().at("year").to_string(), "2026");
}

// A choice made while the list of the earlier one is still on its way: that
// late answer never fills the list under the new choice.
TEST_F(LongVideoPageTest, AnAnswerForTheEarlierFilterChoiceNeverLandsInTheList) {
  m_page->topBar()->filteButtonTouched();
  auto all = m_page->pageAllController();
  deliver(1, filters());
  ASSERT_EQ(keys(), (std::vector<std::uint64_t>{15, 58, 13}));
  auto panel = all->filteController();
  ASSERT_EQ(panel->strips().size(), 3u);
  panel->strips()[1]->selectOption(2);
  ASSERT_EQ(m_sent.size(), 4u);
  EXPECT_EQ(m_sent[3].query.at("area").to_string(), "2");
  deliver(2, mediaPage(1, 0, 3, "3")); // the defaults' list, answered late
  EXPECT_TRUE(all->dataArray().empty());
  deliver(3, mediaPage(1, 10, 2, "2"));
  std::string mids;
  for (const auto& e : all->dataArray()) mids += *VMTemplatePageBaseController::asItem(e)->mid + " ";
  EXPECT_EQ(mids, "m10 m11 ");
}

// A cancelled filter reply is taken as any other: an empty panel, complete,
// and the host asks for its first list all the same.
TEST_F(LongVideoPageTest, ACancelledFilterReplyIsAnEmptyPanelAndTheListIsAsked) {
  m_page->topBar()->filteButtonTouched();
  auto all = m_page->pageAllController();
  ASSERT_EQ(keys(), (std::vector<std::uint64_t>{15, 58}));
  VMDisToUIDelegateEntity cancelled;
  cancelled.returnType = 2;
  deliver(1, cancelled);
  ASSERT_EQ(keys(), (std::vector<std::uint64_t>{15, 58, 13}));
  EXPECT_EQ(m_sent[2].query.at("pg").to_string(), "1");
  auto panel = all->filteController();
  EXPECT_TRUE(panel->isInitialComplete());
  EXPECT_TRUE(panel->strips().empty());
}

// Another tab and straight back to "全部" while the panel is still folding
// shut: the panel opens again and the first row starts under it, as after a
// slower return, not a panel's height further down.
TEST_F(LongVideoPageTest, BackToAllWhileThePanelClosesLeavesTheFirstRowUnderTheOpenPanel) {
  m_page->topBar()->filteButtonTouched();
  auto all = m_page->pageAllController();
  deliver(1, filters());
  deliver(2, mediaPage(1, 0, 8, "8"));
  const auto settle = [&] {
    for (int i = 0; i < 20; ++i) {
      advance(0.05);
      pump();
    }
  };
  settle();
  ASSERT_TRUE(all->isFilteShow());
  const double opened = all->tableView()->content_offset().y;
  for (const double away : {0.1, 1.0}) {
    m_page->subChannelClicked(1); // leaving closes the panel
    advance(away);
    pump();
    m_page->subChannelClicked(0); // its panel opens again 0.5 s later
    settle();
    EXPECT_TRUE(all->isFilteShow()) << away;
    EXPECT_FALSE(all->filteController()->view()->hidden()) << away;
    EXPECT_DOUBLE_EQ(all->tableView()->content_offset().y, opened) << "back after " << away << " s";
  }
}

TEST_F(LongVideoPageTest, OpenPanelFoldsOpenMovesTheTableByHalfAndATouchOutsideItClosesIt) {
  m_page->topBar()->filteButtonTouched();
  auto all = m_page->pageAllController();
  deliver(1, filters());
  // The list is in before the panel opens.
  deliver(2, mediaPage(1, 0, 8, "8"));
  const double before = all->tableView()->content_offset().y;
  advance(0.5);
  pump(); // the button's delayed opening starts
  auto panel = all->filteController()->view();
  // The fold-open key frames start at a fifth of the height.
  EXPECT_DOUBLE_EQ(panel->transform().d, 0.2);
  // The list slides up with the panel (it does not jump): on screen it is
  // still where it was when the 0.25 s animation starts.
  EXPECT_TRUE(all->tableView()->is_animating());
  EXPECT_DOUBLE_EQ(all->tableView()->presentation().bounds.origin.y, before);
  EXPECT_LT(all->tableView()->content_offset().y, before);
  for (int i = 0; i < 10; ++i) {
    advance(0.05);
    pump();
  }
  ASSERT_TRUE(all->isFilteShow());
  EXPECT_TRUE(panel->transform().is_identity());
  const ui::Rect show = all->filteController()->showRect();
  auto& table = *all->tableView();
  const double opened = table.content_offset().y;
  // From system 7.0 on the panel is twice its strips' height with the strips
  // in its lower half, just under the 51-point bar below the 64-point
  // navigation bar: the fold (a scale about
  // the centre) pivots on the strips' top edge, and opening moves the table
  // by half the panel, the strips' whole height, so no row hides under them.
  const double strips = 51.0 * 3;
  const double top = 64 + 51;
  EXPECT_EQ(show, ui::Rect(0, top - strips, 1024, 2 * strips));
  EXPECT_EQ(all->filteController()->hideRect(), ui::Rect(0, top - strips, 1024, strips));
  EXPECT_EQ(all->filteController()->strips().front()->frame().origin.y, strips);
  EXPECT_EQ(
      all->view()->convert_point_from({0, 0}, all->filteController()->strips().front().get()).y,
      top);
  // The move is the laid-out panel's, not that of its first key frame: the
  // first row starts right under the strips (and the 2-point line).
  EXPECT_DOUBLE_EQ(opened, before - strips);
  EXPECT_DOUBLE_EQ(opened, -(strips + top + 2));

  // A touch inside the panel keeps it open; one below it closes it, and the
  // table moves back by half the panel's height.
  const ui::Point inside = all->view()->convert_point_to({show.origin.x + 5, top + 5}, nullptr);
  m_window->tap(inside);
  advance(0.5);
  pump();
  EXPECT_TRUE(all->isFilteShow());
  const ui::Point below =
      all->view()->convert_point_to({500, show.origin.y + show.size.height + 100}, nullptr);
  m_window->tap(below);
  for (int i = 0; i < 10; ++i) {
    advance(0.05);
    pump();
  }
  EXPECT_FALSE(all->isFilteShow());
  EXPECT_TRUE(panel->hidden());
  EXPECT_DOUBLE_EQ(table.content_offset().y - opened, strips);
  // The filter button opens it again with one tap.
  m_page->topBar()->filteButtonTouched();
  for (int i = 0; i < 10; ++i) {
    advance(0.05);
    pump();
  }
  EXPECT_TRUE(all->isFilteShow());

  // The key frames as the page plays them.
  const auto open = VMTemplatePageBaseController::filteViewShowAnimation();
  EXPECT_EQ(open.keyTimes, (std::vector<double>{0.1, 0.1, 0.2, 0.2, 0.5}));
  EXPECT_DOUBLE_EQ(open.duration, 0.35);
  const auto fold = VMTemplatePageBaseController::filteViewHideAnimation();
  EXPECT_EQ(fold.values, (std::vector<double>{1, 0.8, 0.6, 0.3, 0}));
  EXPECT_DOUBLE_EQ(fold.duration, 0.3);
}

// A success whose answer carries no list builds an empty bar, not the
// retry cover.
TEST_F(ChannelTest, ShortVideoPageSuccessWithoutAListBuildsAnEmptyBar) {
  auto page = VMChannelVideoDetailController::create("cvideo", "ugc", "4", "短视频");
  m_window->set_root_view_controller(page);
  pump();
  ASSERT_EQ(m_sent.size(), 1u);
  VMDisToUIDelegateEntity r;
  r.requestSourceType = 3;
  m_sent[0].done(r);
  pump();
  ASSERT_TRUE(page->topBar());
  EXPECT_TRUE(page->topBar()->itemButtons().empty());
  EXPECT_TRUE(page->subTitles().empty());
  EXPECT_FALSE(page->coverViewIsShow(*page->view()));
}

// The cache's answer without sub-channels builds the empty bar; the
// network's answer that follows with sub-channels still fills the page with
// its first sub page (the channel stayed blank until a restart).
TEST_F(ChannelTest, ShortVideoPageFilledByTheAnswerAfterOneWithoutSubChannels) {
  auto page = VMChannelVideoDetailController::create("cvideo", "ugc", "4", "短视频");
  ASSERT_EQ(m_sent.size(), 1u) << "asked when made, before it is shown";
  m_window->set_root_view_controller(page);
  pump();
  EXPECT_EQ(m_sent.size(), 1u);
  VMDisToUIDelegateEntity empty;
  empty.requestSourceType = 3;
  empty.returnObj = std::make_shared<VmpTemplateVideoSubChannelListEntity>();
  m_sent[0].done(empty);
  pump();
  ASSERT_TRUE(page->topBar());
  EXPECT_FALSE(page->subChannel());

  auto list = std::make_shared<VmpTemplateVideoSubChannelListEntity>();
  list->subtitles.emplace();
  auto s = std::make_shared<VmpTemplateVideoSubChannelItemEntity>();
  s->name = "热门";
  s->subChannelTemplate = "top";
  list->subtitles->push_back(s);
  VMDisToUIDelegateEntity r;
  r.requestSourceType = 1;
  r.returnObj = list;
  m_sent[0].done(r);
  pump();
  ASSERT_EQ(page->subTitles().size(), 1u);
  ASSERT_TRUE(page->subChannel());
  EXPECT_EQ(page->subChannel()->class_name(), "VmpTemplateVideoTopController");
  EXPECT_EQ(page->subChannel()->view()->superview(), page->view());
  EXPECT_EQ(m_sent.back().key, 119u) << "the sub page asks for its list";
}

TEST_F(ChannelTest, ShortVideoPageBuildsItsBarFromTheFirstUsableListAndMoreOpensTheFilterList) {
  auto page = VMChannelVideoDetailController::create("cvideo", "ugc", "4", "短视频");
  m_window->set_root_view_controller(page);
  pump();
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(m_sent[0].key, 115u);
  auto list = std::make_shared<VmpTemplateVideoSubChannelListEntity>();
  list->subtitles.emplace();
  for (auto [name, templ, id] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"推荐", "recommend", "s1"}, {"未知", "odd", "s0"}, {"萌宠", "subchannel", "s5"}}) {
    auto s = std::make_shared<VmpTemplateVideoSubChannelItemEntity>();
    s->name = name;
    s->subChannelTemplate = templ;
    s->subChannelId = id;
    list->subtitles->push_back(s);
  }
  VMDisToUIDelegateEntity r;
  r.requestSourceType = 1;
  r.returnObj = list;
  m_sent[0].done(r);
  m_sent[0].done(r); // the network's answer after the cache's changes nothing
  pump();
  ASSERT_EQ(page->subTitles().size(), 2u);
  EXPECT_EQ(page->topBar()->itemButtons().size(), 2u);
  EXPECT_EQ(page->subChannel()->class_name(), "VmpTemplateVideoRecommendController");
  { // the list rests with its first row below the bar, not under it
    const auto& table = *page->subChannel()->tableView();
    EXPECT_GT(table.content_inset().top, 0);
    EXPECT_EQ(table.content_offset().y, -table.content_inset().top);
  }
  page->topBar()->itemButtonSelected(1);
  EXPECT_EQ(page->subChannel()->class_name(), "VmpTemplateVideoSubChannelController");
  EXPECT_EQ(m_sent.back().key, 120u);
  EXPECT_EQ(m_sent.back().query.at("id").to_string(), "s5");
  EXPECT_EQ(m_sent.back().query.count("channel"), 0u);
  page->topBar()->moreButtonTouched();
  EXPECT_EQ(page->subChannel()->class_name(), "VMTemplateVideoController");
  EXPECT_EQ(page->topBar()->curSelectedIndex(), VmpSubChannelBar::kNone);
  EXPECT_EQ(m_sent.back().key, 59u);
  // After "更多" the earlier title is a new choice again.
  page->topBar()->itemButtonSelected(1);
  EXPECT_EQ(page->subChannel()->class_name(), "VmpTemplateVideoSubChannelController");
}

// The titles slide sideways only: a finger moving down over them leaves
// them where they are, a sideways one moves them without an indicator,
// and a chosen title's neighbour slides into view animated.
TEST_F(ChannelTest, SubChannelTitlesSlideSidewaysOnlyAndTheChosenOnesNeighbourSlidesIntoView) {
  struct Chosen : VmpSubChannelBarDelegate {
    void videoSubChannelBarClicked(std::int64_t index) override { chosen.push_back(index); }
    std::vector<std::int64_t> chosen;
  };
  auto delegate = std::make_shared<Chosen>();
  std::vector<std::string> titles;
  for (int i = 0; i < 12; ++i)
    titles.push_back("子频道" + std::to_string(i % 10)); // 3 x 17 + 10.07 points
  auto bar = VmpSubChannelBar::create<VmpShortVideoSubChannelBar>(ui::Rect(0, 0, 1024, 51), titles,
                                                                  0, delegate);
  rootView().add_subview(bar);
  auto& scroll = *bar->scrollView();
  const double titleW = ui::Font::system(17).width_of(titles[0]) + 50;
  EXPECT_DOUBLE_EQ(bar->itemButtons()[1]->frame().origin.x, titleW);
  ASSERT_GT(scroll.content_size().width, scroll.bounds().size.width);

  m_window->touch_down(0, {60, 25});
  m_window->touch_move(0, {60, 65});
  EXPECT_TRUE(scroll.dragging());
  EXPECT_EQ(scroll.content_offset(), (ui::Point{0, 0}));
  m_window->touch_up(0, {60, 65});
  m_window->touch_down(0, {300, 25});
  m_window->touch_move(0, {240, 30});
  EXPECT_EQ(scroll.content_offset(), (ui::Point{60, 0}));
  EXPECT_TRUE(scroll.scroll_indicator_rects().empty());
  m_window->touch_up(0, {240, 30});
  EXPECT_EQ(scroll.content_offset(), (ui::Point{60, 0}));
  EXPECT_TRUE(delegate->chosen.empty()) << "a drag chooses nothing";

  // The last title has no right neighbour: the view shows it twice over, as
  // far as the content goes.
  bar->itemButtonSelected(11);
  EXPECT_EQ(delegate->chosen, (std::vector<std::int64_t>{11}));
  const double end = scroll.content_size().width - scroll.bounds().size.width;
  EXPECT_EQ(scroll.content_offset(), (ui::Point{end, 0}));
  EXPECT_EQ(scroll.presentation().bounds.origin, (ui::Point{60, 0}));
  advance(0.3);
  pump();
  EXPECT_EQ(scroll.presentation().bounds.origin, (ui::Point{end, 0}));
}

// The long-video bar's grey bottom line runs under its titles too: their
// scroll view, which covers the bar's own line, carries one of its own.
TEST_F(ChannelTest, LongVideoBarsLineRunsUnderItsTitles) {
  auto bar = VmpSubChannelBar::create<VmpLongVideoSubChannelBar>(
      ui::Rect(0, 0, 1024, 51), {"全部", "推荐", "专辑", "排行"}, 1, nullptr);
  const ui::Image img = ui::Renderer::render(*bar);
  const ui::Rgba8 grey{228, 228, 228, 255};
  for (int x : {5, 300, 480, 700})
    EXPECT_EQ(img.pixel(x, 50), grey) << x;
  EXPECT_EQ(img.pixel(300, 49), (ui::Rgba8{255, 255, 255, 255}));
}

TEST_F(ChannelTest, TheFirstRowsOfAListStartBelowTheChannelBarNotUnderIt) {
  // The top page leaves 51 points for the sub-channel bar below the 64-point
  // navigation bar; the album tab 55.
  auto top = std::make_shared<VmpTemplateVideoTopController>("ugc", "4");
  m_window->set_root_view_controller(top);
  pump();
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(m_sent[0].key, 119u);
  deliver(0, mediaPage(1, 0, 12, "12"));
  auto& table = *top->tableView();
  EXPECT_EQ(table.content_inset().top, 64 + 51);
  EXPECT_EQ(table.content_offset().y, -(64 + 51));
  table.layout_if_needed();
  EXPECT_EQ(table.rect_for_row(ui::IndexPath{0, 0}).origin.y - table.content_offset().y, 64 + 51);
  // A list the user has moved stays where it is on the next answer.
  table.set_content_offset(ui::Point{0, 120});
  top->reloadTableViewDataSourcePullup(table);
  deliver(1, mediaPage(2, 12, 0, "12"));
  EXPECT_EQ(table.content_offset().y, 120);
}

// Where the short-video pages rest their first row (the pull-down header's
// distance, which sets the top inset): at the navigation bar's height before
// 7.0; below the page's own 51-point bar from 7.0 on, a point higher on the
// recommend page. Before 7.0 the album and recommend pages give each new
// cell a clear background, so the grouped table draws none of its own.
TEST_F(ChannelTest, ShortVideoPagesFollowTheSystemVersion) {
  const auto blocks = [] {
    auto block = std::make_shared<VmpChannelBlockListEntity>();
    block->sectionName = "热门";
    block->sectionTemplate = "poster";
    block->contents.emplace();
    for (int n = 0; n < 6; ++n) {
      auto item = std::make_shared<VmpMediaItemEntity>();
      item->mid = "m" + std::to_string(n);
      block->contents->push_back(item);
    }
    auto e = std::make_shared<VmpChannelBlockEntity>();
    e->total = "1";
    e->blocks.emplace(1, block);
    VMDisToUIDelegateEntity r;
    r.requestSourceType = 3;
    r.dataSourceType = 2;
    r.returnObj = e;
    r.assistantObj = pf::Value(std::int64_t{1});
    return r;
  };
  struct Case {
    const char* version;
    double top;
    double recommendTop;
    bool clearCells;
  };
  const Case cases[] = {{"6.1", 44, 44, true}, {"7.0", 115, 114, false}, {"8.4", 115, 114, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    platform::foundation::Device::current().set_system_version(c.version);
    const std::vector<std::shared_ptr<VMTemplatePageBaseController>> pages = {
        std::make_shared<VmpTemplateVideoTopController>("ugc", "4"),
        std::make_shared<VmpTemplateVideoSubChannelController>("ugc", "s5"),
        std::make_shared<VmpTemplateVideoAlbumController>("ugc", "4"),
        std::make_shared<VmpTemplateVideoRecommendController>("ugc", "4")};
    for (const auto& page : pages) {
      SCOPED_TRACE(page->class_name());
      m_sent.clear();
      m_window->set_root_view_controller(page);
      pump();
      const bool recommend = page->class_name() == "VmpTemplateVideoRecommendController";
      auto& table = *page->tableView();
      EXPECT_EQ(table.content_inset().top, recommend ? c.recommendTop : c.top);
      if (page->class_name() != "VmpTemplateVideoAlbumController" && !recommend) continue;
      ASSERT_EQ(m_sent.size(), 1u);
      deliver(0, blocks());
      table.layout_if_needed();
      const auto cell = table.cell_for_row(ui::IndexPath{0, 0});
      ASSERT_TRUE(cell);
      const auto& background = cell->background_view();
      EXPECT_EQ(background != nullptr, c.clearCells);
      if (background) {
        EXPECT_EQ(background->background_color(), ui::Color::clear());
      }
    }
  }
}

// The media and still channels' album tabs: before 7.0 a new cell brings a
// clear background view, from 7.0 on none.
TEST_F(ChannelTest, AlbumTabCellsGetAClearBackgroundBelowSystem7) {
  auto& device = platform::foundation::Device::current();
  const std::string was = device.system_version();
  for (const auto& [version, clear] : {std::pair{"6.1", true}, std::pair{"7.0", false}}) {
    device.set_system_version(version);
    const std::vector<std::shared_ptr<VmpTemplatePageSpecialController>> pages = {
        std::make_shared<VMTemplateMediaPageSpecialController>("tv", "1"),
        std::make_shared<VmpTemplateStillPageSpecialController>("ent", "6")};
    for (const auto& page : pages) {
      SCOPED_TRACE(std::string(version) + " " + page->class_name());
      m_sent.clear();
      m_window->set_root_view_controller(page);
      page->showPageSpecialList();
      pump();
      ASSERT_FALSE(m_sent.empty());
      auto block = std::make_shared<VMHomePageBlockEntity>();
      block->block_name = "专辑";
      block->contents.emplace();
      for (int n = 0; n < 6; ++n) {
        auto item = std::make_shared<VmpHomePageContentEntity>();
        item->mid = "a" + std::to_string(n);
        block->contents->push_back(item);
      }
      auto e = std::make_shared<VMHomePageEntity>();
      e->blocks.emplace();
      e->blocks->push_back(block);
      VMDisToUIDelegateEntity r;
      r.requestSourceType = 3;
      r.returnObj = e;
      r.assistantObj = pf::Value(std::int64_t{1});
      m_sent.back().done(r);
      pump();
      auto& table = *page->tableView();
      table.layout_if_needed();
      const auto cell = table.cell_for_row(ui::IndexPath{0, 0});
      ASSERT_TRUE(cell);
      const auto& background = cell->background_view();
      ASSERT_EQ(background != nullptr, clear);
      if (background) EXPECT_EQ(background->background_color(), ui::Color::clear());
    }
  }
  device.set_system_version(was);
}

// The albums tab chosen again once its page is in sends nothing (the page
// is asked for once) and does not leave the page loading: a pull-down still
// asks for the albums again.
TEST_F(ChannelTest, AlbumTabChosenAgainKeepsItsPullDownWorking) {
  auto page = std::make_shared<VmpTemplateStillPageSpecialController>("ent", "6");
  m_window->set_root_view_controller(page);
  page->showPageSpecialList();
  pump();
  ASSERT_EQ(m_sent.size(), 1u);
  VMDisToUIDelegateEntity r;
  r.requestSourceType = 3;
  r.returnObj = std::make_shared<VMHomePageEntity>();
  r.assistantObj = pf::Value(std::int64_t{1});
  deliver(0, r);
  page->showPageSpecialList();
  pump();
  EXPECT_EQ(m_sent.size(), 1u);
  page->reloadTableViewDataSourcePullDown(*page->tableView());
  ASSERT_EQ(m_sent.size(), 2u);
  EXPECT_EQ(m_sent[1].query.at("pg").to_string(), "1");
}

TEST_F(ChannelTest, AlbumListPagesByPullUpOnlyAndSizesItsLeadRowByTheLeadText) {
  auto page = std::make_shared<VmpStillSpecialDetailListController>("专辑", "a1");
  m_window->set_root_view_controller(page);
  pump();
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(m_sent[0].key, 5u);
  EXPECT_EQ(m_sent[0].query.at("id").to_string(), "a1");
  // Shown again while the first request is out and nothing is loaded: a
  // second request for page 1 goes out.
  page->begin_appearance_transition(false, false);
  page->end_appearance_transition();
  page->begin_appearance_transition(true, false);
  page->end_appearance_transition();
  pump();
  ASSERT_EQ(m_sent.size(), 2u);
  EXPECT_EQ(m_sent[1].query.at("pg").to_string(), "1");
  m_sent.pop_back();
  auto album = std::make_shared<VMMediaAlbumDetailListEntity>();
  album->brief = "导语文字";
  album->total = "40";
  album->medias.emplace();
  for (int n = 0; n < 12; ++n) {
    auto item = std::make_shared<VmpMediaItemEntity>();
    item->mid = "m" + std::to_string(n);
    album->medias->push_back(item);
  }
  VMDisToUIDelegateEntity r;
  r.requestSourceType = 3;
  r.returnObj = album;
  r.assistantObj = pf::Value(std::int64_t(1));
  deliver(0, r);
  // 12 stills at 4 a row and the lead row; one line of lead text: 58 less its height.
  EXPECT_EQ(page->number_of_rows(*page->tableView(), 0), 4);
  EXPECT_DOUBLE_EQ(page->getFirstCellHeight(), 58 - ui::Font("HelveticaNeue", 15).line_height());
  // Scrolling far down asks for nothing: only the pull-up footer loads more.
  auto& table = *page->tableView();
  table.set_content_size(ui::Size{1024, 1000});
  for (double y : {100.0, 400.0, 700.0, 800.0}) {
    table.set_content_offset(ui::Point{0, y});
    page->scroll_view_did_scroll(table);
  }
  EXPECT_EQ(m_sent.size(), 1u);
  page->reloadTableViewDataSourcePullup(table);
  ASSERT_EQ(m_sent.size(), 2u);
  EXPECT_EQ(m_sent[1].query.at("pg").to_string(), "2");
}

// The album list's bar: 64 points (from system 7.0) with the back button's
// picture and the album's name over the button's right part; a tap there
// is the button's, and the list runs under the bar from 64 points down.
TEST_F(ChannelTest, AlbumListBarIsSixtyFourHighAndItsBackButtonTakesTapsUnderTheTitle) {
  auto home = std::make_shared<ui::ViewController>();
  auto nav = ui::NavigationController::make(home);
  nav->set_navigation_bar_hidden(true);
  m_window->set_root_view_controller(nav);
  auto page = std::make_shared<VMMediaSpecialDetailListController>("冬日片单", "88");
  nav->push(page);
  pump();
  advance(1);
  pump();
  EXPECT_EQ(page->navigationBar()->frame(), ui::Rect(0, 0, 1024, 64));
  EXPECT_EQ(page->titleLabel()->frame(), ui::Rect(46, 18, 944, 46));
  EXPECT_EQ(page->titleLabel()->text(), "冬日片单");
  auto back = std::dynamic_pointer_cast<ui::Button>(page->navigationBar()->subviews().front());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame(), ui::Rect(0, 17, 80, 47));
  EXPECT_EQ(back->title(ui::ControlState::kNormal), "");
  EXPECT_EQ(page->tableView()->frame(), page->view()->bounds());
  EXPECT_EQ(page->tableView()->content_inset().top, 64);
  m_window->tap({60, 40});
  pump();
  advance(1);
  pump();
  EXPECT_EQ(nav->view_controllers().size(), 1u);
}

class HomeClicksTest : public ChannelTest {
protected:
  void SetUp() override {
    m_home = std::make_shared<VmpHomePageViewController>(0);
    auto block = std::make_shared<VMHomePageBlockEntity>();
    block->block_name = "区块";
    block->block_template = "still";
    block->channel = std::make_shared<VmpHomePageChannelEntity>();
    block->channel->channelId = "7";
    block->contents.emplace();
    for (auto [templ, mid, url] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"mplay", "1001", ""},
             {"vplay", "", ""},
             {"web", "", "http://w/p?a=1"},
             {"lplay", "L1", ""}}) {
      auto t = std::make_shared<VmpHomePageContentEntity>();
      t->itemTemplate = templ;
      t->mid = mid;
      t->name = std::string("t") + templ;
      t->url = url;
      block->contents->push_back(t);
    }
    m_blocks = {block};
  }
  // The page's blocks, as its answer would set them.
  void load() {
    auto& hooks = VmpHomePageViewController::hooks();
    auto saved = hooks;
    hooks.request = [this](std::uint64_t, std::optional<pf::Dictionary>,
                           VmpHomePageViewController::Completion done) {
      auto e = std::make_shared<VMHomePageEntity>();
      e->blocks = m_blocks;
      VMDisToUIDelegateEntity r;
      r.requestSourceType = 3;
      r.returnObj = e;
      done(r);
    };
    m_window->set_root_view_controller(m_home);
    pump();
    hooks = saved;
  }
  std::shared_ptr<VmpHomePageViewController> m_home;
  VmpHomePageViewController::Blocks m_blocks;
};

TEST_F(HomeClicksTest, TilesOpenByTemplateLogAndHoldOffASecondTouchUntilThePageIsShownAgain) {
  load();
  VmpHomePageClicks::attach(m_home);
  m_home->clickPageViewItem(0, 0);
  m_home->clickPageViewItem(0, 3); // two quick touches: only the first opens
  EXPECT_EQ(m_opened, std::vector<std::string>{"media 1001 mplay 7"});
  EXPECT_EQ(m_log, std::vector<std::string>{"首页->区块->1001|tmplay"});
  // The opened page closes: the home page appears again and takes touches.
  m_home->begin_appearance_transition(false, false);
  m_home->end_appearance_transition();
  m_home->begin_appearance_transition(true, false);
  m_home->end_appearance_transition();
  EXPECT_FALSE(m_home->selectedId());
  m_home->clickPageViewItem(0, 1); // no id: opens nothing and frees the touches at once
  EXPECT_FALSE(m_home->selectedId());
  m_home->clickPageViewItem(0, 2); // a web tile with an empty id still opens
  m_home->setSelectedId(nullptr);
  m_home->clickPageViewItem(0, 3); // a live tile names its block's channel
  EXPECT_EQ(m_opened, (std::vector<std::string>{"media 1001 mplay 7",
                                                "web http://w/p?a=1?vmcli=iphone&vmver=2.0.9.2",
                                                "live L1 7"}));
  EXPECT_EQ(m_log.size(), 4u);
  m_home->clickPageViewItemHeader(0);
  EXPECT_EQ(m_log.back(), "区块->更多");
}

// A banner ad of one open type (alone in the banner, so at position 1).
class BannerAds : public VmpHomeFocusAdSource {
public:
  bool shouldRequestDeliver() override { return false; }
  void requestDeliver() override {}
  std::vector<VmpHomeFocusAd> adInfos() const override { return ads; }
  std::vector<VmpHomeFocusAd> ads;
};

// A player ad is reported clicked whatever the player answered; a browser ad
// only when the browser took its link.
TEST_F(HomeClicksTest, BannerAdsOpenByTheirOpenTypeAndAreReportedClicked) {
  struct Case {
    std::uint64_t openType;
    bool takesIt;       // what the player or the browser answers
    const char* opened; // what the tap opened, "" for nothing
    int clicks;         // click reports sent
    const char* link = "http://ad/p?x=1";
  };
  const std::vector<Case> cases = {
      {4, false, "web http://ad/p?x=1?vmcli=iphone&vmver=2.0.9.2", 1},
      {4, false, "", 1, ""}, // an empty link opens nothing, and is still reported
      {2, true, "player http://ad/p?x=1 广告", 1},
      {2, false, "player http://ad/p?x=1 广告", 1}, // the player's answer changes nothing
      {3, true, "browser http://ad/p?x=1", 1},
      {3, false, "", 0}, // the browser refused it: no click report
      {1, false, "", 0}, // "none"
      {5, false, "", 0}, // the other network's
  };
  load();
  VmpHomePageClicks::attach(m_home);
  auto& h = VMChannelHooks::shared();
  bool takesIt = false;
  h.openAdPlayer = [&](const std::string& link, const std::string& title) {
    m_opened.push_back("player " + link + " " + title);
    return takesIt;
  };
  h.showInSafari = [&](const std::string& link) {
    if (takesIt) m_opened.push_back("browser " + link);
    return takesIt;
  };
  int clicks = 0;
  int views = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openType);
    clicks = 0;
    views = 0;
    auto source = std::make_shared<BannerAds>();
    VmpHomeFocusAd ad;
    ad.location = 1;
    ad.click_link = c.link;
    ad.title = "广告";
    ad.openType = c.openType;
    ad.clickReport = [&clicks] { ++clicks; };
    ad.viewReport = [&views] { ++views; };
    source->ads = {ad};
    m_home->setFocusAdController(source);
    m_home->requestFoucesAdDeliverFinished();
    views = 0; // the merge itself shows the ad (it is the banner's current item)
    m_opened.clear();
    m_log.clear();
    takesIt = c.takesIt;
    m_home->didselectIndex(1);
    EXPECT_EQ(m_opened,
              c.opened[0] ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_TRUE(m_log.empty()) << "an ad writes no behaviour-log line";
    // Coming into sight (0-based position 0) is reported every time.
    m_home->reportAdInfo(0);
    m_home->reportAdInfo(0);
    m_home->reportAdInfo(1);
    EXPECT_EQ(views, 2);
  }
  // Without network: the toast, nothing opened, nothing reported.
  m_netUp = false;
  m_opened.clear();
  m_home->didselectIndex(1);
  EXPECT_TRUE(m_opened.empty());
  EXPECT_EQ(m_prompts, std::vector<std::int32_t>{2});
}

} // namespace
