#include "app/UI/AdvtScreens/VMFirstLaunchImgViewController.h"
#include "app/UI/AdvtScreens/AdScreensTestSupport.h"
#include "app/UI/AdvtScreens/VmpAdvtTimeCounter.h"
#include "platform/Application.h"

namespace {

namespace pui = platform::ui;

// Keeps every call rather than the last one, so comparing with a one-element vector also proves
// that the end was told exactly once.
struct Finish : FirstLaunchImgViewControllerDelegate {
  std::vector<bool> told;
  void firstLaunchImgAdvtShowFinished(bool clicked) override { told.push_back(clicked); }
};

// A launch ad of `seconds`, its picture at http://m/launch.png, reporting
// every second and the end to http://r/<point>.
std::string launchAd(int seconds, const std::string& openType = "inner_web") {
  // Each entry in the loop ends with a comma, and the point -1 entry closes the list without one.
  // For launchAd(2) the points are 0, 1 and -1, the last being the report of the end.
  std::string views;
  for (int p = 0; p < seconds; ++p) views += R"({"point":)" + std::to_string(p) + R"(,"url":"http://r/)" +
                                             std::to_string(p) + R"(","provider":"general"},)";
  views += R"({"point":-1,"url":"http://r/end","provider":"general"})";
  // The first entry of ad_list has another type and carries nothing to show. The tests expect the
  // second one to be shown, so they also cover the choice between entries.
  return R"([{"ap":"0","ad_list":[{"ad_type":"taobao"},{"ad_type":"velmorin","open_type":")" + openType +
         R"(","time":)" + std::to_string(seconds) +
         R"(,"position":"0.5,0,1,1","link":"http://page","title":"t","material":"http://m/launch.png",)"
         R"("monitor":{"view":[)" + views + R"(],"click":[{"url":"http://r/click","provider":"general"}]}}]}])";
}

class LaunchAd : public AdScreensTest {
protected:
  // When a test body starts, the delegate is set and the ad request is already out as sent[0],
  // because both launch steps run here. The delegate goes in first so that an end reached during
  // those steps would still be recorded.
  void SetUp() override {
    // The start-up launch picture is the root's first child, as at start-up.
    m_launchPicture = std::make_shared<pui::ViewController>();
    m_root->add_child(m_launchPicture);
    rootView().add_subview(m_launchPicture->view());
    screen = VMFirstLaunchImgViewController::init();
    screen->setDelegate(finish);
    screen->appBeginLaunch();
    screen->appLaunchFinished();
  }

  std::string ring() const { return screen->timeCounterLabel()->text(); }

  std::shared_ptr<pui::ViewController> m_launchPicture;
  std::shared_ptr<Finish> finish = std::make_shared<Finish>();
  std::shared_ptr<VMFirstLaunchImgViewController> screen;
};

TEST_F(LaunchAd, FiveSecondAdCountsDownReportsEachSecondAndEnds) {
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].key, 66u);
  EXPECT_EQ(*sent[0].other.at("timeout").if_string(), "5");
  EXPECT_EQ(screen->state(), VMFirstLaunchImgViewController::kRequesting);
  // The delivery alone does not show the ad. It moves the screen to kLoading, and only the decoded
  // picture moves it to kShowing, which is also when second 0 is reported.
  answerRequest(0, 0, launchAd(5));
  EXPECT_EQ(screen->state(), VMFirstLaunchImgViewController::kLoading);
  answer("http://m/launch.png", pngOf(8, 8, pui::Color::red()));
  EXPECT_EQ(screen->state(), VMFirstLaunchImgViewController::kShowing);
  EXPECT_EQ(ring(), "5");
  EXPECT_EQ(reports, std::vector<std::string>{"http://r/0"});
  std::vector<std::string> rings;
  // Time moves one second per pass so that each ring text can be read. The ring starts at 5 and
  // the five passes read 4, 3, 2, 1 and 0.
  for (int i = 0; i < 5; ++i) {
    advance(1.0);
    pump();
    rings.push_back(ring());
  }
  EXPECT_EQ(rings, (std::vector<std::string>{"4", "3", "2", "1", "0"}));
  // Five seconds give the points 0 to 4. The fifth tick brings the end report, not a point 5.
  EXPECT_EQ(reports, (std::vector<std::string>{"http://r/0", "http://r/1", "http://r/2", "http://r/3", "http://r/4",
                                               "http://r/end"}));
  EXPECT_EQ(finish->told, std::vector<bool>{false});
  // The launch picture faded out and left when the ad's picture came in.
  EXPECT_TRUE(m_root->children().size() == 1 && m_root->children()[0] == screen);
  renderPng(*screen->view(), "launch");
}

TEST_F(LaunchAd, NoAdOrALatePictureEndsWithoutShowing) {
  // The picture arrives 3.1 s after the request: the screen ended at 3.0 s.
  answerRequest(0, 0, launchAd(5));
  // The delivery has been answered but the picture has not, so the limit runs out while the screen
  // is still loading. The delegate hears false, as for an ad that ended without a click.
  advance(3.0);
  pump();
  EXPECT_EQ(screen->state(), VMFirstLaunchImgViewController::kOver);
  EXPECT_EQ(finish->told, std::vector<bool>{false});
  EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{66u, 66u})); // time-out, then the finish check
  advance(0.1);
  // The picture's request may already be gone once the screen has ended, so it is answered only if
  // it is still waiting. Either way the state must stay kOver and nothing may be reported.
  if (m_pending.count("http://m/launch.png")) answer("http://m/launch.png", pngOf(8, 8, pui::Color::red()));
  EXPECT_EQ(screen->state(), VMFirstLaunchImgViewController::kOver);
  EXPECT_TRUE(reports.empty());

  // A failed delivery, and no configuration at all: over at once.
  for (bool configured : {true, false}) {
    auto other = VMFirstLaunchImgViewController::init();
    auto told = std::make_shared<Finish>();
    other->setDelegate(told);
    if (!configured) config->launch_pic_ad.reset();
    // The number of requests so far is the index the next one will get, which is how failRequest()
    // below finds this screen's request behind the fixture's.
    const auto before = sent.size();
    other->appBeginLaunch();
    other->appLaunchFinished();
    if (configured) failRequest(before);
    EXPECT_EQ(other->state(), VMFirstLaunchImgViewController::kOver);
    EXPECT_EQ(told->told, std::vector<bool>{false});
  }
}

TEST_F(LaunchAd, TapsOnlyInsideTheAreaOpenThePageOnceAndReturningEndsClicked) {
  std::vector<std::string> opened;
  VmpAdScreenHooks::shared().openInnerWeb = [&](const std::string& link, bool) {
    opened.push_back(link);
    return true;
  };
  // Before the ad shows the area is empty.
  screen->advtView()->handle_tap(pui::Point{900, 100});
  EXPECT_FALSE(screen->advtView()->isTouched());
  answerRequest(0, 0, launchAd(5));
  answer("http://m/launch.png", pngOf(8, 8, pui::Color::red()));
  advance(1.0);
  pump();
  screen->advtView()->handle_tap(pui::Point{100, 100}); // left half: outside "0.5,0,1,1"
  EXPECT_TRUE(opened.empty());
  screen->advtView()->handle_tap(pui::Point{900, 100});
  // The second tap also lies inside the area but must open nothing, since the first one has
  // already moved the screen to kOpened.
  screen->advtView()->handle_tap(pui::Point{901, 100});
  EXPECT_EQ(opened, std::vector<std::string>{"http://page"});
  EXPECT_EQ(screen->state(), VMFirstLaunchImgViewController::kOpened);
  // The click, then the end with the seconds shown plus one.
  EXPECT_EQ(reports, (std::vector<std::string>{"http://r/0", "http://r/1", "http://r/click", "http://r/2",
                                               "http://r/end"}));
  // Opening the page does not finish the ad for the delegate. That happens when the screen appears
  // again, which the two transition calls play out, and it is then told true.
  EXPECT_TRUE(finish->told.empty());
  screen->begin_appearance_transition(true, false);
  screen->end_appearance_transition();
  EXPECT_EQ(finish->told, std::vector<bool>{true});
}

TEST_F(LaunchAd, BackgroundEndsAShownAdAndTouchesCanBeForbidden) {
  // Stays false for the whole test, so the tap inside the area neither opens the page nor takes
  // the ad out of kShowing.
  bool canTouch = false;
  screen->setCanTouch([&] { return canTouch; });
  int opened = 0;
  VmpAdScreenHooks::shared().openInnerWeb = [&](const std::string&, bool) { return ++opened, true; };
  answerRequest(0, 0, launchAd(5));
  answer("http://m/launch.png", pngOf(8, 8, pui::Color::red()));
  screen->advtView()->handle_tap(pui::Point{900, 100});
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(screen->state(), VMFirstLaunchImgViewController::kShowing);
  for (int i = 0; i < 3; ++i) {
    advance(1.0);
    pump();
  }
  // The state is read only after the application has left and come back, so the test does not fix
  // which of the two steps ends the ad.
  platform::foundation::Application::shared().enter_background();
  pump();
  platform::foundation::Application::shared().enter_foreground();
  pump();
  EXPECT_EQ(screen->state(), VMFirstLaunchImgViewController::kOver);
  EXPECT_EQ(reports.back(), "http://r/end");
  EXPECT_EQ(reports.size(), 6u); // seconds 0..4 (the end at 4 reports the seconds up to it), then the end
  EXPECT_EQ(finish->told, std::vector<bool>{false});
}

// With no total the fraction is 0. With a total of 5, 5 seconds remaining give (5 - 5 + 1) / 5 =
// 0.2 and 1 remaining gives (5 - 1 + 1) / 5 = 1.
TEST(LaunchAdRing, ArcGrowsWithTheSecondsShown) {
  VmpAdvtTimeCounter ring(pui::Rect{948, 30, 46, 46});
  EXPECT_EQ(ring.progressFraction(), 0);
  ring.setupTotalTiem(5);
  ring.setupTimeProgress(5);
  EXPECT_DOUBLE_EQ(ring.progressFraction(), 0.2);
  ring.setupTimeProgress(1);
  EXPECT_DOUBLE_EQ(ring.progressFraction(), 1.0);
}

} // namespace
