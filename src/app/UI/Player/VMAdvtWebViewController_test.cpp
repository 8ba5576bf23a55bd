#include "app/UI/Player/VMAdvtWebViewController.h"

#include "app/UI/Player/VmpImplAdClick.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "app/UI/Widgets/VMNavigationView.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

namespace pui = platform::ui;
namespace pf = platform::foundation;

struct Hidden : VMAdvtWebViewControllerDelegate {
  void advtWebView(VMAdvtWebViewController&, bool willHidden) override { told.push_back(willHidden); }
  std::vector<bool> told;
};

class AdvtWebPageTest : public vmp_test::PlayTaskTest {
protected:
  AdvtWebPageTest() {
    window = pui::Window::make();
    nav = pui::NavigationController::make(top);
    window->set_root_view_controller(nav);
    window->make_key_and_visible();
  }
  std::shared_ptr<pui::Window> window;
  std::shared_ptr<pui::ViewController> top = std::make_shared<pui::ViewController>();
  std::shared_ptr<pui::NavigationController> nav;
  std::shared_ptr<Hidden> delegate = std::make_shared<Hidden>();
};

TEST_F(AdvtWebPageTest, KindsAndLinks) {
  EXPECT_TRUE(std::dynamic_pointer_cast<VMPresentAdvtWebViewController>(VMAdvtWebViewController::webViewControllerWithType(0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<VMPushAdvtWebViewController>(VMAdvtWebViewController::webViewControllerWithType(1)));
  EXPECT_FALSE(VMAdvtWebViewController::webViewControllerWithType(2));
  auto page = VMAdvtWebViewController::webViewControllerWithType(0);
  page->setAdvtUrl(" ads.example/x ");
  EXPECT_EQ(page->url(), std::optional<std::string>("http://ads.example/x"));
  page->setAdvtUrl("itms-services://x");
  EXPECT_FALSE(page->url());
}

// The laid-over kind covers the top page and slides up; the close button
// slides it down and lets it go; the delegate hears that it hides.
TEST_F(AdvtWebPageTest, LaidOverPageShowsAndCloses) {
  std::weak_ptr<VMAdvtWebViewController> weak;
  {
    auto page = VMAdvtWebViewController::webViewControllerWithType(1);
    page->setDelegate(delegate);
    weak = page;
    ASSERT_TRUE(page->showAdvtWebView());
  }
  auto page = weak.lock();
  ASSERT_TRUE(page) << "held while on screen";
  EXPECT_EQ(page->view()->superview(), top->view());
  advance(1);
  EXPECT_EQ(page->panel()->frame().origin.y, 20);
  page->shutDownButtonPressed();
  advance(1);
  EXPECT_EQ(page->view()->superview(), nullptr);
  EXPECT_EQ(delegate->told, std::vector<bool>{true});
  page.reset();
  EXPECT_TRUE(weak.expired());
}

// Both ad pages by system version: from 7 on the laid-over page's panel
// rests below the 20-point status bar and the in-player page's bar 10 points
// down; before 7 both sit at the top, and the laid-over page slides down to
// 748, the bottom of the application's screen there, not 768.
TEST_F(AdvtWebPageTest, PagesFollowTheSystemVersion) {
  struct Case {
    const char* version;
    double panelTop;
    double hiddenAt;
    double innerBarTop;
  };
  const Case cases[] = {{"6.1", 0, 748, 0}, {"7.0", 20, 768, 10}, {"8.4", 20, 768, 10}};
  struct RestoreVersion {
    std::string saved = pf::Device::current().system_version();
    ~RestoreVersion() { pf::Device::current().set_system_version(saved); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    pf::Device::current().set_system_version(c.version);
    auto page = VMAdvtWebViewController::webViewControllerWithType(1);
    ASSERT_TRUE(page->showAdvtWebView());
    advance(1);
    EXPECT_EQ(page->panel()->frame(), (pui::Rect{0, c.panelTop, 1024, 768 - c.panelTop}));
    EXPECT_EQ(page->webView()->frame(), (pui::Rect{0, 46, 1024, 768 - c.panelTop - 46}));
    page->hideAdvtWebView(true, true);
    advance(1);
    EXPECT_EQ(page->panel()->frame().origin.y, c.hiddenAt);

    auto host = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 600});
    top->view()->add_subview(host);
    auto inner = VmpWebView::make();
    host->add_subview(inner);
    inner->show();
    advance(1);
    ASSERT_TRUE(inner->titleLabel());
    EXPECT_EQ(inner->titleLabel()->superview()->frame().origin.y, c.innerBarTop);
    EXPECT_EQ(inner->webView()->frame(),
              (pui::Rect{0, c.innerBarTop + 44, 1024, 600 - c.innerBarTop - 44}));
    host->remove_from_superview();
  }
}

// Hiding in the background follows the switch: observed once, and no more
// after it is turned off.
TEST_F(AdvtWebPageTest, HiddenWhenEnterBackground) {
  auto page = VMAdvtWebViewController::webViewControllerWithType(0);
  page->setDelegate(delegate);
  page->setHiddenWhenEnterBackground(true);
  page->setHiddenWhenEnterBackground(true);
  pf::NotificationCenter::default_center().post(pf::Application::kDidEnterBackgroundNotification);
  EXPECT_EQ(delegate->told, std::vector<bool>{true});
  page->setHiddenWhenEnterBackground(false);
  pf::NotificationCenter::default_center().post(pf::Application::kDidEnterBackgroundNotification);
  EXPECT_EQ(delegate->told.size(), 1u);
}

TEST_F(AdvtWebPageTest, ClickActionsRefuseNothingToOpen) {
  EXPECT_FALSE(VmpImplAdClick::showInSafari(std::nullopt));
  EXPECT_FALSE(VmpImplAdClick::openPlayer(std::string("http://ads/a.mp4"), std::nullopt));
}

} // namespace

// The page's bar: the navigation bar over its background picture, 46 points
// high, the close button at its left that hides the page, the separator
// after it and the page's title centred in black.
TEST(AdvtWebPageBar, BarCloseSeparatorAndTitle) {
  auto page = VMAdvtWebViewController::webViewControllerWithType(0);
  auto delegate = std::make_shared<Hidden>();
  page->setDelegate(delegate);
  auto bar = std::dynamic_pointer_cast<VMNavigationView>(page->view()->view_with_identifier("advtWebBar"));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->superview(), page->panel());
  EXPECT_EQ(bar->frame(), (pui::Rect{0, 0, 1024, 46}));
  EXPECT_EQ(page->view()->background_color(), pui::Color::white()); // the page is white to the top
  EXPECT_EQ(bar->backgroundView()->frame(), bar->bounds());
  auto close = std::dynamic_pointer_cast<pui::Button>(bar->view_with_identifier("shutdownbtn"));
  ASSERT_TRUE(close);
  EXPECT_EQ(close->frame(), (pui::Rect{0, 0, 62, 45}));
  auto title = bar->labelTitle();
  EXPECT_EQ(title->identifier(), "advtWebTitle");
  EXPECT_EQ(title->font().family(), "HelveticaNeue");
  EXPECT_EQ(title->font().size(), 20);
  EXPECT_EQ(title->text_color(), pui::Color::black());
  EXPECT_EQ(title->text_alignment(), pui::TextAlignment::kCenter);
  EXPECT_EQ(title->line_break_mode(), pui::LineBreakMode::kTruncateTail);
  bool separator = false;
  for (const auto& v : bar->subviews())
    if (std::dynamic_pointer_cast<pui::ImageView>(v) && v->frame() == pui::Rect{62, 0, 2, 46}) separator = true;
  EXPECT_TRUE(separator);
  close->send_actions(pui::ControlEvent::kTouchUpInside);
  EXPECT_EQ(delegate->told, std::vector<bool>{true});
}
