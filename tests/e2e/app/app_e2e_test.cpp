// velmorin started as a child process against vmtestbed: it must walk the
// start-up stages, bring the kernel up in-process and end on the first-run
// guide (fresh home) or the main screen (guide already seen).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

const std::string kVelmorin = VM_BINARY_DIR "/bin/velmorin";

struct AppRun {
  int status = -1;
  std::string output;
};

// Runs velmorin to its end (it stops itself after --run-for; `timeout`
// guards against a hang) and returns its exit status and output.
AppRun run_velmorin(const std::filesystem::path& home, const std::filesystem::path& settings, const std::string& extra) {
  const std::string command = "timeout 120 " + kVelmorin + " --home '" + home.string() + "' --settings '" +
                              settings.string() + "' --run-for 3 --dump " + extra + " 2>&1";
  AppRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  const int rc = ::pclose(pipe);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

std::string screen_of(const std::string& output) {
  const auto from = output.find("--- screen ---");
  const auto to = output.find("--- end ---");
  if (from == std::string::npos || to == std::string::npos) return {};
  return output.substr(from, to - from);
}

TEST(VelmorinE2E, StartsTheServicesAndTheKernelAndEndsOnTheMainScreen) {
  VM::VmTestbed testbed;
  VM::VmTempDir dir("velmorin-e2e.");
  const auto home = dir.path() / "home";

  // A fresh home: the first-run guide is on screen after 2 s.
  const AppRun first = run_velmorin(home, testbed.settings_path(), "");
  ASSERT_EQ(first.status, 0) << first.output;
  for (const char* stage : {"stage VmpMarkSQLog::startApp", "stage VmpDBManager::sharedInstance",
                            "stage VmpDownloadTaskManager::loadAllTask", "stage window", "stage showNewerGuide",
                            "stage VmpBootAndExitSQLogManager::launchBootEnd", "velmorin: launched"}) {
    EXPECT_NE(first.output.find(stage), std::string::npos) << stage << "\n" << first.output;
  }
  EXPECT_LT(first.output.find("stage VmpMarkSQLog::startApp"), first.output.find("stage window"));
  EXPECT_EQ(first.output.find("kernel ui_socket_port=0\n"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("kernel ui_socket_port="), std::string::npos) << first.output;
  const std::string guide = screen_of(first.output);
  EXPECT_NE(guide.find("VMNewerGuideEnterView"), std::string::npos) << guide;
  EXPECT_TRUE(std::filesystem::exists(home / "Documents")) << first.output;

  // Once the guide is seen: the launch picture hands over to the main screen.
  const AppRun second = run_velmorin(home, testbed.settings_path(), "--seen-guide --png '" +
                                                                     (dir.path() / "screen.png").string() + "'");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("stage showLaunchAdvtImg"), std::string::npos) << second.output;
  const std::string main_screen = screen_of(second.output);
  for (const char* part : {"vc=VMNavigationViewController", "vc=VMRootViewController", "#transitionView",
                           "vc=VmpHomePageViewController", "VMUISwitchTabBar", "\"首页\"", "#tab:PersonCenter"}) {
    EXPECT_NE(main_screen.find(part), std::string::npos) << part << "\n" << main_screen;
  }
  EXPECT_EQ(main_screen.find("Default-Landscape.png"), std::string::npos) << main_screen;
  EXPECT_GT(std::filesystem::file_size(dir.path() / "screen.png"), 1000u);
}

} // namespace
