#include "app/UI/Shell/VMUpGrade.h"

#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_Upgrade.h"
#include "platform/ui/Window.h"

#include <vector>

namespace {

namespace pf = platform::foundation;
namespace pui = platform::ui;

class VMUpGradeTest : public ShellTest {
protected:
  VMUpGradeTest() {
    m_window = pui::Window::make(pui::Rect{0, 0, 1024, 768});
    m_window->set_root_view_controller(std::make_shared<pui::ViewController>());
    m_window->make_key_and_visible();
  }

  std::shared_ptr<VMUpGrade> make(std::function<bool()> launchAdFinished = [] { return true; }) {
    VMUpGrade::Services s;
    // Counted before the callback runs, so a callback that reads m_asks sees the ask in progress
    // included.
    s.isLaunchAdvtFinished = [this, launchAdFinished] {
      ++m_asks;
      return launchAdFinished();
    };
    s.request = [this](VmpWebApiPort::Completion done) { m_pending.push_back(std::move(done)); };
    s.openURL = [this](const std::string& url) { m_opened.push_back(url); };
    auto checker = std::make_shared<VMUpGrade>(std::move(s));
    checker->onResult = [this](bool newer) { m_results.push_back(newer); };
    return checker;
  }

  // Answers the oldest request (nullopt: it failed), then lets the 3 s pass.
  void answer(std::optional<pf::Dictionary> body) {
    ASSERT_FALSE(m_pending.empty());
    auto done = std::move(m_pending.front());
    m_pending.erase(m_pending.begin());
    VmpApiResult result;
    result.dataType = 130;
    result.returnType = body ? 0 : 1;
    if (body) result.returnObj = pf::Value(*body);
    done(result);
    pump();
    // With the delay at 3 s this stops at 2.9 s, where no result beyond those of earlier answers
    // may exist; the last 0.1 s then lets this one apply.
    advance(VMUpGrade::kApplyDelay - 0.1);
    pump();
    EXPECT_EQ(m_results.size(), m_resultsSeen) << "applied before 3 s";
    advance(0.1);
    pump();
    m_resultsSeen = m_results.size();
  }

  // One launch: a new checker asks and gets `body`; the alert it shows, if any.
  std::shared_ptr<VMAlertView> launch(const pf::Dictionary& body) {
    auto checker = make();
    checker->checkUpgrade();
    answer(body);
    m_last = checker;
    return checker->upgradeVMAlertView();
  }

  static pf::Dictionary offer(const char* flag, const char* info = "修复问题") {
    return {{"version", "3.0"}, {"url", "http%3A%2F%2F127.0.0.1%2Fv3"}, {"flag", flag}, {"info", info}};
  }

  std::shared_ptr<pui::Window> m_window;
  std::shared_ptr<VMUpGrade> m_last;
  int m_asks = 0;
  std::vector<VmpWebApiPort::Completion> m_pending;
  std::vector<std::string> m_opened;
  std::vector<bool> m_results;
  std::size_t m_resultsSeen = 0;
};

TEST_F(VMUpGradeTest, WaitsForTheLaunchAdAtMostFortyTimesHalfASecond) {
  auto never = make([] { return false; });
  never->checkUpgrade();
  advance(19.5);
  pump();
  EXPECT_TRUE(m_pending.empty());
  advance(0.5);
  pump();
  EXPECT_EQ(m_pending.size(), 1u);
  EXPECT_EQ(m_asks, 40);

  // Finished at the third ask: the request leaves 1 s after the start.
  m_asks = 0;
  // The first ask comes at the start, so the three fall at 0, 0.5 and 1 s. The first checker's
  // request is still unanswered, which is why the count goes from 1 to 2.
  auto soon = make([this] { return m_asks >= 3; });
  soon->checkUpgrade();
  advance(0.5);
  pump();
  EXPECT_EQ(m_pending.size(), 1u);
  advance(0.5);
  pump();
  EXPECT_EQ(m_pending.size(), 2u);
}

TEST_F(VMUpGradeTest, OfferedUpgradePromptsOnceInThreeDaysPerVersion) {
  auto alert = launch(offer("prompt"));
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->titleLabel()->text(), "新版本3.0");
  EXPECT_EQ(alert->msgTextView()->text(), "修复问题");
  EXPECT_EQ(alert->buttonTitleAtIndex(VMAlertView::kCancelTag), std::optional<std::string>("以后再说"));
  EXPECT_TRUE(VMUtility_File::fileExistsAtPath(VMUtility_Upgrade::upgradeFilePath()));

  // The upgrade button opens the address with its escapes resolved.
  m_last->alertView(*alert, VMAlertView::kOkTag);
  EXPECT_EQ(m_opened, std::vector<std::string>{"http://127.0.0.1/v3"});

  // Two days later: told there is a newer version, but no prompt.
  advance(2 * 86400);
  EXPECT_FALSE(launch(offer("prompt")));
  EXPECT_TRUE(m_last->haveNewVer());
  // Three days and a second after the prompt: prompted again.
  advance(86400 + 1);
  // The launch in between got no prompt and must not restart the period: counted from that launch
  // only about a day has passed, and this one would stay silent.
  EXPECT_TRUE(launch(offer("prompt")));
  EXPECT_EQ(m_results, (std::vector<bool>{true, true, true}));
}

TEST_F(VMUpGradeTest, ForcedUpgradeAlwaysPromptsWithOneButton) {
  for (int i = 0; i < 2; ++i) {
    // The second round follows within seconds, so the three-day rule would suppress its alert if
    // it applied to forced upgrades. The empty info makes the alert fall back to the default text.
    auto alert = launch(offer("force", ""));
    ASSERT_TRUE(alert) << i;
    EXPECT_TRUE(alert->isHideCancelButton());
    EXPECT_EQ(alert->msgTextView()->text(), VMUpGrade::kDefaultInfo);
    EXPECT_TRUE(m_last->isForceUpgrade());
  }
}

TEST_F(VMUpGradeTest, NoNewerVersionWithoutAnOfferOrOnFailure) {
  // Three ways to have no upgrade: a version whose flag declines it, a successful answer with an
  // empty body, and a failed request. Each still reports false to the listener once.
  const std::optional<pf::Dictionary> answers[] = {offer("none"), pf::Dictionary{}, std::nullopt};
  for (const auto& body : answers) {
    auto checker = make();
    checker->checkUpgrade();
    answer(body);
    EXPECT_FALSE(checker->haveNewVer());
    EXPECT_FALSE(checker->upgradeVMAlertView());
  }
  EXPECT_EQ(m_results, (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(VMUtility_File::fileExistsAtPath(VMUtility_Upgrade::upgradeFilePath()));
}

} // namespace
