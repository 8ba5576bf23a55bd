#include "app/UI/Shell/VMAppServices.h"

#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "app/UI/Shell/VMShellTestSupport.h"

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

} // namespace
