// Push registration, push-message fetch and the debug-file upload against
// vmtestbed. The real clock runs; waits pump the main run loop and are
// bounded (a guard against hangs only).

#include "app/CommonService/Push/VmpPushServicePad.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/UI/Shell/VMPSendingTunnerFile.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpTestSupport.h"
#include "foundation/VmSettings.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "testbed/support/VmTestbed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pf = platform::foundation;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kGuard{30};

class ShellPushIntegration : public ::testing::Test {
protected:
  ShellPushIntegration() {
    platform::runloop::RunLoop::main().bind_to_current_thread();
    VmpAppStores::useDefaults(&m_defaults);
    VM::settings_reset();
    VM::settings_load_file(m_tb.settings_path().string());
    VmpReportInterface::releaseInstance();
    VmpPushServicePad::releaseInstance();
  }
  ~ShellPushIntegration() override {
    pump();
    VmpPushServicePad::releaseInstance();
    VmpReportInterface::releaseInstance();
    VmpCommonAlertView::dismissAll();
    VmpAppStores::useDefaults(nullptr);
    VM::settings_reset();
  }
  static void pump() { platform::runloop::RunLoop::main().run_until_idle(); }
  // Runs the main run loop until `done` holds; false after the guard time.
  static bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (true) {
      pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
  }

  vmp_test::TempHome m_home;
  pf::UserDefaults m_defaults{m_home.file("defaults.plist")};
  VM::VmTestbed m_tb;
};

TEST_F(ShellPushIntegration, TokenRegistrationReachesThePushServerAndIsRecorded) {
  const std::string token = "<0a1b2c3d 4e5f6071>";
  auto push = VmpPushServicePad::sharedInstance();
  push->sendDeviceToken(token);
  // A request reports each progress call on the main queue and waits for it,
  // as the device's always-running main loop answers: pump it while the
  // stand-in's log is watched.
  ASSERT_TRUE(pumpUntil([&] { return m_tb.read_received("push").find("GET /api/regist.php?") != std::string::npos; }));
  const auto lines = m_tb.wait_received("push", "GET /api/regist.php?", 1);
  ASSERT_EQ(lines.size(), 1u);
  const auto target = lines[0].substr(lines[0].find("GET ") + 4);
  // Keys in ascending order, the token escaped as it was given.
  EXPECT_NE(target.find("?cli_ver="), std::string::npos) << target;
  for (const char* part : {"&dev=0&deviceid=", "&devicetoken=%3C0a1b2c3d%204e5f6071%3E&fudid=", "&hardware_info=iPad2.5",
                           "&os_type=velmorinTV&sys_ver=8.4"}) {
    EXPECT_NE(target.find(part), std::string::npos) << part << " in " << target;
  }
  ASSERT_TRUE(pumpUntil([&] { return m_defaults.string_for_key("token").value_or("") == token; }));
  EXPECT_NE(m_defaults.object("tokentime").if_date(), nullptr);

  // Registered just now: the same token is not sent again.
  push->sendDeviceToken(token);
  pump();
  EXPECT_TRUE(m_tb.wait_received("push", "GET /api/regist.php?", 2, std::chrono::milliseconds(300)).empty());
}

TEST_F(ShellPushIntegration, FetchedMessagesOpenTheirPages) {
  auto push = VmpPushServicePad::sharedInstance();
  std::vector<std::string> opened;
  int hidden = 0;
  VmpPushPages pages;
  pages.hideWaitingPrompt = [&] { ++hidden; };
  pages.openLivePage = [&](const std::string& id, const std::string& name) { opened.push_back("live:" + id + ":" + name); };
  pages.openWebPage = [&](const std::string& url) { opened.push_back("web:" + url); };
  pages.openMediaPage = [&](const std::string& mid, const std::string& type, const std::string& msg) {
    opened.push_back("media:" + mid + ":" + type + ":" + msg);
  };
  push->setPages(pages);
  struct Case {
    const char* msgid;
    const char* opened; // "" nothing
  } const cases[] = {
      {"101", "media:123:mplay:101"}, {"102", "media:456:vplay:102"}, {"103", "live:cctv5:CCTV-5"},
      {"104", "web:http://web.vmtestbed.invalid/page"}, {"105", ""}, {"106", ""}, {"107", ""}, {"108", ""},
      {"999", ""},
  };
  for (const auto& c : cases) {
    opened.clear();
    hidden = 0;
    push->HandleNotificationWhenActive(pf::Dictionary{{"customdata", pf::Dictionary{{"msgID", c.msgid}}}});
    ASSERT_TRUE(pumpUntil([&] { return hidden == 1; })) << c.msgid;
    EXPECT_EQ(opened.empty() ? "" : opened.back(), c.opened) << c.msgid;
  }
  const auto fetched = m_tb.wait_received("push", "GET /v2/push/loadmsg?cl=ipad&fudid=", 9);
  EXPECT_EQ(fetched.size(), 9u);
}

TEST_F(ShellPushIntegration, DebugFileUploadReachesTheReportFolder) {
  const fs::path file = m_home.file("diag.log");
  std::ofstream(file) << "kernel log lines\n";
  auto box = std::make_shared<platform::ui::Label>(platform::ui::Rect{0, 0, 10, 10});
  box->set_text(" 8056508\n");
  auto sender = VMPSendingTunnerFile::create();
  sender->setSendingTextView(box);
  sender->setFtpFilePath(file.string());
  sender->onButtonSendClicked();
  ASSERT_EQ(VmpCommonAlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(VmpCommonAlertView::visibleAlerts()[0]->title(), "发送调试信息中，请稍候...");
  // A finished upload closes the alert by itself.
  ASSERT_TRUE(pumpUntil([] { return VmpCommonAlertView::visibleAlerts().empty(); }));
  const auto stored = m_tb.wait_received("ftp", "\tstored\tuser_report/");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find("_diag.log\t17"), std::string::npos) << stored[0];

  // A refused login leaves the alert open, retitled.
  VM::settings_set("report_ftp_user", "nobody");
  sender->onButtonSendClicked();
  ASSERT_TRUE(pumpUntil([] {
    const auto alerts = VmpCommonAlertView::visibleAlerts();
    return alerts.size() == 1 && alerts[0]->title() == "发送失败";
  }));
}

} // namespace
