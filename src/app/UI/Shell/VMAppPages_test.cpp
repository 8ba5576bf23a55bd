#include "app/UI/Shell/VMAppPages.h"

#include "app/CommonService/VMChannelMainController.h"
#include "app/CommonService/VMHomePageEntity.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VmpPersonalEntity.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpTaskManager.h"
#include "app/UI/Channel/VMChannelBaseDetailController.h"
#include "app/UI/Channel/VMChannelDetailFactory.h"
#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Channel/VmpChannelLongVideoDetailController.h"
#include "app/UI/Channel/VmpSpecialDetailListController.h"
#include "app/UI/Home/VmpHomePageNavigationBar.h"
#include "app/UI/Home/VmpHomePageViewController.h"
#include "app/UI/LiveTV/VmpViewControllerLiveMeida.h"
#include "app/UI/Media/VMUIViewMediaTop.h"
#include "app/UI/Media/VMViewControllerMedia.h"
#include "app/UI/PersonCenter/VMUserCenterRootViewController.h"
#include "app/UI/PersonCenter/VmpGuessULikeViewController.h"
#include "app/UI/Shell/VMChannelPages.h"
#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/UI/Shell/VMUserCenterPages.h"
#include "app/UI/Widgets/VMAlertView.h"
#include "app/UI/Widgets/VMNetDisabledPrompt.h"
#include "app/UI/Widgets/VMPageNavigation.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Application.h"
#include "platform/ui/Window.h"

#include <vector>

namespace app_pages_test {

namespace pui = platform::ui;
using Page = VmpHomePageViewController;

VMChannelListItemEntity tab(const char* code, const char* name, const char* templ = "cmedia") {
  VMChannelListItemEntity e;
  e.code = code;
  e.name = name;
  e.templateType = templ;
  return e;
}

// The real tab pages in the root controller: the home page asks the web API
// and its tiles open the pages they lead to (placeholders until built).
class AppPagesTest : public ShellTest {
protected:
  AppPagesTest() {
    m_saved = Page::hooks();
    m_savedChannel = VMChannelHooks::shared();
    VMChannelHooks::shared().request = [this](std::uint64_t key, pf::Dictionary, pf::Dictionary,
                                              VMChannelHooks::Completion) {
      m_channelKeys.push_back(key);
    };
    VMInstallHomePageHooks();
    auto& h = Page::hooks();
    h.request = [this](std::uint64_t key, std::optional<pf::Dictionary>, Page::Completion done) {
      m_keys.push_back(key);
      m_pending.push_back(std::move(done));
    };
    h.isNetAvailable = [] { return true; };
    h.requestChannelList = [] {};
    h.udid = [] { return std::string("UDID-1"); };
    m_window = pui::Window::make(pui::Rect{0, 0, 1024, 768});
    m_root = VMRootViewController::sharedInstance();
    m_root->setPageFactory(VMMakeTabPage);
    m_nav = VMNavigationViewController::make(m_root);
    m_window->set_root_view_controller(m_nav);
    m_window->make_key_and_visible();
    pump();
  }
  ~AppPagesTest() override {
    Page::hooks() = m_saved;
    VMChannelHooks::shared() = m_savedChannel;
  }

  std::shared_ptr<Page> homePage() const {
    const auto& stack =
        m_root->controllerDic().at(VMRootViewController::kHomeCode)->view_controllers();
    return stack.empty() ? nullptr : std::dynamic_pointer_cast<Page>(stack.front());
  }

  static VMDisToUIDelegateEntity answer() {
    auto block = std::make_shared<VMHomePageBlockEntity>();
    block->block_template = "still";
    block->block_name = "短视频精选";
    block->channel = std::make_shared<VmpHomePageChannelEntity>();
    block->channel->code = "ugc";
    block->channel->name = "短视频";
    block->channel->channelTemplate = "cvideo";
    block->contents.emplace();
    for (const char* name : {"猫咪的一天", "柴犬跳水", "红烧肉", "萌宠合集"}) {
      auto t = std::make_shared<VmpHomePageContentEntity>();
      t->itemTemplate = "vplay";
      t->mid = std::string("v-") + name;
      t->name = name;
      block->contents->push_back(t);
    }
    auto entity = std::make_shared<VMHomePageEntity>();
    entity->blocks = Page::Blocks{block};
    VMDisToUIDelegateEntity r;
    r.requestSourceType = 3;
    r.returnType = 0;
    r.returnObj = entity;
    return r;
  }

  Page::Hooks m_saved;
  VMChannelHooks m_savedChannel;
  std::vector<std::uint64_t> m_keys;
  std::vector<std::uint64_t> m_channelKeys;
  std::vector<Page::Completion> m_pending;
  std::shared_ptr<pui::Window> m_window;
  std::shared_ptr<VMRootViewController> m_root;
  std::shared_ptr<VMNavigationViewController> m_nav;
};

TEST_F(AppPagesTest, FirstTabIsTheHomePageAndChannelTabsArePagesByTemplate) {
  auto home = homePage();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->pageType(), 0u);
  EXPECT_EQ(m_keys, (std::vector<std::uint64_t>{Page::kHomeRequestKey}));

  auto personal = VMMakeTabPage(tab("personal", "私人频道"), 0);
  ASSERT_TRUE(std::dynamic_pointer_cast<Page>(personal));
  EXPECT_EQ(std::static_pointer_cast<Page>(personal)->pageType(), 1u);
  // A channel tab shows the page of its template, which asks for its recommended list.
  m_root->switchTabBarDidSelectEntity(tab("tv", "电视剧"));
  pump();
  auto channel = m_root->controllerDic().at("tv")->view_controllers().front();
  EXPECT_TRUE(std::dynamic_pointer_cast<VMChannelMediaDetailController>(channel));
  EXPECT_EQ(m_channelKeys, (std::vector<std::uint64_t>{15}));
  // No page class: an empty page; the live channel and the user centre: their pages.
  EXPECT_TRUE(std::dynamic_pointer_cast<VMChannelEmptyPage>(
      VMMakeTabPage(tab("variety", "综艺", "cvariety"), 0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<VMChannelEmptyPage>(
      VMMakeTabPage(tab("dych1_hotapp", "应用", "capp"), 0)));
  auto live = VMMakeTabPage(tab("live", "直播", "clive"), 0);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->class_name(), "VMChannelLiveController");
  EXPECT_TRUE(VMMakeTabPage(tab(VMRootViewController::kUserCenterCode, "个人中心", ""), 0));
  auto web = VMMakeTabPage(tab("dychl_wpage", "专题", "web"), 0);
  ASSERT_TRUE(web);
  EXPECT_EQ(web->class_name(), "VMChannelWebDetailController");
}

// The live channel is one more template of the channel detail factory, made
// by the maker the application installs; the tab's page comes from there.
TEST_F(AppPagesTest, TheFactoryMakesTheLiveChannelPageForClive) {
  auto factory = VMChannelDetailFactory::sharedInstance();
  factory->setLiveChannelPageMaker(nullptr);
  EXPECT_FALSE(factory->createChannelDetailViewWithTemplteType("clive", "live", "8", "直播"))
      << "no maker: no page";
  VMInstallChannelHooks();
  auto page = VMChannelDetailFactory::showChannelDetailsView("clive", "live", "8", "直播");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->class_name(), "VMChannelLiveController");
  EXPECT_EQ(VMChannelMainController::shareInstance()->curTemplateType(), "clive");
  // The tab's page maker goes through the factory too.
  VMChannelMainController::shareInstance()->setCurTemplateType("");
  auto tabPage = VMMakeTabPage(tab("live", "直播", "clive"), 0);
  ASSERT_TRUE(tabPage);
  EXPECT_EQ(tabPage->class_name(), "VMChannelLiveController");
  EXPECT_EQ(VMChannelMainController::shareInstance()->curTemplateType(), "clive");
}

TEST_F(AppPagesTest, TileOpensTheMediaPageAndMoreSelectsTheChannelTab) {
  auto home = homePage();
  ASSERT_TRUE(home);
  ASSERT_EQ(m_pending.size(), 1u);
  m_pending[0](answer());
  pump();
  ASSERT_EQ(home->homeAllDataArray().size(), 1u);

  home->clickPageViewItem(0, 1);
  pump();
  auto media = std::dynamic_pointer_cast<VMViewControllerMedia>(m_nav->view_controllers().back());
  ASSERT_TRUE(media);
  EXPECT_EQ(media->mediaid(), "v-柴犬跳水");
  EXPECT_EQ(media->topBar()->title(), "柴犬跳水");
  media->pop();

  home->clickPageViewItemHeader(0);
  pump();
  EXPECT_EQ(m_nav->view_controllers().size(), 1u);
  EXPECT_EQ(m_root->selectedKey(), "ugc");

  // Taps outside the data open nothing.
  home->clickPageViewItem(0, 9);
  home->clickPageViewItem(3, 0);
  EXPECT_EQ(m_nav->view_controllers().size(), 1u);
}

// The home bar as the shell joins it (review mode off): 收藏 and 下载 open
// the user centre on the favourites and downloads rows, the badge counts
// the unfinished downloads, the left item names the tab chosen last.
// A channel tab's page appears when its tab is chosen, and its navigation
// bar then carries the home bar's buttons: search and history answer taps.
TEST_F(AppPagesTest, ChannelTabBarCarriesSearchAndHistoryThatOpen) {
  const auto saved = VmpHomePageNavigationBar::hooks();
  std::vector<std::int32_t> opened;
  VmpHomePageNavigationBar::hooks().openRightView = [&](std::int32_t type, pui::Button&) {
    opened.push_back(type);
  };
  m_root->switchTabBarDidSelectEntity(tab("tv", "电视剧"));
  pump();
  auto page = std::dynamic_pointer_cast<VMChannelBaseDetailController>(
      m_root->controllerDic().at("tv")->view_controllers().front());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->is_visible());
  const auto& bar = page->homeNavigationBar();
  ASSERT_TRUE(bar->searchButton());
  ASSERT_TRUE(bar->historyButton());
  for (const auto& button : {bar->searchButton(), bar->historyButton()}) {
    ASSERT_EQ(button->window(), m_window) << "in the tab's bar, on screen";
    m_window->tap(button->convert_point_to(button->bounds().center(), nullptr));
    pump();
  }
  EXPECT_EQ(opened, (std::vector<std::int32_t>{5, 2})); // search, history
  // Shown again after another tab, the page is made anew and has them too.
  m_root->switchTabBarDidSelectEntity(tab(VMRootViewController::kHomeCode, "首页"));
  pump();
  EXPECT_FALSE(page->is_visible());
  VmpHomePageNavigationBar::hooks() = saved;
}

// A store link (the settings' rating row) says there is no store here; other
// links say nothing.
TEST_F(AppPagesTest, StoreLinkShowsThatTheStoreIsNotAvailable) {
  VMInstallStoreUnavailablePrompt();
  auto alerts = [this] {
    std::vector<std::shared_ptr<VMAlertView>> out;
    for (const auto& v : m_nav->view()->subviews()) {
      if (auto a = std::dynamic_pointer_cast<VMAlertView>(v)) out.push_back(a);
    }
    return out;
  };
  pf::Application::shared().open_url("http://127.0.0.1/page.html");
  pump();
  EXPECT_TRUE(alerts().empty());
  pf::Application::shared().open_url("itms-apps://itunes.apple.invalid/app/id1");
  pump();
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0]->titleLabel()->text(), kVMStoreUnavailableTitle);
  EXPECT_EQ(alerts()[0]->msgTextView()->text(), kVMStoreUnavailableMessage);
  pf::Application::shared().set_unanswered_url_handler(nullptr);
}

TEST_F(AppPagesTest, HomeBarOpensTheUserCentreRowsAndCountsDownloads) {
  VmpAppAuditService::releaseInstance();
  VmpAppStores::defaults().set(VmpAppAuditService::publishStatusKey(), true);
  ASSERT_FALSE(VmpAppAuditService::sharedInstance()->auditIsOpened());
  const auto saved = VmpHomePageNavigationBar::hooks();
  VMInstallHomeNavigationBarHooks();
  VMInstallHomeNavigationBarHooks(); // installed twice, still one chain
  m_root->switchTabBarDidSelectEntity(tab(VMRootViewController::kHomeCode, "首页"));
  pump();

  VmpTaskManager::clearLists();
  for (const char* episode : {"e1", "e2"}) {
    auto task = std::make_shared<VmpTaskEntity>();
    task->mediaId = "m1";
    task->episodeId = episode;
    task->downloadState = kDownloadStateWaiting;
    VmpTaskManager().addTask(task);
  }
  pf::NotificationCenter::default_center().post(VmpTaskManager::kRefreshUINotification);
  pump();

  struct Case {
    const char* title;
    int row;
  };
  for (const Case c : {Case{"收藏", 2}, Case{"下载", 3}}) {
    SCOPED_TRACE(c.title);
    // A home page made afresh for each case: the user centre replaces it.
    m_root->switchTabBarDidSelectEntity(tab(VMRootViewController::kHomeCode, "首页"));
    pump();
    auto home = homePage();
    ASSERT_TRUE(home);
    const auto& bar = home->homeNavigationBar();
    EXPECT_EQ(bar->downloadCount(), 2);
    EXPECT_EQ(bar->channelLabel()->text(), "") << "the home tab names no channel";
    auto button = std::string(c.title) == "收藏" ? bar->collectionButton() : bar->downloadButton();
    ASSERT_FALSE(button->hidden());
    button->send_actions(pui::ControlEvent::kTouchUpInside);
    pump();
    EXPECT_EQ(m_root->selectedKey(), VMRootViewController::kUserCenterCode);
    auto centre = std::dynamic_pointer_cast<VMUserCenterRootViewController>(
        m_root->controllerDic()
            .at(VMRootViewController::kUserCenterCode)
            ->view_controllers()
            .front());
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->initUserCenterType(), c.row);
  }
  m_root->switchTabBarDidSelectEntity(tab("tv", "电视剧"));
  EXPECT_EQ(VmpHomePageNavigationBar::hooks().currentChannelTitle(), "电视剧");
  VmpHomePageNavigationBar::hooks() = saved;
  VmpTaskManager::clearLists();
  VmpDownloadTaskManager::releaseInstance();
  // Review mode again for the tests after this one (the defaults outlive a test's home).
  VmpAppStores::defaults().remove(VmpAppAuditService::publishStatusKey());
  VmpAppAuditService::releaseInstance();
}

// The home page starts the no-network prompt; the shell shows its toast on
// the window when the network goes, and the cellular one when it turns.
TEST_F(AppPagesTest, NetworkLossShowsTheNoNetworkToast) {
  ASSERT_TRUE(homePage());
  std::int64_t status = 3;
  VMNetDisabledPrompt::hooks().networkStatus = [&status] { return status; };
  VmpAppStores::center().post(VMNetworkMonitor::kStatusChangedNotification);
  pump();
  auto prompt = VMVelPrompt::sharedInstance();
  ASSERT_TRUE(prompt->currentPromptInfo());
  EXPECT_EQ(prompt->currentPromptInfo()->type, 2);
  EXPECT_EQ(prompt->hud()->labelText(), "网络不可用，请检查后重试");
  advance(2);
  EXPECT_FALSE(prompt->currentPromptInfo());
  status = 2;
  VmpAppStores::center().post(VMNetworkMonitor::kStatusChangedNotification);
  pump();
  ASSERT_TRUE(prompt->currentPromptInfo());
  EXPECT_EQ(prompt->currentPromptInfo()->type, 5);
  VMNetDisabledPrompt::hooks().networkStatus = nullptr;
  VMNetDisabledPrompt::releaseInstance();
}

// Guess-you-like opens each item's own page: a live item its programme
// page, an album its list titled with the item's name, a web item the
// in-app web page presented over the application.
TEST_F(AppPagesTest, GuessYouLikeOpensLiveAlbumAndWebItems) {
  VMInstallUserCenterHooks();
  std::vector<std::shared_ptr<pui::ViewController>> pushed;
  auto saved = VMPageNavigation::shared().pushModlePage;
  VMPageNavigation::shared().pushModlePage = [&pushed](const auto& page, bool) {
    pushed.push_back(page);
  };
  const auto item = [](const char* templ, const char* mid, const char* name, const char* url = "") {
    auto e = std::make_shared<VmpPersonalContentEntity>();
    e->itemTemplate = templ;
    e->mid = mid;
    e->name = name;
    if (*url) e->url = url;
    return e;
  };
  auto guess = std::make_shared<VmpGuessULikeViewController>();
  guess->guessULikeItemTouched(item("lplay", "live1", "演示直播"));
  guess->guessULikeItemTouched(item("mtopic", "a1", "冬日片单"));
  guess->guessULikeItemTouched(item("mtopic", "", "no id: nothing"));
  ASSERT_EQ(pushed.size(), 2u);
  auto live = std::dynamic_pointer_cast<VmpViewControllerLiveMeida>(pushed[0]);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->liveID(), "live1");
  EXPECT_EQ(live->liveName(), "演示直播");
  auto album = std::dynamic_pointer_cast<VMMediaSpecialDetailListController>(pushed[1]);
  ASSERT_TRUE(album);
  EXPECT_EQ(album->albumId(), "a1");
  EXPECT_EQ(album->albumName(), "冬日片单");

  guess->guessULikeItemTouched(item("web", "", "活动", "http://web.vmtestbed.invalid/page"));
  pump();
  EXPECT_EQ(pushed.size(), 2u);
  auto web = m_nav->presented_view_controller();
  ASSERT_TRUE(web);
  EXPECT_EQ(web->class_name(), "VMAdvtWebViewController");
  VMPageNavigation::shared().pushModlePage = saved;
}

// A live tile of a channel's block opens the live page of that channel; a
// banner item's names none.
TEST_F(AppPagesTest, ALiveTileOpensTheLivePageWithItsChannel) {
  VMInstallChannelHooks();
  std::vector<std::optional<std::string>> channels;
  for (const char* channel : {"7", ""}) {
    VMChannelHooks::shared().openLivePage("live1", "演示直播", channel);
    pump();
    auto live = std::dynamic_pointer_cast<VmpViewControllerLiveMeida>(m_nav->view_controllers().back());
    ASSERT_TRUE(live);
    EXPECT_EQ(live->liveID(), "live1");
    channels.push_back(live->channelID());
  }
  EXPECT_EQ(channels, (std::vector<std::optional<std::string>>{std::string("7"), std::nullopt}));
}

} // namespace app_pages_test
