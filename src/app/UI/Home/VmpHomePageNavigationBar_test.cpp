/*
 * Checks the bar's layout, badges, tab name and taps against hooks that read and write the
 * fixture's own fields. A test sets those fields, builds a bar, then posts notifications on a
 * private center or fires button actions and looks at the result. Fields that only matter while
 * building, such as the title, have to be set before build().
 */
#include "app/UI/Home/VmpHomePageNavigationBar.h"

#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "app/Utility/VmpAppStores.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Bar = VmpHomePageNavigationBar;
using platform::ui::Rect;

// Swaps the global hooks and notification center for its own and puts them back afterwards, so no
// test leaves anything behind for the next.
class NavigationBarTest : public WidgetsTest {
protected:
  NavigationBarTest() {
    m_saved = Bar::hooks();
    m_center = pf::NotificationCenter::create();
    // Must come before any bar is built, because a bar registers its observers with the center in
    // use at that moment.
    VmpAppStores::useCenter(m_center.get());
    auto& h = Bar::hooks();
    h.openRightView = [this](std::int32_t type, platform::ui::Button& b) { m_opened.emplace_back(type, b.tag()); };
    h.currentChannelTitle = [this] { return m_title; };
    h.downloadTaskNums = [this] { return m_downloads; };
    h.auditIsOpened = [this] { return m_review; };
    h.addUBLog = [this](const std::string& t) { m_logs.push_back(t); };
  }
  ~NavigationBarTest() override {
    // The bar goes first, while the center it observes still exists and before the hooks capturing
    // this fixture are replaced.
    m_bar.reset();
    Bar::hooks() = m_saved;
    VmpAppStores::useCenter(nullptr);
  }
  void build() {
    m_bar = Bar::create();
    m_bar->addNavigationBar(*m_holder);
  }

  Bar::Hooks m_saved;
  std::shared_ptr<pf::NotificationCenter> m_center;
  std::shared_ptr<platform::ui::View> m_holder = std::make_shared<platform::ui::View>(Rect(0, 0, 1024, 44));
  std::vector<std::pair<std::int32_t, int>> m_opened;
  std::vector<std::string> m_logs;
  std::string m_title = "首页";
  std::uint64_t m_downloads = 3;
  bool m_review = false;
  std::shared_ptr<Bar> m_bar;
};

TEST_F(NavigationBarTest, ReviewModeHidesDownloadsUntilTheChannelListArrives) {
  m_review = true;
  build();
  // With three visible buttons the width is 3 * 47 - 3 = 138 and the left edge 1004 - 138 = 866.
  EXPECT_EQ(m_bar->rightView()->frame(), (Rect{866, 0, 138, 39}));
  EXPECT_TRUE(m_bar->downloadButton()->hidden());
  EXPECT_DOUBLE_EQ(m_bar->historyButton()->frame().origin.x, 47);
  EXPECT_DOUBLE_EQ(m_bar->searchButton()->frame().origin.x, 94);
  EXPECT_FALSE(m_bar->downloadBudge());

  m_center->post(Bar::kRefreshNotification); // still in review: nothing
  EXPECT_TRUE(m_bar->downloadButton()->hidden());

  m_review = false;
  m_center->post(Bar::kRefreshNotification);
  EXPECT_EQ(m_bar->rightView()->frame(), (Rect{819, 0, 185, 39}));
  // Two bar buttons are never pressed at once.
  for (const auto& b : m_bar->rightView()->subviews()) EXPECT_TRUE(b->exclusive_touch()) << b->identifier();
  EXPECT_FALSE(m_bar->downloadButton()->hidden());
  EXPECT_DOUBLE_EQ(m_bar->downloadButton()->frame().origin.x, 47);
  EXPECT_DOUBLE_EQ(m_bar->historyButton()->frame().origin.x, 94);
  EXPECT_DOUBLE_EQ(m_bar->searchButton()->frame().origin.x, 141);
  // The badge did not exist before the second notification; the count of 3 comes from the
  // m_downloads default.
  ASSERT_TRUE(m_bar->downloadBudge());
  EXPECT_EQ(m_bar->downloadCount(), 3);
}

TEST_F(NavigationBarTest, OutsideReviewAllFourButtonsAndTheBadges) {
  build();
  EXPECT_EQ(m_bar->rightView()->frame(), (Rect{819, 0, 185, 39}));
  // Two bar buttons are never pressed at once.
  for (const auto& b : m_bar->rightView()->subviews()) EXPECT_TRUE(b->exclusive_touch()) << b->identifier();
  EXPECT_EQ(m_bar->downloadCount(), 3);
  // Changing the field alone does not reach the bar; the notification makes it ask the hook again.
  m_downloads = 7;
  m_center->post(Bar::kDownloadRefreshNotification);
  EXPECT_EQ(m_bar->downloadCount(), 7);
  // A negative count must leave the 7 from the notification standing.
  m_bar->updateDownloadTaskNumber(-1); // ignored
  m_bar->updateCollectNumber(-1);
  EXPECT_EQ(m_bar->downloadCount(), 7);
  m_bar->updateCollectNum(12);
  EXPECT_EQ(m_bar->collectCount(), 12);
}

TEST_F(NavigationBarTest, TabNameShowsBesideTheApplicationName) {
  for (const std::string& title : {std::string("首页"), std::string("电影")}) {
    SCOPED_TRACE(title);
    m_title = title;
    // A fresh holder for each title keeps the second bar's items from piling up on the first
    // one's.
    m_holder = std::make_shared<platform::ui::View>(Rect(0, 0, 1024, 44));
    build();
    const bool home = title == "首页";
    EXPECT_EQ(m_bar->channelLabel()->text(), home ? "" : title);
    EXPECT_EQ(m_bar->separatorLabel()->hidden(), home);
  }
}

TEST_F(NavigationBarTest, ButtonsOpenTheirPagesAndLogAllButSearch) {
  build();
  struct Case {
    std::shared_ptr<VMCIVOImageButton> button;
    std::int32_t type;
    std::string log;
  };
  // The types are written as plain numbers, so a change to the constants in the bar's source shows
  // up here. An empty log text stands for a button that must not log.
  const std::vector<Case> cases = {{m_bar->collectionButton(), 4, "首页->收藏"},
                                   {m_bar->downloadButton(), 1, "首页->下载"},
                                   {m_bar->historyButton(), 2, "首页->历史"},
                                   {m_bar->searchButton(), 5, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Cleared for each button, so the size check proves that one tap opens exactly one page.
    m_opened.clear();
    m_logs.clear();
    c.button->send_actions(platform::ui::ControlEvent::kTouchUpInside);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].first, c.type);
    EXPECT_EQ(m_logs, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
  }
}

} // namespace
