// VmKernelProcess over stand-ins for vmkerneld (shell scripts that print a
// port line in the kernel's format): a kernel that keeps printing after its
// port line is never blocked by a full pipe and nothing it printed is lost,
// and a start that misses its deadline says what the kernel waited on.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testbed/support/VmKernelProcess.h"
#include "testbed/support/VmTempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Polls for `path` with a deadline (another process makes it).
bool appears(const fs::path& path, std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < give_up) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return fs::exists(path);
}

// A pipe holds 64 KiB: a kernel whose output was read only up to its port
// line stopped in its next write past that, with every thread that prints.
TEST(VmKernelProcess, AKernelPrintingMuchAfterItsPortLineIsNeverBlockedAndNothingIsLost) {
  VM::VmTempDir dir("vmkp.");
  const fs::path done = dir.path() / "printed";
  constexpr int kLines = 20000; // 20 bytes each: 400,000 bytes, six pipes' worth
  VM::VmKernelProcess kernel(shell("echo 'ui_socket_port=7 web_port=8'; i=0; while [ $i -lt " +
                                   std::to_string(kLines) + " ]; do echo 'line after the port'; i=$((i+1)); done; "
                                   "touch '" + done.string() + "'; exec sleep 60"),
                             10s);
  ASSERT_TRUE(kernel.ready()) << kernel.output();
  EXPECT_EQ(kernel.ui_port(), 7);
  EXPECT_EQ(kernel.web_port(), 8);
  EXPECT_TRUE(appears(done, 60s)) << "the stand-in is still writing after " << kernel.output().size() << " bytes";
  kernel.stop();
  const std::string out = kernel.output();
  EXPECT_EQ(out.size(), std::string("ui_socket_port=7 web_port=8\n").size() + kLines * 20u);
}

// A port line read in two pieces (its writer slow, or the reader behind on a
// loaded machine) is waited for whole: the newline of an earlier line does
// not end it.
TEST(VmKernelProcess, APortLineThatArrivesInTwoPiecesIsReadWhole) {
  VM::VmKernelProcess kernel(shell("echo 'VelmorinService Start time_used = 3'; printf 'ui_socket_port=71 web_port='; "
                                   "sleep 1; echo 82; exec sleep 60"),
                             30s);
  ASSERT_TRUE(kernel.ready()) << kernel.output();
  EXPECT_EQ(kernel.ui_port(), 71);
  EXPECT_EQ(kernel.web_port(), 82);
}

TEST(VmKernelProcess, AStartPastItsDeadlineSaysWhatTheKernelWaitsOn) {
  VM::VmKernelProcess kernel(shell("echo starting; exec sleep 60"), 300ms);
  EXPECT_FALSE(kernel.ready());
  const std::string out = kernel.output();
  EXPECT_NE(out.find("starting\n"), std::string::npos) << out;
  EXPECT_NE(out.find("no port line within the deadline"), std::string::npos) << out;
  EXPECT_NE(out.find(" sleep S "), std::string::npos) << out; // the one thread, asleep
}

TEST(VmKernelProcess, AKernelThatEndsBeforeItsPortLineIsNotReadyAtOnce) {
  const auto begin = std::chrono::steady_clock::now();
  VM::VmKernelProcess kernel(shell("echo 'cannot start'; exit 1"), 30s);
  EXPECT_FALSE(kernel.ready());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  EXPECT_EQ(kernel.stop(), 1);
  EXPECT_NE(kernel.output().find("cannot start"), std::string::npos);
}

} // namespace
