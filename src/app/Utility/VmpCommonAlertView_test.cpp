/*
 * Checks which buttons an alert shows, in what order, and which action a press runs, on system
 * versions 8.4 and 7.1. Tests set the version on the shared current device, show an alert, press a
 * button by index and compare the names that the recorded actions left in m_calls. The list of
 * visible alerts and the device version outlive a test, so the fixture resets both.
 */
#include "app/Utility/VmpCommonAlertView.h"

#include "platform/Device.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class CommonAlertTest : public ::testing::Test {
protected:
  // An alert left up by an earlier test would otherwise be what visible() returns.
  CommonAlertTest() { VmpCommonAlertView::dismissAll(); }
  ~CommonAlertTest() override {
    VmpCommonAlertView::dismissAll();
    // The version is shared by the process; a test that ended on 7.1 would pass it on to tests
    // that set none.
    platform::foundation::Device::current().set_system_version("8.4");
  }
  std::shared_ptr<VmpCommonAlertView> visible() {
    auto list = VmpCommonAlertView::visibleAlerts();
    return list.empty() ? nullptr : list.back();
  }
  std::function<void()> record(std::string what) {
    // The action holds a raw pointer to the fixture, so it must not run once the test is over.
    return [this, what] { m_calls.push_back(what); };
  }
  std::vector<std::string> m_calls;
};

TEST_F(CommonAlertTest, ButtonOrderAndActionsOnBothSystems) {
  struct Case {
    const char* version;
    int style;
    std::string other;
    std::vector<std::string> buttons;
    std::string message;
  };
  const Case cases[] = {{"8.4", VmpCommonAlertView::kAlert, "好", {"取消", "好"}, "内容"},
                        {"8.4", VmpCommonAlertView::kActionSheet, "删除", {"取消", "删除"}, "内容"},
                        {"8.4", VmpCommonAlertView::kAlert, "", {"取消"}, "内容"},
                        {"7.1", VmpCommonAlertView::kAlert, "好", {"取消", "好"}, "内容"},
                        // The legacy action sheet does not show the message.
                        {"7.1", VmpCommonAlertView::kActionSheet, "删除", {"取消", "删除"}, ""}};
  for (const auto& c : cases) {
    platform::foundation::Device::current().set_system_version(c.version);
    // A press dismisses the alert, so each button gets a new one. With an empty other title there
    // is one button, and only index 0 is pressed.
    for (size_t tap = 0; tap < c.buttons.size(); ++tap) {
      m_calls.clear();
      auto alert = VmpCommonAlertView::showAlertWithAlertStyle(c.style, "提示", "内容", "取消", record("cancel"), c.other,
                                                               record("other"));
      ASSERT_EQ(visible(), alert) << c.version;
      EXPECT_EQ(alert->buttonTitles(), c.buttons) << c.version;
      EXPECT_EQ(alert->style(), c.style);
      EXPECT_EQ(alert->message(), c.message) << c.version;
      ASSERT_TRUE(alert->pressButtonAtIndex(tap));
      EXPECT_EQ(m_calls, std::vector<std::string>{tap == 0 ? "cancel" : "other"}) << c.version << " " << tap;
      EXPECT_EQ(visible(), nullptr);
      EXPECT_FALSE(alert->pressButtonAtIndex(tap)); // dismissed: a second press does nothing
    }
  }
}

TEST_F(CommonAlertTest, UnknownStyleShowsNothingAndMissingActionsAreSafe) {
  EXPECT_EQ(VmpCommonAlertView::showAlertWithAlertStyle(2, "t", "", "取消", record("cancel"), "好", record("other")),
            nullptr);
  EXPECT_EQ(visible(), nullptr);
  auto alert = VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kAlert, "", "", "取消", {}, "好", {});
  ASSERT_NE(alert, nullptr);
  // Two buttons take indices 0 and 1, so 2 is just past the end. The refused press must leave the
  // alert up, or the next press would fail.
  EXPECT_FALSE(alert->pressButtonAtIndex(2));
  EXPECT_TRUE(alert->pressButtonAtIndex(1));
  EXPECT_TRUE(m_calls.empty());
}

TEST_F(CommonAlertTest, LegacyEqualTitlesBothCancelButNewerSystemsTellThemApart) {
  for (const char* version : {"7.1", "8.4"}) {
    platform::foundation::Device::current().set_system_version(version);
    for (size_t tap : {0u, 1u}) {
      m_calls.clear();
      auto alert = VmpCommonAlertView::showAlertWithAlertStyle(VmpCommonAlertView::kAlert, "t", "m", "好",
                                                               record("cancel"), "好", record("other"));
      ASSERT_TRUE(alert->pressButtonAtIndex(tap));
      const bool legacy = std::string(version) == "7.1";
      // Both titles are equal: index 0 gives "cancel" on both versions, while index 1 gives
      // "cancel" on 7.1 and "other" on 8.4.
      EXPECT_EQ(m_calls, std::vector<std::string>{legacy || tap == 0 ? "cancel" : "other"}) << version << " " << tap;
    }
  }
}

} // namespace
