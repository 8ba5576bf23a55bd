// Upload of the previous run's log to the testbed's FTP stand-in: at the
// kernel start the log channel keeps the old "VelmorinService.log" as
// "PreviousVelmorinService.log" (item 238); 30 s later on the manual clock,
// while item 251 reads 1, it is zipped and stored under "clog_ios/".

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"
#include "testbed/support/VmRunCommand.h"
#include "tests/integration/kernel_testbed/KernelTestbedFixture.h"

namespace kernel_testbed {
namespace log_upload_integration_test {

constexpr const char* kLogFile = "VelmorinService.log";
constexpr const char* kPreviousLogFile = "PreviousVelmorinService.log";
constexpr const char* kOldLog = "0|1700000000|2.8.8.124|earlier run|\n8|an earlier error|1234\n";
constexpr int kItemMobileNetType = 251;
// A message id written at the channel's start level (priority 3).
constexpr int kMarkerId = 8;

enum class UploadSwitch { kOff, kOn };

class LogUploadTest : public KernelTestbedTest {
protected:
  // A home as an earlier run left it: its log, an older previous log and a
  // stale archive, and the switches in the profile.
  void prepare(UploadSwitch upload, int net_type) {
    ASSERT_NO_FATAL_FAILURE(start_testbed());
    write_home("velmorin.ini",
               std::string("[participation]\nupload_dump=1\n") +
                   "enable_log_upload=" + (upload == UploadSwitch::kOn ? "1" : "0") +
                   "\nrecord_mobile_net_type=" + std::to_string(net_type) + "\n");
    write_home(kLogFile, kOldLog);
    write_home(kPreviousLogFile, "a log two runs old\n");
    write_home("log_2.8.8.124_stale.zip", "not a zip");
  }

  // Writes a marker message and runs the log channel until it is in the file,
  // twice: the channel has then finished a whole pass (with its upload check)
  // at the current clock time.
  void settle_log_channel() {
    for (int i = 0; i < 2; ++i) {
      const std::string marker = "settle " + std::to_string(++m_markers);
      log_write(kMarkerId, marker);
      ASSERT_TRUE(advance_until([&] {
        return read_home(kLogFile).find("|" + marker + "|") != std::string::npos;
      })) << marker;
    }
  }

  bool ftp_contacted() {
    const std::string received = testbed().read_received("ftp");
    return received.find("\tlogin") != std::string::npos ||
           received.find("\tstored") != std::string::npos;
  }

  // Waits for the stored archive (a network transfer) and checks it whole.
  void expect_uploaded() {
    const std::vector<std::string> stored =
        testbed().wait_received("ftp", "\tstored\tclog_ios/log_", 1, std::chrono::seconds(60));
    ASSERT_EQ(stored.size(), 1u) << testbed().read_received("ftp");
    // <ms> <ip:port> ftp stored <path> <size>
    std::vector<std::string> fields;
    for (size_t begin = 0, end = 0; end != std::string::npos; begin = end + 1) {
      end = stored[0].find('\t', begin);
      fields.push_back(stored[0].substr(begin, end == std::string::npos ? end : end - begin));
    }
    ASSERT_EQ(fields.size(), 6u) << stored[0];
    const std::string& path = fields[4];
    EXPECT_TRUE(std::regex_match(
        path,
        std::regex(
            "clog_ios/log_2\\.8\\.8\\.124_20231114_22[0-9]+_0A1B2C3D4E5F_5\\.2\\.0_ipad\\.zip")))
        << path;
    const std::filesystem::path archive = testbed().ftp_root() / path;
    ASSERT_TRUE(std::filesystem::is_regular_file(archive)) << archive;
    EXPECT_EQ(fields[5], std::to_string(std::filesystem::file_size(archive)));

    const VM::CommandResult test = VM::run_command({"unzip", "-t", archive.string()});
    EXPECT_EQ(test.exit_code, 0) << test.out;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
    const VM::CommandResult names = VM::run_command({"unzip", "-Z1", archive.string()});
    EXPECT_EQ(names.out, std::string(kPreviousLogFile) + "\n");
    const VM::CommandResult content =
        VM::run_command({"unzip", "-p", archive.string(), kPreviousLogFile});
    EXPECT_EQ(content.out, kOldLog);

    EXPECT_TRUE(testbed().read_received("ftp").find("\tlogin\tvelmorin_ios") != std::string::npos);
    // The local archive is gone once on the server.
    EXPECT_TRUE(home_entries("log_").empty());
  }

  int m_markers = 0;
};

TEST_F(LogUploadTest, PreviousLogIsZippedAndStoredThirtySecondsAfterTheStart) {
  ASSERT_NO_FATAL_FAILURE(prepare(UploadSwitch::kOn, 1));
  start_kernel();
  EXPECT_EQ(read_home(kPreviousLogFile), kOldLog);
  EXPECT_EQ(read_home(kLogFile).find("earlier"), std::string::npos);
  EXPECT_TRUE(home_entries("log_").empty()); // stale archives go at start

  // Before 30 s nothing leaves the device.
  advance_by(28000);
  ASSERT_NO_FATAL_FAILURE(settle_log_channel());
  EXPECT_FALSE(ftp_contacted()) << testbed().read_received("ftp");

  advance_by(3000);
  expect_uploaded();
  // The previous log stays until the next start replaces it.
  EXPECT_EQ(read_home(kPreviousLogFile), kOldLog);
}

TEST_F(LogUploadTest, MobileNetTypeZeroHoldsTheUploadBack) {
  ASSERT_NO_FATAL_FAILURE(prepare(UploadSwitch::kOn, 0));
  start_kernel();
  EXPECT_EQ(read_home(kPreviousLogFile), kOldLog);

  advance_by(31000);
  ASSERT_NO_FATAL_FAILURE(settle_log_channel());
  EXPECT_FALSE(ftp_contacted()) << testbed().read_received("ftp");
  EXPECT_TRUE(home_entries("log_").empty());
  EXPECT_EQ(read_home(kPreviousLogFile), kOldLog);

  // The upload stays pending and is checked again 30 s later.
  config_set_int(kItemMobileNetType, 1);
  advance_by(31000);
  expect_uploaded();
}

TEST_F(LogUploadTest, UploadSwitchOffKeepsNoPreviousLogAndUploadsNothing) {
  ASSERT_NO_FATAL_FAILURE(prepare(UploadSwitch::kOff, 1));
  start_kernel();
  EXPECT_FALSE(home_has(kPreviousLogFile));
  EXPECT_EQ(read_home(kLogFile).find("earlier"), std::string::npos);

  advance_by(31000);
  ASSERT_NO_FATAL_FAILURE(settle_log_channel());
  EXPECT_FALSE(ftp_contacted()) << testbed().read_received("ftp");
  EXPECT_TRUE(home_entries("log_").empty());
}

} // namespace log_upload_integration_test
} // namespace kernel_testbed
