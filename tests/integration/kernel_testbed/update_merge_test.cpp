// The configuration update end to end: the kernel's update getter downloads
// the update file from the testbed's HTTP stand-in into "temp_config.ini", and
// the configuration store merges it into the profile at its 15-second pass,
// which the test reaches on the manual clock.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kernel/source/CVmGetHttpFile.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/VmConfig.h"
#include "tests/integration/kernel_testbed/KernelTestbedFixture.h"

namespace kernel_testbed {
namespace {

constexpr const char* kUpdatePath = "/vpupdate/INI/config_update_velplayer.txt";
constexpr int kItemMaxTasks = 5;
constexpr int kItemMaxDownloadPeers = 7;
constexpr int kItemLogLevel = 240;
constexpr int64_t kMergePeriodMs = 15000;
constexpr int64_t kStorePassMs = 500;

// The profile a previous run left: revision 5, log level 3.
constexpr const char* kProfile = "[participation]\n"
                                 "max_tasks=4\n"
                                 "revision=5\n"
                                 "upload_log_priority=3\n";

// An update file with the given revision. The section named after this
// device's platform and UI version is merged too; another platform's is not.
std::string update_file(int revision) {
  return "[common]\n"
         "revision=" +
         std::to_string(revision) +
         "\n"
         "upload_log_priority=6\n"
         "max_tasks=22\n"
         "[ipad_5.2.0]\n"
         "max_download_peer_count=33\n"
         "[android_5.2.0]\n"
         "lowest_download_peer_count=44\n"
         "; padding, so that a connection dropped mid-body leaves a readable head\n"
         "; ......................................................................\n";
}

class UpdateMergeTest : public KernelTestbedTest {
protected:
  // Serves `served` as the update file and starts the kernel on kProfile.
  void start_with_update(const std::string& served) {
    m_fixtures = std::make_unique<VM::VmTempDir>("vmktb-fix.");
    write_file(m_fixtures->path() / std::string(kUpdatePath).substr(1), served);
    VM::VmTestbedOptions options;
    options.fixtures_dir = m_fixtures->path().string();
    ASSERT_NO_FATAL_FAILURE(start_testbed(options));
    write_home("velmorin.ini", kProfile);
  }

  // Runs the store's passes until the profile on disk is saved: the save
  // follows the merge in the same pass. Returns the saved text and checks that
  // one merge period sufficed.
  std::string run_until_saved() {
    const int64_t before = m_clock->monotonic_ms();
    std::string profile;
    EXPECT_TRUE(advance_until([&] {
      profile = read_home("velmorin.ini");
      return has_line(profile, "velmorin_running_count=1");
    })) << profile;
    EXPECT_LE(m_clock->monotonic_ms() - before, kMergePeriodMs + 2 * kStorePassMs);
    return profile;
  }

  std::unique_ptr<VM::VmTempDir> m_fixtures;
};

struct RevisionCase {
  const char* name;
  int revision;
  bool merged;
};

void PrintTo(const RevisionCase& c, std::ostream* os) { *os << c.name; }

class UpdateRevisionTest : public UpdateMergeTest,
                           public testing::WithParamInterface<RevisionCase> {};

TEST_P(UpdateRevisionTest, MergesOnlyANewerRevisionWithinOnePeriod) {
  const RevisionCase& c = GetParam();
  const std::string served = update_file(c.revision);
  ASSERT_NO_FATAL_FAILURE(start_with_update(served));
  start_kernel();

  // The getter's one download, in real time.
  ASSERT_FALSE(
      testbed()
          .wait_received("http", std::string("GET ") + kUpdatePath, 1, std::chrono::seconds(60))
          .empty());
  VM::CVmGetHttpFile::instance().wait();
  EXPECT_EQ(read_home("temp_config.ini"), served);
  EXPECT_EQ(home_entries("temp_config.ini"), std::vector<std::string>{"temp_config.ini"});

  // Binds the level before the merge, as the log channel does at start.
  CVmLogManager& log = CVmLogManager::instance();
  ASSERT_EQ(log.level(), 3);

  const std::string profile = run_until_saved();
  if (c.merged) {
    EXPECT_TRUE(has_line(profile, "revision=6")) << profile;
    EXPECT_TRUE(has_line(profile, "upload_log_priority=6")) << profile;
    EXPECT_TRUE(has_line(profile, "max_tasks=22")) << profile;
    EXPECT_TRUE(has_line(profile, "max_download_peer_count=33")) << profile;
    EXPECT_EQ(config_get_int(kItemLogLevel, 0), 6);
    EXPECT_EQ(config_get_int(kItemMaxTasks, 0), 22);
    EXPECT_EQ(config_get_int(kItemMaxDownloadPeers, 0), 33);
    EXPECT_EQ(log.level(), 6);
  } else {
    EXPECT_TRUE(has_line(profile, "revision=5")) << profile;
    EXPECT_TRUE(has_line(profile, "upload_log_priority=3")) << profile;
    EXPECT_TRUE(has_line(profile, "max_tasks=4")) << profile;
    EXPECT_EQ(profile.find("max_download_peer_count"), std::string::npos) << profile;
    EXPECT_EQ(config_get_int(kItemLogLevel, 0), 3);
    EXPECT_EQ(log.level(), 3);
  }
  EXPECT_EQ(profile.find("lowest_download_peer_count"), std::string::npos) << profile;
}

INSTANTIATE_TEST_SUITE_P(Revisions, UpdateRevisionTest,
                         testing::Values(RevisionCase{"Newer", 6, true},
                                         RevisionCase{"Equal", 5, false},
                                         RevisionCase{"Older", 4, false}),
                         [](const testing::TestParamInfo<RevisionCase>& info) {
                           return std::string(info.param.name);
                         });

struct FailedDownloadCase {
  const char* name;
  VM::FaultKind kind;
  long long arg;
};

void PrintTo(const FailedDownloadCase& c, std::ostream* os) { *os << c.name; }

class UpdateFailedDownloadTest : public UpdateMergeTest,
                                 public testing::WithParamInterface<FailedDownloadCase> {};

TEST_P(UpdateFailedDownloadTest, LeavesTheEarlierFileUntouched) {
  const FailedDownloadCase& c = GetParam();
  const std::string served = update_file(9);
  // What an earlier run downloaded and has not merged yet.
  const std::string earlier = "[common]\nrevision=7\nmax_tasks=11\n";
  ASSERT_NO_FATAL_FAILURE(start_with_update(served));
  write_home("temp_config.ini", earlier);
  const long long arg =
      c.kind == VM::FaultKind::kDrop ? static_cast<long long>(served.size() / 2) : c.arg;
  testbed().set_fault({kUpdatePath, c.kind, arg, "http", 1});
  start_kernel();

  // The rule vanishes once it has hit the getter's request.
  ASSERT_TRUE(poll_until([&] {
    return testbed().control("GET", "/faults").body.find(kUpdatePath) == std::string::npos;
  }));
  VM::CVmGetHttpFile::instance().wait();
  EXPECT_EQ(read_home("temp_config.ini"), earlier);
  // No partial download is left beside it.
  EXPECT_EQ(home_entries("temp_config.ini"), std::vector<std::string>{"temp_config.ini"});

  // The merge reads the earlier file, never a cut one.
  const std::string profile = run_until_saved();
  EXPECT_TRUE(has_line(profile, "revision=7")) << profile;
  EXPECT_TRUE(has_line(profile, "max_tasks=11")) << profile;
  EXPECT_TRUE(has_line(profile, "upload_log_priority=3")) << profile;
  EXPECT_EQ(read_home("temp_config.ini"), earlier);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateFailedDownloadTest,
    testing::Values(FailedDownloadCase{"NotFound", VM::FaultKind::kNotFound, 0},
                    FailedDownloadCase{"DroppedMidBody", VM::FaultKind::kDrop, 0},
                    FailedDownloadCase{"ServerError", VM::FaultKind::kStatus, 503},
                    FailedDownloadCase{"Malformed", VM::FaultKind::kMalformed, 0}),
    [](const testing::TestParamInfo<FailedDownloadCase>& info) {
      return std::string(info.param.name);
    });

} // namespace
} // namespace kernel_testbed
