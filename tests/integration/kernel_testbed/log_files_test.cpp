// The kernel's two diagnostic files after a real start: the log channel's
// "VelmorinService.log" with the start report, and the condition dump's
// "VelmorinService.diagnose" with the start-up lines of category 14. Both
// are switched by profile items the previous run left.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/VmKernelFlags.h"
#include "tests/integration/kernel_testbed/KernelTestbedFixture.h"

namespace kernel_testbed {
namespace log_files_integration_test {

constexpr const char* kLogFile = "VelmorinService.log";
constexpr const char* kDumpFile = "VelmorinService.diagnose";
constexpr int64_t kWallStartSeconds = 1700000000; // the manual clock's wall time at 0

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> fields;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(sep, begin);
    fields.push_back(
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return fields;
    begin = end + 1;
  }
}

// First line of `text` starting with `prefix`, or empty.
std::string line_starting(const std::string& text, const std::string& prefix) {
  for (const std::string& line : lines_of(text))
    if (line.rfind(prefix, 0) == 0) return line;
  return std::string();
}

using LogFilesTest = KernelTestbedTest;

TEST_F(LogFilesTest, SwitchedOnStartWritesTheStartReportAndTheDumpLines) {
  ASSERT_NO_FATAL_FAILURE(start_testbed());
  // upload_dump (239) opens the log; enable_time_dump (220) is dump category 14.
  write_home("velmorin.ini", "[participation]\nupload_dump=1\nenable_time_dump=1\n");
  const std::string out = start_kernel();
  EXPECT_TRUE(std::regex_search(
      out, std::regex("\\[time componet\\]:init_zoded Ready\\|time=-?[0-9]+\\|\n")))
      << out;

  std::string log;
  std::string dump;
  ASSERT_TRUE(advance_until([&] {
    log = read_home(kLogFile);
    dump = read_home(kDumpFile);
    return !line_starting(log, "0|").empty() && !line_starting(log, "901|").empty() &&
           dump.find("init_http Ready|") != std::string::npos;
  })) << log
      << "\n--\n"
      << dump;

  // Message 0: nine fields, then the write time.
  const std::vector<std::string> report = split(line_starting(log, "0|"), '|');
  ASSERT_EQ(report.size(), 11u) << line_starting(log, "0|");
  const int64_t wall = std::stoll(report[1]);
  EXPECT_GE(wall, kWallStartSeconds);
  EXPECT_LE(wall, kWallStartSeconds + 60);
  EXPECT_EQ(report[2], "2.8.8.124");
  EXPECT_TRUE(std::regex_match(report[3],
                               std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << report[3];
  EXPECT_EQ(report[4], global_info().local_peer_id().to_hex());
  EXPECT_TRUE(std::regex_match(report[4], std::regex("[0-9A-F]{40}"))) << report[4];
  EXPECT_EQ(report[5], kMacHex);
  EXPECT_EQ(report[6], is_active_mode() ? "1" : "0");
  EXPECT_EQ(report[7], "0");
  EXPECT_TRUE(std::regex_match(report[8], std::regex("[0-9]+"))) << report[8];
  EXPECT_EQ(report[9], kUiVersion);
  EXPECT_TRUE(std::regex_match(report[10], std::regex("-?[0-9]+"))) << report[10];

  // Message 901: the listening port and UI global parameter 2.
  const std::vector<std::string> ports = split(line_starting(log, "901|"), '|');
  ASSERT_EQ(ports.size(), 4u) << line_starting(log, "901|");
  EXPECT_EQ(ports[1], std::to_string(global_info().listen_port()));
  EXPECT_EQ(ports[2], std::to_string(global_info().globe_param_2()));

  // The dump's start-up lines, in the start's order.
  const std::regex zoded("\\[time componet\\]:init_zoded Ready\\|time=-?[0-9]+\\|");
  const std::regex http("\\[time componet\\]:init_http Ready\\|time=-?[0-9]+\\|");
  const std::vector<std::string> lines = lines_of(dump);
  size_t zoded_at = lines.size();
  size_t http_at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::regex_match(lines[i], zoded) && zoded_at == lines.size()) zoded_at = i;
    if (std::regex_match(lines[i], http) && http_at == lines.size()) http_at = i;
  }
  ASSERT_LT(zoded_at, lines.size()) << dump;
  ASSERT_LT(http_at, lines.size()) << dump;
  EXPECT_LT(zoded_at, http_at) << dump;
}

TEST_F(LogFilesTest, SwitchedOffStartWritesNeitherFile) {
  ASSERT_NO_FATAL_FAILURE(start_testbed());
  // A log of an earlier run stays as it was: the channel never opens.
  write_home(kLogFile, "earlier run\n");
  write_home("velmorin.ini", "[participation]\nupload_dump=0\nenable_time_dump=0\n");
  const std::string out = start_kernel();
  EXPECT_EQ(out.find("[time componet]"), std::string::npos) << out;

  // Both channels open (or not) inside kernel_start; a few passes later
  // nothing has appeared either.
  advance_by(2000);
  EXPECT_EQ(read_home(kLogFile), "earlier run\n");
  EXPECT_FALSE(home_has(kDumpFile));
  EXPECT_FALSE(home_has("PreviousVelmorinService.log"));
}

} // namespace log_files_integration_test
} // namespace kernel_testbed
