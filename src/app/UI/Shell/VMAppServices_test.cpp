#include "app/UI/Shell/VMAppServices.h"

#include "app/UI/Player/VmpLocalMediaViewController.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "app/UI/Player/VmpPlayerPanels.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"
#include "app/UI/Shell/VMShellTestSupport.h"
#include "platform/ui/ImageDownloader.h"

namespace {

using AppServicesTest = ShellTest;

// The rating reminder on a return to the foreground is held back while the
// player's screen is up: the services ask the play manager.
TEST_F(AppServicesTest, InPlayerUIFollowsThePlayersScreen) {
  VmpPlayManager::releaseInstance();
  const VMAppServices services = VMAppServices::standard();
  EXPECT_FALSE(services.isInPlayerUI());
  auto ui = std::make_shared<vmp_test::FakeUI>();
  VmpPlayManager::sharedInstance()->setPlayerUIdelegate(ui);
  EXPECT_TRUE(services.isInPlayerUI());
  ui.reset();
  EXPECT_FALSE(services.isInPlayerUI()) << "the screen is gone";
  VmpPlayManager::releaseInstance();
}

// A local play from the downloads screen, before any media page was opened:
// the full-screen panel has its local episode panel and its related panel
// (which no button of a local play opens), as for the other enter types.
TEST_F(AppServicesTest, ALocalPlayersPanelHasItsSidePanelsBeforeAnyMediaPage) {
  VmpPlayManager::releaseInstance();
  VmpPlayerRelatedPanelMaker() = nullptr;
  VmpPlayerBigPanelView::sideFactory() = nullptr;
  const VMAppServices services = VMAppServices::standard();
  services.buildRequestMap();
  auto screen = VmpLocalMediaViewController::make(VmpLocalMediaViewController::kEnterLocal);
  screen->view();
  auto big = screen->playerUI()->panelView()->bigPanelView();
  ASSERT_TRUE(big->videoListView);
  EXPECT_EQ(big->videoListView->class_name(), "VmpUILocalEpisodeInPlayer");
  ASSERT_TRUE(big->recommendView);
  EXPECT_EQ(big->recommendView->class_name(), "VmpUIRelativeInPlayer");
  EXPECT_TRUE(big->recommendView->hidden());
  EXPECT_FALSE(big->recommendBtn);
  ASSERT_TRUE(big->videoListBtn);
  screen.reset();
  VmpPlayerRelatedPanelMaker() = nullptr;
  platform::ui::ImageDownloader::shared().reset();
  VmpPlayManager::releaseInstance();
}

} // namespace
