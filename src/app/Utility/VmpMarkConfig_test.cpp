// The server-configured rating rules: loading, windows, conditions, buttons.
#include "app/Utility/VmpCommonAlertView.h"
#include "app/Utility/VmpMarkConfig.h"
#include "app/Utility/VmpMarkParam.h"
#include "app/Utility/VmpMarkVelmorinReminder.h"
#include "app/Utility/VmpTestSupport.h"
#include "platform/Application.h"

#include <gtest/gtest.h>

namespace mark_config_test {

using vmp_test::ContextTest;
using vmp_test::FakeWebApi;

// The alert list and the comment sender are static, so they outlive a test. The constructor clears
// old alerts before it installs a counting sender, and the destructor undoes both.
class VmpMarkManagerTest : public ContextTest {
protected:
  VmpMarkManagerTest() {
    VmpCommonAlertView::dismissAll();
    VmpMarkParam::setCommentRecordSender([this] { ++m_comments; });
  }
  ~VmpMarkManagerTest() override {
    VmpCommonAlertView::dismissAll();
    // The installed sender captures this fixture, so it must be replaced before the fixture is
    // gone.
    VmpMarkParam::setCommentRecordSender({});
  }
  void advance_to_hour(int hour) {
    const int now = VmpMarkParam::curSystemDuartion();
    // Adding 24 before the remainder keeps the step from going negative, since the clock is moved
    // forward here: from 22 to 1 it is (1 - 22 + 24) % 24 = 3 hours.
    m_clock->advance_seconds(3600.0 * ((hour - now + 24) % 24));
    ASSERT_EQ(VmpMarkParam::curSystemDuartion(), hour);
  }
  static pf::Value rules(pf::Dictionary condition, pf::Array buttons = {}) {
    // An empty list is replaced by these four buttons, so a test that needs no buttons has to
    // build its own dictionary. The codes differ from the positions: index 0 holds code 1, index 1
    // code 2, index 2 code 0.
    if (buttons.empty()) {
      buttons = {pf::Dictionary{{"buttonCode", 1}, {"buttonText", "好评"}},
                 pf::Dictionary{{"buttonCode", 2}, {"buttonText", "稍后"}},
                 pf::Dictionary{{"buttonCode", 0}, {"buttonText", "不了"}},
                 pf::Dictionary{{"buttonCode", 7}, {"buttonText", "?"}}};
    }
    return pf::Dictionary{{"buttonsStyle", buttons},
                          {"popupTimes", pf::Array{pf::Dictionary{{"timeCode", 1}, {"conditions", pf::Array{condition}}}}}};
  }
  // Passes at any hour while no answer is stored (-1) and fewer than five prompts were shown.
  // Tests tighten one field at a time from here.
  static pf::Dictionary open_condition() {
    return {{"actionCode", -1}, {"timeDuration", "[0,24]"}, {"allVerPopupCount", 5}, {"curVerPopupCount", 5}};
  }
  std::shared_ptr<VmpMarkManager> manager_with(const pf::Value& rules) {
    auto manager = VmpMarkManager::create();
    // create() itself sends the request, so it is already waiting when the answer is given. The
    // pump then delivers the answer before the manager is handed to the test.
    EXPECT_EQ(m_api.last().request.requestKey, 61u);
    m_api.answer(FakeWebApi::success(rules));
    pump();
    return manager;
  }
  int m_comments = 0;
};

TEST_F(VmpMarkManagerTest, ListsAreFilledOnceAndOnlyFromDictionaries) {
  VmpMarkConfig config;
  config.setButtonsStyle(pf::Array{1, 2}); // first element not a dictionary: empty
  ASSERT_TRUE(config.buttonsStyle());
  EXPECT_TRUE(config.buttonsStyle()->empty());
  config.setButtonsStyle(pf::Array{pf::Dictionary{{"buttonCode", 1}}}); // already set: unchanged
  EXPECT_TRUE(config.buttonsStyle()->empty());
  // A value that is no list leaves popupTimes unset rather than empty, which is why loadFromDic
  // can still fill it below.
  config.setPopupTimes(pf::Value("not a list"));
  EXPECT_FALSE(config.popupTimes());
  config.loadFromDic(rules(open_condition()));
  ASSERT_TRUE(config.popupTimes());
  ASSERT_EQ(config.popupTimes()->size(), 1u);
  // A lookup needs both codes to match: the rule is stored under time code 1 and answer -1, so a
  // different answer or a different time code finds nothing.
  EXPECT_NE(config.getConditionsWithPopupTime(1, -1), nullptr);
  EXPECT_EQ(config.getConditionsWithPopupTime(1, 0), nullptr);
  EXPECT_EQ(config.getConditionsWithPopupTime(2, -1), nullptr);
}

TEST_F(VmpMarkManagerTest, TimeWindows) {
  struct Case {
    const char* window;
    int hour;
    bool open;
  };
  // The start hour belongs to the window and the end hour does not. [22,2] runs over midnight, so
  // 22 and 1 are inside and 2 is outside. Equal ends make an empty window, and text that is empty
  // or lacks the brackets is closed at the hour tried.
  const Case cases[] = {{"[22,2]", 22, true}, {"[22,2]", 1, true},  {"[22,2]", 2, false}, {"[22,2]", 12, false},
                        {"[8,8]", 8, false},  {"[8,20]", 8, true},   {"[8,20]", 20, false}, {"", 10, false},
                        {"8,20", 10, false}};
  for (const auto& c : cases) {
    advance_to_hour(c.hour);
    auto condition = VmpPopupCondition::loadFromDic(open_condition());
    condition.timeDuration = c.window;
    EXPECT_EQ(VmpMarkManager::isNeedPopupMark(condition), c.open) << c.window << " at " << c.hour;
  }
}

TEST_F(VmpMarkManagerTest, CountersMustReachTheCondition) {
  auto condition = VmpPopupCondition::loadFromDic(open_condition());
  condition.sinceLastPopupTime = 1;
  EXPECT_FALSE(VmpMarkManager::isNeedPopupMark(condition)); // no answer stored yet: 0 hours
  // The stored answer is now 2 while the condition still says -1, yet the check below passes.
  // isNeedPopupMark does not compare the answer; that choice is made by
  // getConditionsWithPopupTime.
  VmpMarkParam::action(2);
  m_clock->advance_seconds(3600);
  EXPECT_TRUE(VmpMarkManager::isNeedPopupMark(condition));

  condition = VmpPopupCondition::loadFromDic(open_condition());
  // The limit is exclusive: counts 0, 1 and 2 pass and 3 fails. The per-version limit stays at 5,
  // so it is not the one that stops the prompt.
  condition.allVerPopupCount = 3;
  for (int shown = 0; shown < 3; ++shown) {
    EXPECT_TRUE(VmpMarkManager::isNeedPopupMark(condition)) << shown;
    VmpMarkParam::popMark();
  }
  EXPECT_FALSE(VmpMarkManager::isNeedPopupMark(condition));
  condition = VmpPopupCondition::loadFromDic(open_condition());
  condition.appStartCount = 1;
  // Both limits are raised far above the three prompts already counted, which leaves the launch
  // count to decide: 0 is too few, and 1 after startApp is enough.
  condition.allVerPopupCount = 100;
  condition.curVerPopupCount = 100;
  EXPECT_FALSE(VmpMarkManager::isNeedPopupMark(condition));
  VmpMarkParam::startApp();
  EXPECT_TRUE(VmpMarkManager::isNeedPopupMark(condition));
}

TEST_F(VmpMarkManagerTest, PlayFinishedShowsTheConfiguredButtons) {
  auto manager = manager_with(rules(open_condition()));
  manager->popupWhileAppEnterForground(); // no rules for time code 2
  EXPECT_TRUE(VmpCommonAlertView::visibleAlerts().empty());
  manager->popupWhilePlayFinished();
  ASSERT_EQ(VmpCommonAlertView::visibleAlerts().size(), 1u);
  auto alert = VmpCommonAlertView::visibleAlerts()[0];
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"好评", "稍后", "不了", "?"}));
  EXPECT_EQ(VmpMarkParam::allVerPopMarkCount(), 1);
  // Code 7 stores no answer and sends no comment record, so actionCode stays -1 and the same rule
  // can prompt again below.
  alert->pressButtonAtIndex(3); // unknown code: nothing
  EXPECT_EQ(VmpMarkParam::actionCode(), -1);
  EXPECT_EQ(m_comments, 0);
  // Index 9 lies past the four buttons and gives 0, the same code as the refusing button.
  EXPECT_EQ(manager->getBtnCodeWithBtnIndex(9), 0);

  manager->popupWhilePlayFinished();
  VmpCommonAlertView::visibleAlerts()[0]->pressButtonAtIndex(1); // later
  EXPECT_EQ(VmpMarkParam::actionCode(), 2);
  EXPECT_EQ(m_comments, 1);
  manager->popupWhilePlayFinished(); // the rule is for "no answer yet"
  EXPECT_TRUE(VmpCommonAlertView::visibleAlerts().empty());
}

// The rate button opens the application's own page in the store: the
// address names the identifier after "/app/id".
TEST_F(VmpMarkManagerTest, RateButtonOpensTheApplicationsStorePage) {
  const std::string id = VmpMarkVelmorinReminder::kAppStoreIdentifier;
  // With an empty identifier the ending checked below would prove no more than the path.
  ASSERT_FALSE(id.empty());
  auto manager = manager_with(rules(open_condition()));
  manager->popupWhilePlayFinished();
  ASSERT_EQ(VmpCommonAlertView::visibleAlerts().size(), 1u);
  VmpCommonAlertView::visibleAlerts()[0]->pressButtonAtIndex(0); // "好评", code 1
  // Must stop the test here, because back() on an empty list is undefined.
  ASSERT_FALSE(pf::Application::shared().opened_urls().empty());
  EXPECT_EQ(pf::Application::shared().opened_urls().back(), VmpMarkVelmorinReminder::reviewPageUrl(id));
  EXPECT_TRUE(pf::Application::shared().opened_urls().back().ends_with("/app/id" + id));
}

TEST_F(VmpMarkManagerTest, CachedAnswersAndEmptyRulesChangeNothing) {
  auto manager = VmpMarkManager::create();
  m_api.answer(FakeWebApi::success(rules(open_condition()), 1)); // from the cache
  pump();
  // The cached answer leaves popupTimes unset, and the same request then takes a fresh one. The
  // empty list that arrives with it counts as set, which the two checks after it tell apart.
  EXPECT_FALSE(manager->config()->popupTimes());
  m_api.answer(FakeWebApi::success(pf::Dictionary{{"buttonsStyle", pf::Array{}}, {"popupTimes", pf::Array{}}}));
  pump();
  ASSERT_TRUE(manager->config()->popupTimes());
  EXPECT_TRUE(manager->config()->popupTimes()->empty());
  manager->popupWhilePlayFinished();
  EXPECT_TRUE(VmpCommonAlertView::visibleAlerts().empty());
}

TEST_F(VmpMarkManagerTest, RulesArrivingAtLaunchMayPromptAtOnce) {
  auto condition = open_condition();
  // The helper builds its rule for time code 1, so the first popup time is replaced in place with
  // one for time code 0.
  pf::Value r = rules(condition);
  (*(*r.if_dictionary())["popupTimes"].if_array())[0] =
      pf::Dictionary{{"timeCode", 0}, {"conditions", pf::Array{condition}}};
  // No popup method is called in this test: the alert comes from the arrival of the rules while
  // the helper pumps.
  auto manager = manager_with(r);
  EXPECT_EQ(VmpCommonAlertView::visibleAlerts().size(), 1u);
}

} // namespace mark_config_test
