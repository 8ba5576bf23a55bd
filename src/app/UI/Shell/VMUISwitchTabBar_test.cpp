#include "app/UI/Shell/VMUISwitchTabBar.h"
#include "app/UI/Shell/VMUpGrade.h"

#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <map>

namespace pui = platform::ui;

namespace {

VMChannelListItemEntity channel(const std::string& code) {
  VMChannelListItemEntity e;
  e.code = code;
  e.name = "name-" + code;
  e.templateType = "cmedia";
  return e;
}

std::vector<VMChannelListItemEntity> channels(int n, bool hotApp = false) {
  std::vector<VMChannelListItemEntity> out;
  for (int i = 1; i <= n; ++i) out.push_back(channel("c" + std::to_string(i)));
  if (hotApp) out.insert(out.begin() + 2, channel("agc"));
  return out;
}

std::vector<std::string> codes(const std::vector<VMChannelListItemEntity>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.code.value_or(""));
  return out;
}

class TabBarTest : public ShellTest {
protected:
  TabBarTest() {
    VmpAppStores::defaults().remove(VMUISwitchTabBar::kHotAppRemindTime);
    VmpAppStores::defaults().remove(VMUISwitchTabBar::kHotAppClicked);
    m_root = VMRootViewController::sharedInstance();
    m_root->setChannelListSource([this] { return m_channels; });
    m_root->setPageFactory([this](const VMChannelListItemEntity& e, int) -> std::shared_ptr<pui::ViewController> {
      m_shown.push_back(e.code.value_or(""));
      return std::make_shared<VMPlaceholderPage>("Page", e.code.value_or(""));
    });
    m_nav = VMNavigationViewController::make(m_root);
    m_window = pui::Window::make(pui::Rect{0, 0, 1024, 768});
    m_window->set_root_view_controller(m_nav);
    m_window->make_key_and_visible();
    pump();
  }
  std::shared_ptr<VMUISwitchTabBar> bar() const { return m_root->tabBar(); }
  void rebuild(std::vector<VMChannelListItemEntity> list) {
    m_channels = std::move(list);
    m_root->refreashTabBar();
    pump();
  }
  void tapView(const std::shared_ptr<pui::View>& v) {
    const auto b = v->bounds();
    m_window->tap(v->convert_point_to(pui::Point{b.size.width / 2, b.size.height / 2}, m_window.get()));
    pump();
  }

  std::vector<VMChannelListItemEntity> m_channels;
  std::vector<std::string> m_shown;
  std::shared_ptr<VMRootViewController> m_root;
  std::shared_ptr<VMNavigationViewController> m_nav;
  std::shared_ptr<pui::Window> m_window;
};

// The bar takes the upgrade checker's results and changes nothing for them.
TEST_F(TabBarTest, TheBarReceivesTheUpgradeResultAndStaysAsItIs) {
  rebuild({});
  auto checker = VMUpGrade::sharedInstance();
  ASSERT_TRUE(checker->onResult);
  const std::size_t views = bar()->subviews().size();
  checker->onResult(true);
  pump();
  EXPECT_EQ(bar()->subviews().size(), views);
}

TEST_F(TabBarTest, ChannelListDecidesTheTabsAndThePopUp) {
  struct Case {
    int channels;
    bool hotApp;
    std::vector<std::string> tabs;
    size_t popUpItems;
    double contentHeight;
  };
  const Case cases[] = {
      {0, false, {"homePage", "PersonCenter"}, 0, 0},
      {8, false, {"homePage", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "PersonCenter"}, 0, 0},
      {9, false, {"homePage", "c1", "c2", "c3", "c4", "c5", "c6", "more", "PersonCenter"}, 3, 72},
      {11, true, {"homePage", "c1", "c2", "c3", "c4", "c5", "c6", "more", "PersonCenter", "agc"}, 5, 128},
      {3, true, {"homePage", "c1", "c2", "c3", "PersonCenter", "agc"}, 0, 0},
  };
  for (const auto& c : cases) {
    rebuild(channels(c.channels, c.hotApp));
    EXPECT_EQ(codes(bar()->dataArray()), c.tabs) << c.channels;
    EXPECT_EQ(bar()->dataSubArray().size(), c.popUpItems) << c.channels;
    const double n = static_cast<double>(c.tabs.size());
    ASSERT_NE(bar()->tabButton(0), nullptr);
    const double x0 = std::trunc((1024 - 82 * n) / 2);
    EXPECT_EQ(bar()->tabButton(0)->frame(), (pui::Rect{x0, 0, 82, 56})) << c.channels;
    EXPECT_EQ(bar()->tabButton(0)->tag(), 1100);
    if (c.popUpItems == 0) {
      EXPECT_EQ(bar()->moreSubItemsView(), nullptr) << c.channels;
    } else {
      ASSERT_NE(bar()->moreSubItemsView(), nullptr);
      EXPECT_EQ(bar()->moreSubItemsView()->scrollView()->content_size().height, c.contentHeight) << c.channels;
      EXPECT_TRUE(bar()->moreSubItemsView()->hidden());
      EXPECT_EQ(bar()->moreSubItemsView()->superview(), m_root->view());
    }
  }
  // Nine entries, four of them hot-apps channels: five ordinary channels
  // fit the bar, so no "more" tab with an empty pop-up.
  auto fewOrdinary = channels(5);
  for (int i = 0; i < 4; ++i) fewOrdinary.push_back(channel("agc"));
  rebuild(fewOrdinary);
  EXPECT_EQ(codes(bar()->dataArray()),
            (std::vector<std::string>{"homePage", "c1", "c2", "c3", "c4", "c5", "PersonCenter", "agc"}));
  EXPECT_TRUE(bar()->dataSubArray().empty());
  rebuild({});
  EXPECT_EQ(bar()->tabButton(0)->frame().origin.x, 430);
  EXPECT_EQ(bar()->currentSelectButton(), 0);
  EXPECT_TRUE(bar()->tabButton(0)->selected());
  EXPECT_EQ(bar()->frame(), (pui::Rect{0, 713, 1024, 55}));
}

TEST_F(TabBarTest, TapsSelectTabsAndThePopUpThroughTheTouchApi) {
  rebuild(channels(9));
  m_shown.clear();
  tapView(bar()->tabButton(2)); // c2
  EXPECT_EQ(m_root->selectedKey(), "c2");
  EXPECT_EQ(bar()->currentSelectButton(), 2);
  tapView(bar()->tabButton(2)); // chosen again: nothing new
  EXPECT_EQ(m_shown, std::vector<std::string>{"c2"});

  // "更多" opens the pop-up without changing the selection.
  const auto more = bar()->moreButtonIndex();
  ASSERT_EQ(more, 7);
  auto popUp = bar()->moreSubItemsView();
  tapView(bar()->tabButton(more));
  EXPECT_FALSE(popUp->hidden());
  advance(0.2);
  EXPECT_EQ(popUp->alpha(), 1);
  EXPECT_EQ(bar()->currentSelectButton(), 2);
  EXPECT_EQ(popUp->curSelIndex(), -1);
  // The arrow points at the "more" tab.
  const double moreCenter = bar()->tabButton(more)->frame().origin.x + 41;
  EXPECT_DOUBLE_EQ(popUp->arrowImageView()->center().x, moreCenter - 545);

  // Choosing the second pop-up channel shows it and closes the pop-up.
  tapView(popUp->itemButton(1));
  EXPECT_EQ(m_root->selectedKey(), "c8");
  EXPECT_EQ(bar()->currentSelectButton(), more);
  EXPECT_EQ(bar()->currentSubSelectButton(), 1);
  EXPECT_TRUE(bar()->tabButton(more)->selected());
  advance(0.2);
  EXPECT_TRUE(popUp->hidden());

  // "更多" again, before the closing fade has ended, keeps the pop-up open.
  tapView(bar()->tabButton(more));
  tapView(popUp->itemButton(0));
  advance(0.1);
  tapView(bar()->tabButton(more));
  advance(0.2);
  EXPECT_FALSE(popUp->hidden());
  EXPECT_EQ(popUp->alpha(), 1);
  tapView(popUp->itemButton(1));
  advance(0.2);
  EXPECT_TRUE(popUp->hidden());

  // "更多" again reopens it with that channel selected.
  tapView(bar()->tabButton(more));
  EXPECT_EQ(popUp->curSelIndex(), 1);
  EXPECT_TRUE(popUp->itemButton(1)->selected());
  tapView(popUp->itemButton(1)); // the selected item again: nothing
  EXPECT_EQ(m_shown.back(), "c8");
  tapView(popUp); // outside the panel: closes
  advance(0.2);
  EXPECT_TRUE(popUp->hidden());

  // A channel neither on the bar nor in the pop-up still opens, unhighlighted.
  m_root->changeTabbarWithEntity(channel("elsewhere"));
  EXPECT_EQ(m_root->selectedKey(), "elsewhere");
  EXPECT_EQ(bar()->currentSelectButton(), -1);
  for (size_t i = 0; i < bar()->dataArray().size(); ++i) EXPECT_FALSE(bar()->tabButton(static_cast<int>(i))->selected());

  // The user centre is highlighted without being reported.
  m_shown.clear();
  bar()->hadNavigateToUserCenter();
  EXPECT_EQ(bar()->currentSelectButton(), 8);
  EXPECT_TRUE(m_shown.empty());
}

TEST_F(TabBarTest, PopUpItemsArePictureButtonsOnARoundedShadowedPanelAndTheHotAppsBadgeIsACountBadge) {
  auto list = channels(10, true);
  for (auto& e : list) {
    e.icon2 = "http://pic.invalid/" + e.code.value_or("") + ".png";
    e.icon3 = "http://pic.invalid/" + e.code.value_or("") + "_lit.png";
  }
  rebuild(list);
  auto popUp = bar()->moreSubItemsView();
  ASSERT_NE(popUp, nullptr);
  ASSERT_EQ(popUp->subItemsArray().size(), 4u);
  for (std::int64_t j = 0; j < 4; ++j) {
    const auto& item = popUp->subItemsArray()[static_cast<size_t>(j)];
    auto b = popUp->itemButton(j);
    ASSERT_NE(b, nullptr) << j;
    EXPECT_EQ(b->normalImageURL(), item.icon2.value_or("")) << j;
    EXPECT_EQ(b->highlightedImageURL(), item.icon3.value_or("")) << j;
    ASSERT_NE(b->btnTitleLable(), nullptr);
    EXPECT_EQ(b->btnTitleLable()->text(), item.name.value_or(""));
  }
  // Choosing an item highlights its title; the old one loses it.
  tapView(bar()->tabButton(bar()->moreButtonIndex()));
  tapView(popUp->itemButton(2));
  EXPECT_TRUE(popUp->itemButton(2)->titleHighlighted());
  tapView(bar()->tabButton(bar()->moreButtonIndex()));
  tapView(popUp->itemButton(3));
  EXPECT_FALSE(popUp->itemButton(2)->titleHighlighted());

  // The panel: grey, corners cut round, a shadow under the bottom edge.
  auto panel = popUp->containerView();
  auto frame = std::make_shared<pui::View>(pui::Rect{0, 0, 340, 270});
  auto copy = std::make_shared<VmpMoreSubItemsPanel>(pui::Rect{5, 5, 330, 250});
  copy->setFillColor(panel->fillColor());
  frame->add_subview(copy);
  const pui::Image image = pui::Renderer::render(*frame, pui::Color::white());
  EXPECT_NEAR(image.pixel(170, 130).r, 241, 4);             // inside
  EXPECT_GT(std::abs(image.pixel(5, 5).r - 241), 8);        // the corner is cut off the panel
  EXPECT_LT(image.pixel(170, 256).r, 230);                  // a shadow below the bottom edge
  EXPECT_GT(image.pixel(170, 258).r, image.pixel(170, 256).r); // fading out
  EXPECT_EQ(image.pixel(170, 262).r, 255);

  // The hot-apps tab carries a count badge at (60, 0).
  const auto agc = static_cast<int>(bar()->dataArray().size()) - 1;
  ASSERT_EQ(bar()->dataArray()[static_cast<size_t>(agc)].code.value_or(""), "agc");
  std::shared_ptr<VMRemindBudge> badge;
  for (const auto& v : bar()->tabButton(agc)->subviews()) {
    if (auto b = std::dynamic_pointer_cast<VMRemindBudge>(v)) badge = b;
  }
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->frame().origin, (pui::Point{60, 0}));
  EXPECT_FALSE(badge->hidden());
}

TEST_F(TabBarTest, HotAppsBadgeClearsWhenOpenedAndReturnsFiveDaysLater) {
  rebuild(channels(4, true));
  EXPECT_EQ(bar()->hotappBudgeCount(), 1); // first run
  rebuild(channels(4, true));
  EXPECT_EQ(bar()->hotappBudgeCount(), 1); // not opened yet
  const auto index = static_cast<int>(bar()->dataArray().size()) - 1;
  tapView(bar()->tabButton(index));
  EXPECT_EQ(m_root->selectedKey(), "agc");
  EXPECT_EQ(bar()->hotappBudgeCount(), 0);
  tapView(bar()->tabButton(0)); // back home: rebuilds no longer reselect hot apps
  advance(432000);
  rebuild(channels(4, true));
  EXPECT_EQ(bar()->hotappBudgeCount(), 0); // exactly 5 days: not yet
  advance(1);
  rebuild(channels(4, true));
  EXPECT_EQ(bar()->hotappBudgeCount(), 0 + 1);
}

// A page scrolled under the bar does not show through it: the bar's light
// fill covers a dark picture below (between the tabs, where nothing is drawn).
TEST_F(TabBarTest, PagesUnderTheBarDoNotShowThrough) {
  rebuild(channels(3, false));
  const auto img = pui::Renderer::render(*bar(), pui::Color::black());
  const auto between = img.pixel(40, 28); // left of the first tab
  EXPECT_GT(between.r, 220);
  EXPECT_GT(between.g, 220);
}

} // namespace
