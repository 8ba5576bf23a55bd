/*
 * Runs the prompt against the real notification centers with a faked status and records the toast
 * types it asks for. Hooks, the instance and the application state are shared by the whole
 * process, so the fixture sets the hooks up and its destructor restores all three.
 */
#include "app/UI/Widgets/VMNetDisabledPrompt.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"

namespace pf = platform::foundation;

class NetPromptTest : public WidgetsTest {
protected:
  NetPromptTest() {
    auto& hooks = VMNetDisabledPrompt::hooks();
    hooks.showPrompt = [this](std::int32_t type) { m_toasts.push_back(type); };
    hooks.isFullScreen = [this] { return m_full_screen; };
    hooks.networkStatus = [this] { return m_status; };
  }
  ~NetPromptTest() override {
    // Releasing comes first, so the prompt's observers are gone before the hooks are cleared and
    // before the return to the front. The hooks capture this fixture and must not outlive it.
    VMNetDisabledPrompt::releaseInstance();
    VMNetDisabledPrompt::hooks() = {};
    if (pf::Application::shared().state() == pf::ApplicationState::kBackground) pf::Application::shared().enter_foreground();
  }
  void change(std::int64_t status) {
    // Set before posting, because the prompt reads the status while it handles the notification.
    m_status = status;
    VmpAppStores::center().post(VMNetworkMonitor::kStatusChangedNotification);
  }
  void check() { VmpAppStores::center().post(VMNetworkMonitor::kStatusCheckNotification); }

  std::vector<std::int32_t> m_toasts;
  bool m_full_screen = false;
  std::int64_t m_status = 1;
};

TEST_F(NetPromptTest, ChangesWhileInFront) {
  auto prompt = VMNetDisabledPrompt::sharedInstance();
  change(3); // not begun: nothing
  prompt->beginNetDisablePrompt();
  change(3);
  change(2);
  change(1);
  m_full_screen = true;
  change(3);
  change(2);
  // Status 3 gives 2, status 2 gives 5 and status 1 nothing; in full screen status 3 is held back
  // but status 2 still gives the last 5.
  EXPECT_EQ(m_toasts, (std::vector<std::int32_t>{2, 5, 5}));
  check(); // checks are heard only after a return to the front
  EXPECT_EQ(m_toasts.size(), 3u);
}

TEST_F(NetPromptTest, BackgroundSilencesUntilTheFirstCheckAfterReturn) {
  auto prompt = VMNetDisabledPrompt::sharedInstance();
  prompt->beginNetDisablePrompt();
  pf::Application::shared().enter_background();
  change(3);
  EXPECT_TRUE(m_toasts.empty());
  pf::Application::shared().enter_foreground();
  change(2); // changes are not watched until the check
  EXPECT_TRUE(m_toasts.empty());
  m_status = 2;
  check();
  EXPECT_EQ(m_toasts, std::vector<std::int32_t>{5});
  check(); // only the first check after the return
  change(3);
  // The second check added nothing, while the change was heard because the first check had resumed
  // watching.
  EXPECT_EQ(m_toasts, (std::vector<std::int32_t>{5, 2}));
}

TEST_F(NetPromptTest, SecondBeginDoublesTheToasts) {
  auto prompt = VMNetDisabledPrompt::sharedInstance();
  prompt->beginNetDisablePrompt();
  prompt->beginNetDisablePrompt();
  change(3);
  // Each call registers its own change observer, so a single change is handled twice.
  EXPECT_EQ(m_toasts, (std::vector<std::int32_t>{2, 2}));
}
