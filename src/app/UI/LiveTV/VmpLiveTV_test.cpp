// The live programme page's guide with its web API answered by hand: the
// week bar, the day asked for, answers of another channel or day dropped,
// the rows' state texts; and the channel playing in the player screen
// through the play manager, its mobile-network question answered.

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Push/VmpLiveOrderService.h"
#include "app/CommonService/VmpLiveProgramListEntity.h"
#include "app/UI/LiveTV/VMChannelLiveController.h"
#include "app/UI/LiveTV/VmpLiveListViewController.h"
#include "app/UI/LiveTV/VmpLiveOrderViewController.h"
#include "app/UI/LiveTV/VmpLiveProgramCells.h"
#include "app/UI/LiveTV/VmpLiveRecommendViewController.h"
#include "app/UI/LiveTV/VmpViewControllerLiveMeida.h"
#include "app/UI/Media/VMUIViewMediaTop.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/DeviceDisplay.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"

#include <string>
#include <vector>

namespace {

namespace pf = platform::foundation;

struct Sent {
  std::uint64_t key;
  pf::Dictionary query;
  VmpScreenServices::Completion done;
};

std::shared_ptr<VmpLiveProgramEntity> programme(const std::string& id, const std::string& status) {
  auto p = std::make_shared<VmpLiveProgramEntity>();
  p->programID = id;
  p->name = "show " + id;
  p->status = status;
  return p;
}

VMDisToUIDelegateEntity ok(VMEntityRef e) {
  VMDisToUIDelegateEntity r;
  r.returnObj = std::move(e);
  return r;
}

class LiveTest : public WidgetsTest {
protected:
  LiveTest() {
    VmpScreenServices::shared().request = [this](std::uint64_t key, std::optional<pf::Dictionary> q,
                                                 std::optional<pf::Dictionary>,
                                                 VmpScreenServices::Completion done) {
      m_sent.push_back({key, q.value_or(pf::Dictionary{}), std::move(done)});
    };
    m_page = std::make_shared<VmpViewControllerLiveMeida>("live1", "演示直播", std::nullopt);
    rootView().add_subview(m_page->view());
  }
  ~LiveTest() override { VmpScreenServices::reset(); }

  std::vector<Sent> sentWith(std::uint64_t key) const {
    std::vector<Sent> out;
    for (const auto& s : m_sent)
      if (s.key == key) out.push_back(s);
    return out;
  }
  void answerWeek(std::vector<std::pair<std::string, std::string>> days,
                  const std::string& selected) {
    auto week = std::make_shared<VmpLiveWeekListEntity>();
    week->selected = selected;
    week->weeks.emplace();
    for (auto& [name, code] : days) {
      auto d = std::make_shared<VmpLiveWeekEntity>();
      d->name = name;
      d->code = code;
      week->weeks->push_back(d);
    }
    m_page->onWeekDataRequsetFinished(ok(week));
  }
  static std::shared_ptr<VmpLiveProgramListEntity>
  guide(std::vector<std::shared_ptr<VmpLiveProgramEntity>> list,
        std::optional<std::string> liveID = std::nullopt) {
    auto g = std::make_shared<VmpLiveProgramListEntity>();
    g->listProgram = std::move(list);
    g->liveID = std::move(liveID);
    return g;
  }

  std::vector<Sent> m_sent;
  std::shared_ptr<VmpViewControllerLiveMeida> m_page;
};

// The page's top bar is the media page's bar: back button and the
// channel's name as its title.
TEST_F(LiveTest, TheTopBarIsTheMediaPagesBarWithTheChannelsName) {
  auto bar = std::dynamic_pointer_cast<VMUIViewMediaTop>(
      m_page->view()->view_with_identifier("liveTopNavigationBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->title(), "演示直播");
  EXPECT_EQ(bar->frame().size.height, 44);
  EXPECT_NE(bar->view_with_tag(VMUIViewMediaTop::kTagBack), nullptr);
}

// While the week and a day's programmes are asked for, the waiting toast is
// on the page's background, 100 points above its centre.
// The live channel's two tabs are its navigation item's title view: the
// control centred in 387 points, in the middle of the navigation bar (not a
// bar of the page's own under it); a tap there switches the tab.
TEST_F(LiveTest, TheLiveChannelsTabsAreTheTitleViewInTheMiddleOfTheBar) {
  auto live = std::make_shared<VMChannelLiveController>("clive", "live", std::string("8"), "直播");
  auto nav = platform::ui::NavigationController::make(live);
  m_window->set_root_view_controller(nav);
  pump();
  auto title = live->navigation_item().title_view();
  ASSERT_TRUE(title);
  EXPECT_EQ(title, live->titleView());
  EXPECT_EQ(title->superview(), nav->navigation_bar());
  EXPECT_EQ(title->frame(), (platform::ui::Rect{318.5, 7.5, 387, 29}));
  const auto control = live->sortSegmentedControl();
  EXPECT_EQ(control->superview(), title);
  EXPECT_DOUBLE_EQ(control->frame().center().x, 387 / 2.0);
  EXPECT_EQ(nav->navigation_bar()->frame().origin.y, 20) << "the bar lies under the status bar";
  EXPECT_FALSE(live->view()->view_with_identifier("liveChannelNavigationBar"));

  // "预约" is the right-hand segment: tapped where the bar shows it.
  const platform::ui::Rect c = control->convert_rect_to(control->bounds(), m_window.get());
  m_window->tap({c.origin.x + c.size.width * 0.75, c.origin.y + c.size.height / 2});
  EXPECT_TRUE(live->recommendContrller()->view()->hidden());
  EXPECT_FALSE(live->orderController()->view()->hidden());
}

TEST_F(LiveTest, TheWaitingToastSitsAHundredPointsAboveTheCentre) {
  std::vector<std::pair<std::int32_t, float>> shown;
  std::shared_ptr<platform::ui::View> on;
  VmpScreenServices::shared().showPromptOnView =
      [&](std::int32_t type, std::shared_ptr<platform::ui::View> view, float offset) {
        shown.push_back({type, offset});
        on = std::move(view);
      };
  auto page = std::make_shared<VmpViewControllerLiveMeida>("live2", "体育", std::nullopt);
  rootView().add_subview(page->view());
  page->begin_appearance_transition(true, false);
  page->end_appearance_transition();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], (std::pair<std::int32_t, float>{0, -100}));
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->frame(), (platform::ui::Rect{0, 20, 1024, 748})) << "the page's background";
}

TEST_F(LiveTest, TheWeekBarAsksForTheSelectedDayAndDropsAnswersOfAnotherDay) {
  int hides = 0;
  VmpScreenServices::shared().hidePrompt = [&](std::int32_t type) { hides += type == 0; };
  std::vector<std::pair<std::string, std::string>> days;
  for (int i = 0; i < 7; ++i)
    days.push_back({"d" + std::to_string(i), "2026120" + std::to_string(i)});
  answerWeek(days, "no such day"); // an unknown day opens the first
  ASSERT_TRUE(m_page->weekBar());
  EXPECT_EQ(m_page->weekBar()->frame().size.width, 686); // 7 x 98
  auto asked = sentWith(VmpViewControllerLiveMeida::kProgramKey);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query.at("datecode").to_string(), "20261200");
  EXPECT_EQ(asked[0].query.at("id").to_string(), "live1");
  m_page->touchUpInsideSegment(*m_page->weekBar(), 3);
  const int hidesBefore = hides;
  asked = sentWith(VmpViewControllerLiveMeida::kProgramKey);
  ASSERT_EQ(asked.size(), 2u);
  // The first day's answer arrives after the fourth day was chosen: dropped.
  asked[0].done(ok(guide({programme("old", "3")})));
  EXPECT_FALSE(m_page->listProgram());
  asked[1].done(
      ok(guide({programme("a", "2"), programme("b", "3"), programme("c", "3")}, "live1-reply")));
  ASSERT_TRUE(m_page->listProgram());
  ASSERT_EQ(m_page->listProgram()->size(), 3u);
  // Each programme takes the channel id the answer names.
  EXPECT_EQ((*m_page->listProgram())[0]->liveID, std::optional<std::string>("live1-reply"));
  EXPECT_EQ((*m_page->listProgram())[0]->liveName, std::optional<std::string>("演示直播"));
  // Each day's spinner ended with its own answer, the dropped one's included.
  EXPECT_EQ(hides - hidesBefore, 2);
}

TEST_F(LiveTest, ASwitchedChannelDropsTheOldChannelsAnswer) {
  answerWeek({{"今天", "20261201"}}, "20261201");
  auto other = std::make_shared<VmpLiveEntity>();
  other->mid = "live2";
  other->name = "二台";
  m_page->liveList()->playingLiveID = "live2";
  m_page->onRelateLiveClicked(other);
  EXPECT_EQ(m_page->liveID(), "live2");
  auto asked = sentWith(VmpViewControllerLiveMeida::kProgramKey);
  ASSERT_EQ(asked.size(), 2u);
  asked[0].done(ok(guide({programme("one", "3")})));
  EXPECT_FALSE(m_page->listProgram());
  asked[1].done(ok(guide({programme("two", "3")}, "live2")));
  ASSERT_TRUE(m_page->listProgram());
  EXPECT_EQ((*m_page->listProgram())[0]->liveID, std::optional<std::string>("live2"));
  // The channel already shown changes nothing.
  m_page->onRelateLiveClicked(other);
  EXPECT_EQ(sentWith(VmpViewControllerLiveMeida::kProgramKey).size(), 2u);
}

// The bookings tab keeps its edit bar and table under the navigation bar
// from system 7 on, and starts them at the top of its view before it; the
// recommend tab's table is shorter there.
class BookingsTest : public WidgetsTest {};

TEST_F(BookingsTest, LayoutBySystemVersion) {
  struct Case {
    const char* version;
    platform::ui::Rect bar, table;
    double recommendHeight; // the recommend tab's table
  } cases[] = {
      {"7.0", {0, 64, 1024, 51}, {0, 115, 1024, 598}, 713},
      {"8.4", {0, 64, 1024, 51}, {0, 115, 1024, 598}, 713},
      {"6.1", {0, 0, 1024, 51}, {0, 64, 1024, 649}, 649},
  };
  for (const auto& c : cases) {
    platform::foundation::Device::current().set_system_version(c.version);
    auto orders = std::make_shared<VmpLiveOrderViewController>();
    auto table = orders->view()->view_with_identifier("liveOrderTable");
    auto edit = orders->view()->view_with_identifier("liveOrderEdit");
    ASSERT_TRUE(table && edit && edit->superview());
    EXPECT_EQ(table->frame(), c.table) << c.version;
    EXPECT_EQ(edit->superview()->frame(), c.bar) << c.version;
    auto recommend = std::make_shared<VmpLiveRecommendViewController>(std::nullopt);
    auto list = recommend->view()->view_with_identifier("liveRecommendTable");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->frame(), (platform::ui::Rect{25, 0, 999, c.recommendHeight})) << c.version;
    // It opens scrolled to the top of its inset: the focus pictures start
    // under the channel bar (64 points), not behind it.
    auto scroller = std::dynamic_pointer_cast<platform::ui::ScrollView>(list);
    ASSERT_TRUE(scroller);
    EXPECT_EQ(scroller->content_offset().y, -64) << c.version;
  }
}

// Rows of the live pages take no grey when touched or left selected; the
// channel list's picture is framed; its table is 20 points shorter before
// system 7.0.
TEST_F(BookingsTest, LiveRowsTakeNoSelectionLook) {
  const platform::ui::IndexPath first{0, 0};
  auto recommend = std::make_shared<VmpLiveRecommendViewController>(std::nullopt);
  recommend->view();
  auto orders = std::make_shared<VmpLiveOrderViewController>();
  orders->view();
  auto programmes = std::make_shared<VmpViewControllerLiveMeida>("live1", "演示直播", std::nullopt);
  programmes->view();
  for (const std::string version : {"6.1", "8.4"}) {
    platform::foundation::Device::current().set_system_version(version);
    auto list = std::make_shared<VmpLiveListViewController>(platform::ui::Rect{711, 0, 313, 700},
                                                            std::nullopt);
    list->view();
    auto table = std::dynamic_pointer_cast<platform::ui::TableView>(list->view()->subviews()[0]);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->frame().size.height, version == "6.1" ? 680 : 700) << version;
    auto row = std::dynamic_pointer_cast<VmpLiveListCell>(list->cell_for_row(*table, first));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->selection_style(), platform::ui::TableViewCellSelectionStyle::kNone);
    auto framed = std::dynamic_pointer_cast<VmpIVOImageViewWithBorder>(row->imageV);
    ASSERT_TRUE(framed);
    EXPECT_NE(framed->leftLine(), nullptr);
  }
  auto& table = *recommend->tableView();
  for (const auto& cell : {recommend->cell_for_row(table, first), orders->cell_for_row(table, first),
                           programmes->cell_for_row(table, first)}) {
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->selection_style(), platform::ui::TableViewCellSelectionStyle::kNone)
        << cell->class_name();
  }
}

// The carousel scrolls by itself only while the application is in front.
TEST_F(BookingsTest, TheCarouselStopsInTheBackgroundAndStartsInTheForeground) {
  auto recommend = std::make_shared<VmpLiveRecommendViewController>(std::nullopt);
  rootView().add_subview(recommend->view());
  auto entity = std::make_shared<VmpLiveListEntity>();
  auto focus = std::make_shared<VmpLiveFocusEntity>();
  focus->mid = "live1";
  focus->mtemplate = "lplay";
  entity->focus = VMEntityList<VmpLiveFocusEntity>::value_type{focus};
  VMDisToUIDelegateEntity answer;
  answer.returnObj = entity;
  recommend->reloadData_RequestFinish(answer);
  pump();
  auto carousel = recommend->focusTableView();
  ASSERT_TRUE(carousel);
  carousel->startScroll();
  ASSERT_TRUE(carousel->isScrolling());
  auto& center = platform::foundation::NotificationCenter::default_center();
  center.post(platform::foundation::Application::kDidEnterBackgroundNotification);
  EXPECT_FALSE(carousel->isScrolling());
  center.post(platform::foundation::Application::kWillEnterForegroundNotification);
  EXPECT_TRUE(carousel->isScrolling());
}

// The chosen channel's row shows the arrow picture, centred in the 20-point
// left margin and in the row; other rows hide it.
TEST(LiveRows, TheChosenChannelShowsTheArrowPicture) {
  auto cell = std::make_shared<VmpLiveListCell>();
  cell->build();
  VmpLiveEntity live;
  live.name = "频道";
  cell->refreshCellWithData(live, true);
  const auto& arrow = cell->selectedImageView;
  ASSERT_NE(arrow, nullptr);
  EXPECT_FALSE(arrow->hidden());
  EXPECT_EQ(arrow->image(), VmpImageNamed("arrow_live_selected.png"));
  ASSERT_NE(arrow->image(), nullptr);
  const auto f = arrow->frame();
  EXPECT_DOUBLE_EQ(f.origin.x * 2 + f.size.width, 20);
  EXPECT_DOUBLE_EQ(f.origin.y * 2 + f.size.height, VmpLiveListCell::kHeight);
  cell->refreshCellWithData(live, false);
  EXPECT_TRUE(arrow->hidden());
}

// A recommended channel: its picture in the bordered view, its name on the
// foot of the band.
TEST(LiveRows, ARecommendedChannelHasABorderedPictureAndItsNameAtTheFoot) {
  auto view = std::make_shared<VmpLiveRecommendView>();
  view->build();
  auto bordered = std::dynamic_pointer_cast<VmpIVOImageViewWithBorder>(view->imageV);
  ASSERT_NE(bordered, nullptr);
  ASSERT_NE(bordered->leftLine(), nullptr) << "the border is drawn";
  auto name = std::dynamic_pointer_cast<VmpCustomUILabel>(view->tvNameLabel);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->verticalAlignment(), 2);
}

// Bookings stored through the booking service, over a database of the
// test's home, and the bookings tab on screen.
class BookingsDeleteTest : public WidgetsTest {
protected:
  BookingsDeleteTest() {
    VmpDBServiceLive::releaseInstance();
    m_db = VmpDBManager::createWithPath(m_home.file("store.sqlite"));
    VmpDBManager::setSharedInstance(m_db);
    m_db->waitUntilIdle();
    // Bookings are listed once the stored ones are loaded, as at start-up.
    VmpDBServiceLive::shareInstance()->loadAllLiveOrders();
    m_db->waitUntilIdle();
    pump();
  }
  ~BookingsDeleteTest() override {
    m_db->waitUntilIdle();
    VmpDBServiceLive::releaseInstance();
    VmpDBManager::releaseInstance();
  }
  void book(const std::string& id, double startIn) {
    const double now = m_clock->wall_now().seconds_since_1970;
    VmpLiveProgramRecord p;
    p.programID = id;
    p.liveID = "live1";
    p.liveName = "演示直播";
    p.name = "show " + id;
    p.timestamp = std::to_string(static_cast<long long>(now + startIn));
    p.endtimestamp = std::to_string(static_cast<long long>(now + startIn + 3600));
    ASSERT_TRUE(VmpLiveOrderService::sharedInstance()->insertOneOrder(p));
  }
  // Taps the centre of `v` as a finger would.
  void touch(const std::shared_ptr<platform::ui::View>& v) {
    ASSERT_TRUE(v);
    const auto r = v->convert_rect_to(v->bounds(), nullptr);
    m_window->tap(platform::ui::Point{r.mid_x(), r.mid_y()});
  }
  std::shared_ptr<VmpDBManager> m_db;
};

TEST_F(BookingsDeleteTest,
       EditModeDeletesABookingThroughItsRowsControlAndShowsTheEmptyStateAfterTheLast) {
  book("early", 600);
  book("late", 1200);
  auto orders = std::make_shared<VmpLiveOrderViewController>();
  rootView().add_subview(orders->view());
  orders->refreshData();
  auto table = orders->orderTableView();
  m_window->layout_if_needed();
  ASSERT_EQ(table->visible_cells().size(), 2u);
  EXPECT_FALSE(table->visible_cells()[0]->view_with_identifier("deleteControl"));

  touch(orders->editButton());
  EXPECT_EQ(orders->editButton()->current_title(), "完成");
  m_window->layout_if_needed();
  touch(table->cell_for_row({0, 0})->view_with_identifier("deleteControl"));
  auto confirm = table->cell_for_row({0, 0})->view_with_identifier("deleteConfirmation");
  ASSERT_TRUE(confirm);
  EXPECT_EQ(std::dynamic_pointer_cast<platform::ui::Button>(confirm)->current_title(), "删除");
  auto fading = table->cell_for_row({0, 0});
  touch(confirm);

  // The booking is gone from storage and from the list; its row fades.
  const auto left = VmpLiveOrderService::sharedInstance()->querryAllRecords();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].programID, "late");
  ASSERT_EQ(orders->ordersArray().size(), 1u);
  EXPECT_TRUE(fading->is_animating());
  EXPECT_EQ(fading->alpha(), 0);
  advance(platform::ui::TableView::kFadeSeconds);
  pump();
  EXPECT_FALSE(fading->superview());
  EXPECT_TRUE(orders->noDataView()->hidden());

  // Deleting the last one shows the empty state and hides the edit bar.
  m_window->layout_if_needed();
  touch(table->cell_for_row({0, 0})->view_with_identifier("deleteControl"));
  touch(table->cell_for_row({0, 0})->view_with_identifier("deleteConfirmation"));
  EXPECT_TRUE(VmpLiveOrderService::sharedInstance()->querryAllRecords().empty());
  EXPECT_FALSE(orders->noDataView()->hidden());
  EXPECT_TRUE(orders->editView()->hidden());
  advance(platform::ui::TableView::kFadeSeconds);
  pump();
}

TEST(LiveRows, StateTexts) {
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"3", false, "正在直播"}, {"4", false, "预约"},     {"4", true, "已预约"},
      {"2", false, "已结束"},   {"1", false, "暂不支持"}, {"", false, "暂不支持"},
      {"9", true, "暂不支持"}};
  for (const auto& [status, booked, text] : cases) {
    VmpLiveProgramEntity p;
    p.status = status;
    p.isOrdered = booked;
    EXPECT_EQ(VmpLiveMeidaTableViewCell::stateText(p), text) << status;
  }
  // A booking without a start time has started; one in the future has not.
  EXPECT_TRUE(VmpLiveOrderTableViewCell::isProgramStartWithStartTime(""));
  EXPECT_FALSE(VmpLiveOrderTableViewCell::isProgramStartWithStartTime("99999999999"));
}

// The programme row's separator along its bottom edge: half a point thick
// on a retina screen, one point on the others.
TEST(LiveRows, TheSeparatorIsHalfAPointOnARetinaScreen) {
  auto& device = platform::foundation::Device::current();
  const auto saved = device.screen();
  for (const auto& [scale, thickness] : {std::pair{1.0, 1.0}, std::pair{2.0, 0.5}}) {
    device.set_screen({1024, 768, scale});
    auto cell = std::make_shared<VmpLiveMeidaTableViewCell>();
    cell->build();
    const auto line = cell->view_with_identifier("programLine");
    ASSERT_TRUE(line) << scale;
    EXPECT_EQ(line->frame(), (platform::ui::Rect{20, 62 - thickness, 660, thickness})) << scale;
  }
  device.set_screen(saved);
}

// The state picture is the only thing behind the state text: no colour of
// its own, whatever the state, in the programme row and in the booking row.
TEST(LiveRows, TheStatePictureHasNoBackgroundColour) {
  auto cell = std::make_shared<VmpLiveMeidaTableViewCell>();
  cell->build();
  for (const char* status : {"2", "3", "4"}) {
    auto program = std::make_shared<VmpLiveProgramEntity>();
    program->status = status;
    cell->refreshCell(program);
    EXPECT_TRUE(cell->stateImagView->image()) << status;
    EXPECT_EQ(cell->stateImagView->background_color(), platform::ui::Color::clear()) << status;
  }
  auto booking = std::make_shared<VmpLiveOrderTableViewCell>();
  booking->build();
  for (const bool started : {true, false}) {
    booking->refreshStateLabelWithPlaying(started);
    const auto& shown = started ? booking->playingStateView : booking->noPlayingStateView;
    EXPECT_FALSE(shown->hidden()) << started;
    EXPECT_TRUE(shown->image()) << started;
    for (const auto& picture : {booking->playingStateView, booking->noPlayingStateView})
      EXPECT_EQ(picture->background_color(), platform::ui::Color::clear()) << started;
  }
}

TEST(LiveRows, ALongProgrammeNameKeepsItsEnd) {
  auto cell = std::make_shared<VmpLiveMeidaTableViewCell>();
  cell->build();
  auto program = std::make_shared<VmpLiveProgramEntity>();
  program->status = "4";
  program->name =
      "一档名字非常非常非常非常非常非常非常非常非常非常非常非常非常长的晚间节目第十二集";
  cell->refreshCell(program);
  const auto& label = *cell->programNameLabel;
  const auto lines = label.layout_for_width(label.bounds().size.width).lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.rfind("\u2026", 0), 0u) << lines[0].text; // cut at its start
  EXPECT_NE(lines[0].text.find("晚间节目第十二集"), std::string::npos) << lines[0].text;
}

// The channel plays in the player screen (enter type 4): small under the
// top bar once the week is in, full screen on its zoom button. On a mobile
// network the screen asks first; the answer plays the channel, pre-roll
// first, then the film's picture in the screen.
class LivePlayTest : public vmp_test::PlayTaskTest {
protected:
  LivePlayTest() {
    VmpPlayManager::releaseInstance();
    VmpPlayerUIController::resetProcessState();
    VmpScreenServices::shared().request = [this](std::uint64_t key, std::optional<pf::Dictionary>,
                                                 std::optional<pf::Dictionary>,
                                                 VmpScreenServices::Completion done) {
      if (key == VmpViewControllerLiveMeida::kWeekKey) m_week = std::move(done);
    };
    m_window->set_root_view_controller(m_root);
    m_window->make_key_and_visible();
    auto& deps = VmpPlayTaskDeps::current();
    deps.makePlayer = [this](const std::string& url, double start, int) {
      player = std::make_shared<vmp_test::FakePlayer>();
      player->setContentURL(url);
      player->setInitialPlaybackTime(start);
      player->setPlayerView(std::make_shared<platform::ui::View>());
      return player;
    };
  }
  ~LivePlayTest() override {
    VmpScreenServices::reset();
    VmpPlayManager::releaseInstance();
  }
  void answerWeek() {
    auto week = std::make_shared<VmpLiveWeekListEntity>();
    week->weeks.emplace();
    auto d = std::make_shared<VmpLiveWeekEntity>();
    d->name = "今天";
    d->code = "20261201";
    week->weeks->push_back(d);
    ASSERT_TRUE(m_week);
    m_week(ok(week));
  }

  std::shared_ptr<platform::ui::Window> m_window = platform::ui::Window::make();
  std::shared_ptr<platform::ui::ViewController> m_root =
      std::make_shared<platform::ui::ViewController>();
  VmpScreenServices::Completion m_week;
};

TEST_F(LivePlayTest, OnAMobileNetworkTheChannelAsksThenPlaysInThePlayerScreen) {
  network = 2;
  withPreAd = true;
  auto page = std::make_shared<VmpViewControllerLiveMeida>("live1", "演示直播", std::string("c1"));
  m_root->view()->add_subview(page->view());
  page->view_will_appear(false);
  auto ui = page->playerUI();
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->enterType(), 4);
  EXPECT_FALSE(ui->isFullScreen()) << "the channel starts in the small player";
  EXPECT_TRUE(platform::ui::DeviceDisplay::idle_timer_disabled());
  auto box = ui->indicatorView()->messageBox();
  ASSERT_TRUE(box) << "a mobile network asks before the channel plays";
  EXPECT_EQ(box->text(), VmpPlayerUIController::kText3G);
  EXPECT_EQ(ui->uiStage(), 1);
  EXPECT_FALSE(player);

  answerWeek();
  EXPECT_EQ(ui->view()->superview(), page->view());
  EXPECT_EQ(ui->view()->frame(), (platform::ui::Rect{0, 64, 711, 400}));

  box->retryBtnClicked(); // "play anyway"
  ASSERT_TRUE(preAd) << "the pre-roll is asked for the channel";
  EXPECT_EQ(preAd->calls, (vmp_test::Calls{"request"}));
  preAd->finish();
  ASSERT_TRUE(kernel);
  EXPECT_EQ(kernel->calls.front(), "addLive:live1");
  kernel->answer(8080);
  ASSERT_TRUE(player) << "the channel plays after the answer";
  auto movie = player->playerView();
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->superview(), ui->view());
  EXPECT_EQ(movie->identifier(), VmpPlayerUIController::kMovieIdentifier);
  ui->mediaPlayBufferEnd(true);
  EXPECT_EQ(ui->uiStage(), 3);

  // A channel that fails offers a retry, which plays the channel again.
  auto live = VmpPlayManager::sharedInstance()->playLive();
  ASSERT_TRUE(live);
  live->stopPlayWhilePlayFailed(); // the film failed on its loopback retry too
  auto failed = ui->indicatorView()->messageBox();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(), VmpPlayerUIController::kTextLoadFailed);
  kernel->calls.clear();
  failed->retryBtnClicked();
  ASSERT_FALSE(kernel->calls.empty()) << "the retry asks the kernel again";
  EXPECT_EQ(kernel->calls.front(), "addLive:live1");

  ui->zoomInBtnClicked();
  EXPECT_TRUE(ui->isFullScreen());
  page->view_will_disappear(false);
  EXPECT_FALSE(platform::ui::DeviceDisplay::idle_timer_disabled());
}

} // namespace
