/*
 * Runs the icon manager through activation, background, foreground and taps, with a real host view
 * and hand-fed answers. SetUp() already activates the manager, so request 0 is waiting when each
 * test begins. An answer creates the icon hidden, and loading its picture then shows it and sends
 * the view report. The tests therefore check these two steps apart.
 */
#include "app/UI/AdvtScreens/VmpIconManagerImpl.h"
#include "app/UI/AdvtScreens/AdScreensTestSupport.h"
#include "platform/Application.h"

namespace {

namespace pui = platform::ui;
using platform::foundation::Application;

// The first entry, with open type "none", has to be passed over: the tests expect the picture and
// the report URLs of the second.
std::string iconAnswer(const std::string& material, const std::string& openType = "inner_web") {
  return R"([{"ap":"1","ad_list":[{"ad_type":"velmorin","open_type":"none","material":"x","click_link":"l"},)"
         R"({"ad_type":"velmorin","open_type":")" + openType + R"(","click_link":"http://page","material":")" +
         material +
         R"(","monitor":{"view":[{"point":0,"url":"http://r/view","provider":"general"}],)"
         R"("click":[{"url":"http://r/click","provider":"general"}]}}]}])";
}

class IconAd : public AdScreensTest {
protected:
  void SetUp() override {
    host = std::make_shared<pui::View>(pui::Rect{0, 713, 1024, 55});
    rootView().add_subview(host);
    manager = VmpIconManagerImpl::initWithView(host, pui::Rect{920, 0, 82, 56});
    manager->onActive();
  }
  // The application object is shared, so a test that ends in the background would leave the next
  // one unable to create an icon.
  void TearDown() override {
    if (Application::shared().state() != platform::foundation::ApplicationState::kActive) {
      Application::shared().enter_foreground();
    }
  }
  // Counts the views really in the host, not the manager's pointer, so an old icon left behind
  // would be noticed.
  std::size_t icons() const {
    std::size_t n = 0;
    for (const auto& v : host->subviews()) n += v->class_name() == "VmpCommonIconAdView";
    return n;
  }
  // Answers only a picture that is being waited for; one that is already cached has no pending
  // load.
  void loadPicture(const std::string& url) {
    if (m_pending.count(url)) answer(url, pngOf(8, 8, pui::Color::blue()));
  }

  std::shared_ptr<pui::View> host;
  std::shared_ptr<VmpIconManagerImpl> manager;
};

TEST_F(IconAd, ShownAfterActivationRemovedInBackgroundAskedAgainInForeground) {
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].key, 65u);
  EXPECT_TRUE(manager->isShowing());
  answerRequest(0, 1, iconAnswer("http://m/a.png"));
  ASSERT_EQ(icons(), 1u);
  auto icon = manager->taoBaoIconView();
  EXPECT_TRUE(icon->hidden()) << "hidden until its picture loads";
  EXPECT_TRUE(reports.empty());
  loadPicture("http://m/a.png");
  EXPECT_FALSE(icon->hidden());
  EXPECT_EQ(icon->frame(), (pui::Rect{920, 0, 82, 56}));
  EXPECT_EQ(reports, std::vector<std::string>{"http://r/view"});

  Application::shared().enter_background();
  pump();
  EXPECT_EQ(icons(), 0u);
  EXPECT_FALSE(manager->isShowing());
  Application::shared().enter_foreground();
  pump();
  // The background event put the manager back to non-active, so returning to the foreground asks
  // again.
  ASSERT_EQ(sent.size(), 2u);
  answerRequest(1, 1, iconAnswer("http://m/a.png"));
  EXPECT_EQ(icons(), 1u);
  // No loadPicture() is needed here: the icon finds its picture during setup and shows itself
  // before createIcon() returns.
  EXPECT_FALSE(manager->taoBaoIconView()->hidden()) << "the picture is cached";
}

TEST_F(IconAd, AnswersArrivingInTheBackgroundCreateNothingAndALaterIconReplacesTheOld) {
  // Asked at activation, answered after the move to the background.
  Application::shared().enter_background();
  pump();
  // The show state took the background event, so the non-active state was not marked. The
  // application's state is what makes it drop this valid answer.
  answerRequest(0, 1, iconAnswer("http://m/a.png"));
  EXPECT_EQ(icons(), 0u);
  EXPECT_EQ(manager->taoBaoIconView(), nullptr);

  // Two answers in the foreground (the late one of an earlier activation and
  // the current one): one icon on screen.
  Application::shared().enter_foreground();
  pump();
  ASSERT_EQ(sent.size(), 2u);
  answerRequest(1, 1, iconAnswer("http://m/a.png"));
  // Calls createIcon() directly with the same entry as the second answer. The first icon must
  // leave the host, or the count would be 2.
  manager->createIcon(manager->nonactiveState()->iconController()->adInfo());
  EXPECT_EQ(icons(), 1u);

  // A failed request or no valid entry: no icon change.
  failRequest(1);
  EXPECT_EQ(icons(), 1u);
}

TEST_F(IconAd, TapHidesTheBadgeAndOpensWebLinksWithAClickReport) {
  std::vector<std::string> opened;
  VmpAdScreenHooks::shared().openInnerWeb = [&](const std::string& link, bool hide) {
    EXPECT_TRUE(hide);
    opened.push_back(link);
    return true;
  };
  bool net = false;
  int prompts = 0;
  VmpAdScreenHooks::shared().isNetAvailable = [&] { return net; };
  VmpAdScreenHooks::shared().showNoNetworkPrompt = [&] { ++prompts; };
  answerRequest(0, 1, iconAnswer("http://m/a.png"));
  loadPicture("http://m/a.png");
  auto icon = manager->taoBaoIconView();
  icon->handle_tap(pui::Point{10, 10});
  EXPECT_EQ(prompts, 1);
  // A tap refused for lack of network does not use up the badge.
  EXPECT_FALSE(icon->freshPoint()->hidden());
  net = true;
  icon->handle_tap(pui::Point{10, 10});
  EXPECT_TRUE(icon->freshPoint()->hidden());
  EXPECT_EQ(opened, std::vector<std::string>{"http://page"});
  // The view report came with the picture and the click report with the second tap. The first tap
  // added none.
  EXPECT_EQ(reports, (std::vector<std::string>{"http://r/view", "http://r/click"}));
  renderPng(*host, "icon");

  // Open type "player": the badge goes, nothing opens, no click report.
  auto entry = std::make_shared<VmpIconAdInfo>();
  // This picture was loaded above, so the new icon counts as loaded at once; otherwise the tap
  // would be ignored and touched() stay false.
  entry->material = "http://m/a.png";
  entry->click_link = "http://page";
  entry->setOpenType("player");
  auto player = VmpIconAdView::iconAdViewWithAdInfo(entry);
  ASSERT_NE(player, nullptr);
  player->handle_tap(pui::Point{10, 10});
  EXPECT_TRUE(player->touched());
  EXPECT_EQ(opened.size(), 1u);
  // The entry has no monitor URLs, so its own view report adds nothing, and the count stays at the
  // two from before.
  EXPECT_EQ(reports.size(), 2u);
  // A focus entry is not an icon entry, so no view is made.
  EXPECT_EQ(VmpIconAdView::iconAdViewWithAdInfo(std::make_shared<VmpFocusAdInfo>()), nullptr);
}

} // namespace
