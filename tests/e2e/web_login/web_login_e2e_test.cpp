// The other-platform login as a person makes it: from the user centre's
// login area to the password login page, the demo platform's button opens
// the embedded web login on the account stand-in's page; following its link
// reaches the login-result address, which the page reads, saves and leaves
// for the user centre, whose login area now names the web account. A
// restart keeps the login. The password-recovery panel slides up and closes
// again.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmAppSessionChecks.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace fs = std::filesystem;

VM::ProcessRun session(const fs::path& dir, const VM::VmTestbed& testbed, const std::string& script,
                       const std::string& name) {
  return VM::run_session(dir, testbed, script,
                         VM::SessionOptions().named(name).with_args("--seen-guide").within(std::chrono::seconds(180)));
}

TEST(WebLoginE2E, DemoPlatformWebLoginReachesTheUserCentre) {
  // The service says this version is published: the account server answers
  // (a version under review talks to the review stand-in).
  VM::VmTestbedOptions options;
  // The platform list names the demo platform, whose web login is the
  // account stand-in's page on the user host (the fixture's platforms have
  // no pages).
  options.config_json = R"({"webapi": {"answers": [
      {"path": "/v5/config/quillmoor", "mode": "top", "payload": {"quillmoor": "0"}},
      {"path": "/v5/user/platform", "payload": {"retcode": "200", "retmsg": "ok", "platforms": [
          {"type": "velmorin", "name": "Velmorin", "cas": "", "icon1": "", "icon2": ""},
          {"type": "demo", "name": "演示平台", "cas": "http://puser.vmtestbed.invalid/account/weblogin?plat=demo",
           "icon1": "", "icon2": ""}]}}]}})";
  VM::VmTestbed testbed(options);
  // The session's pictures stay in the build's test output.
  const fs::path dir = VM::fresh_output_dir("web_login", "login");
  const VM::ProcessRun first = session(dir, testbed,
                                       "wait tab:PersonCenter 60\n"
                                       "tap tab:PersonCenter\n"
                                       "wait 点击登录 20\n"
                                       // The guess-you-like pane's waiting mask holds taps while it loads.
                                       "wait-gone promptMask 20\n"
                                       "tap loginArea\n"
                                       "wait VelmorinLoginViewController 10\n"
                                       // The recovery panel slides up over the page and closes.
                                       "tap forgetPwdButton\n"
                                       "wait VelLogin_RegWebView 10\n"
                                       "wait 找回密码 10\n"
                                       "png recovery.png\n"
                                       "tap shutDownButton\n"
                                       "wait-gone VelLogin_RegWebView 10\n"
                                       // The platform list arrives with the page.
                                       "wait platform:演示平台 20\n"
                                       "tap platform:演示平台\n"
                                       "wait EmbeddedWebViewController 10\n"
                                       "wait link:login 20\n"
                                       "png weblogin.png\n"
                                       "dump weblogin.txt\n"
                                       "tap link:login\n"
                                       "wait-gone EmbeddedWebViewController 20\n"
                                       "wait 网页用户 20\n"
                                       "expect-not VelmorinLoginViewController\n"
                                       "png account.png\n"
                                       "quit\n",
                                       "first");
  ASSERT_TRUE(VM::session_ok(first));
  for (const char* png : {"recovery.png", "weblogin.png", "account.png"})
    EXPECT_TRUE(fs::exists(dir / png)) << png;
  // The embedded page showed the stand-in's web login at the platform's address.
  const std::string dump = VM::read_text(dir / "weblogin.txt");
  EXPECT_NE(dump.find("/account/weblogin?plat=demo"), std::string::npos) << dump;
  // The stand-in served the platform list and the web login page.
  const std::string api = testbed.read_received("webapi");
  for (const char* path : {"/v5/user/platform", "/account/weblogin?plat=demo"})
    EXPECT_NE(api.find(path), std::string::npos) << path << "\n" << api;

  // A restart: the web account is still logged in.
  const VM::ProcessRun second = session(dir, testbed,
                                        "wait tab:PersonCenter 60\n"
                                        "tap tab:PersonCenter\n"
                                        "wait 网页用户 20\n"
                                        "quit\n",
                                        "second");
  ASSERT_TRUE(VM::session_ok(second));
}

} // namespace
