// The statistics sink (UDP and HTTP), the log-upload FTP stand-in, the kernel
// settings file vmtestbed writes, and the child process's life.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/VmSettings.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "testbed/support/tests/TestTools.h"

namespace {

using VM::test::curl;

TEST(VmTestbedStats, UdpDatagramsAreLoggedOneLineEach) {
  VM::VmTestbed tb;
  const int from = VM::test::send_udp(tb.stats_udp_port(), "dt=init&ver=1.0&pvs=3");
  VM::test::send_udp(tb.stats_udp_port(), std::string("dt=odd\nsecond\tline\\\xff\x01", 22));
  const auto lines = tb.wait_received("stats", "\tudp\t", 2);
  ASSERT_EQ(lines.size(), 2u) << tb.read_received("stats");
  const std::string source = "\t127.0.0.1:" + std::to_string(from) + "\tudp\t";
  EXPECT_NE(lines[0].find(source + "dt=init&ver=1.0&pvs=3"), std::string::npos) << lines[0];
  // Line breaks, tabs, backslashes and non-UTF-8 bytes are escaped: one item, one line.
  EXPECT_NE(lines[1].find("\tudp\tdt=odd\\nsecond\\tline\\\\\\xff\\x01"), std::string::npos)
      << lines[1];
  // The file holds the same lines, each flushed.
  EXPECT_EQ(tb.read_received("stats"), lines[0] + "\n" + lines[1] + "\n");
  // A wait for what never came times out empty.
  EXPECT_TRUE(tb.wait_received("stats", "dt=never", 1, std::chrono::milliseconds(50)).empty());
}

TEST(VmTestbedStats, HttpRequestsAreLoggedWithQueryAndBody) {
  VM::VmTestbed tb;
  VM::VmTempDir scratch("vmtestbed-stats.");
  auto r = curl(scratch.path(), {tb.url("/PC/play?fudid=abc&t=1", "stats_http")});
  EXPECT_EQ(r.http_code, 200);
  r = curl(scratch.path(), {"--data-binary", "a=1\nb=2", tb.url("/PC/post", "stats_http")});
  EXPECT_EQ(r.http_code, 200);
  // The sink logs a request before answering it, so the lines are there now.
  const std::string log = tb.read_received("stats");
  EXPECT_NE(log.find("\thttp\tGET /PC/play?fudid=abc&t=1\t\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\thttp\tPOST /PC/post\ta=1\\nb=2\n"), std::string::npos) << log;

  tb.set_fault({"/PC/", VM::FaultKind::kStatus, 503, "stats_http"});
  EXPECT_EQ(curl(scratch.path(), {tb.url("/PC/x", "stats_http")}).http_code, 503);
}

TEST(VmTestbedFtp, UploadIntoClogIosLandsTheFile) {
  VM::VmTestbed tb;
  VM::VmTempDir scratch("vmtestbed-ftp.");
  const std::string content = "zipped log bytes\n" + std::string(70000, 'x');
  VM::test::write_bytes(scratch.path() / "log_dev_1.zip", content);
  const std::string base = "ftp://127.0.0.1:" + std::to_string(tb.ftp_port()) + "/clog_ios/";

  const auto run =
      VM::run_command({"curl", "-sS", "-m", "5", "-T", (scratch.path() / "log_dev_1.zip").string(),
                       "ftp://velmorin_ios:QorTuLenWipD@" + base.substr(6)});
  EXPECT_EQ(run.exit_code, 0);
  const auto lines = tb.wait_received("ftp", "\tstored\tclog_ios/log_dev_1.zip\t70017");
  ASSERT_EQ(lines.size(), 1u) << tb.read_received("ftp");
  EXPECT_TRUE(VM::test::slurp(tb.ftp_root() / "clog_ios" / "log_dev_1.zip") == content);
  EXPECT_NE(tb.read_received("ftp").find("\tftp\tlogin\tvelmorin_ios\n"), std::string::npos);

  // Another account is refused (curl 67: login denied).
  const auto denied =
      VM::run_command({"curl", "-sS", "-m", "5", "-T", (scratch.path() / "log_dev_1.zip").string(),
                       "ftp://someone:pw@" + base.substr(6)});
  EXPECT_EQ(denied.exit_code, 67);
  EXPECT_EQ(tb.wait_received("ftp", "\tlogin-failed\tsomeone").size(), 1u);
}

TEST(VmTestbedFtp, ConfiguredAccountChecksItsPassword) {
  VM::VmTestbedOptions options;
  options.config_json = R"({"ftp": {"user": "uploader", "password": "right"}})";
  VM::VmTestbed tb(options);
  VM::VmTempDir scratch("vmtestbed-ftp.");
  VM::test::write_bytes(scratch.path() / "f.txt", "abc");
  const auto url = [&](const char* credentials) {
    return std::string("ftp://") + credentials + "@127.0.0.1:" + std::to_string(tb.ftp_port()) +
           "/clog_ios/";
  };
  const auto file = (scratch.path() / "f.txt").string();
  EXPECT_EQ(
      VM::run_command({"curl", "-sS", "-m", "5", "-T", file, url("uploader:wrong")}).exit_code, 67);
  EXPECT_EQ(
      VM::run_command({"curl", "-sS", "-m", "5", "-T", file, url("uploader:right")}).exit_code, 0);
  EXPECT_EQ(tb.wait_received("ftp", "\tstored\tclog_ios/f.txt\t3").size(), 1u);
}

TEST(VmTestbedSettings, SettingsFilePointsTheKernelAtTheStandIns) {
  VM::VmTestbed tb;
  const std::string out = VM::test::slurp(tb.state_dir() / "vmtestbed.out");
  EXPECT_NE(out.find("vmtestbed ready ports=" + (tb.state_dir() / "ports.json").string()),
            std::string::npos)
      << out;

  VM::settings_reset();
  ASSERT_TRUE(VM::settings_load_file(tb.settings_path().string()));
  EXPECT_EQ(VM::setting_string("update_host"), "127.0.0.1:" + std::to_string(tb.http_port()));
  EXPECT_EQ(VM::setting_string("log_ftp_host"), "127.0.0.1");
  EXPECT_EQ(VM::setting_int("log_ftp_port"), tb.ftp_port());
  EXPECT_EQ(VM::setting_string("log_ftp_user"), "velmorin_ios");
  EXPECT_EQ(VM::setting_string("resolver_preset_hosts"), "localhost,localhost,localhost,localhost");
  EXPECT_EQ(VM::setting_string("stat_bootstrap_host"), "127.0.0.1");
  EXPECT_EQ(VM::setting_int("stat_bootstrap_port"), tb.port("stats_bootstrap"));
  EXPECT_EQ(VM::setting_int("tracker_default_port_1"), tb.port("tracker"));
  EXPECT_EQ(VM::setting_int("tracker_default_port_2"), tb.port("tracker2"));
  EXPECT_EQ(VM::setting_int("tracker_locator_port_1"), tb.port("tracker_locator"));
  EXPECT_EQ(VM::setting_string("stat_http_host"),
            "127.0.0.1:" + std::to_string(tb.stats_http_port()));
  VM::settings_reset();
}

// Stand-ins for the testbed, each a shell script, against VmTestbed's start:
// ready is its word on the lifeline, said after its ports and its ready line
// were written; an end before it is reported at once, whatever the bound; a
// stand-in alive and silent is reported at the bound, with its output.
TEST(VmTestbedSettings, ReadyIsTheTestbedsWordOnItsLifeline) {
  VM::VmTempDir scratch("vmtestbed-standin.");
  const auto standin = [&](const std::string& name, const std::string& body) {
    const auto binary = scratch.path() / name;
    std::ofstream(binary) << "#!/bin/sh\n"
                             "while [ \"$1\" != --state-dir ]; do shift; done\n"
                             "trap 'exit 0' TERM\n"
                          << body;
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
    VM::VmTestbedOptions options;
    options.binary = binary.string();
    return options;
  };
  {
    // Its ports and ready line are there before it is ready (here it writes
    // the ports again): what counts is the word, and the ports as they stand
    // then.
    VM::VmTestbed tb(standin("ready.sh", "echo '{\"http\": 2}' > \"$2/ports.json\"\n"
                                         "echo \"vmtestbed ready ports=$2/ports.json\"\n"
                                         "echo '{\"http\": 1}' > \"$2/ports.json\"\n"
                                         "echo ready >&3\n"
                                         "while :; do sleep 0.1; done\n"));
    EXPECT_NE(VM::test::slurp(tb.state_dir() / "vmtestbed.out").find("vmtestbed ready ports="),
              std::string::npos);
    EXPECT_EQ(tb.port("http"), 1);
  }
  // Ended before it was ready: at once, though the bound is an hour.
  auto ended = standin("ended.sh", "echo 'cannot bind'\nexit 1\n");
  ended.ready_timeout = std::chrono::hours(1);
  const auto began = std::chrono::steady_clock::now();
  try {
    VM::VmTestbed tb(ended);
    ADD_FAILURE() << "a testbed that ended was taken as ready";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("exited with status 1"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("cannot bind"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::minutes(1));
  // Alive, its ports written, and silent on the lifeline: reported at the bound.
  auto silent = standin("silent.sh", "echo '{\"http\": 1}' > \"$2/ports.json\"\n"
                                     "echo 'starting'\nwhile :; do sleep 0.1; done\n");
  silent.ready_timeout = std::chrono::milliseconds(300);
  try {
    VM::VmTestbed tb(silent);
    ADD_FAILURE() << "a silent testbed was taken as ready";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("still running"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("starting"), std::string::npos) << e.what();
  }
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(VmTestbedProcess, DestructorStopsTheChildAndRemovesItsFolder) {
  pid_t pid = 0;
  std::filesystem::path dir;
  {
    VM::VmTestbed tb;
    pid = tb.pid();
    dir = tb.state_dir();
    ASSERT_FALSE(process_gone(pid));
  }
  EXPECT_TRUE(process_gone(pid)); // reaped by the destructor, not left as a zombie
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(VmTestbedProcess, ChildStopsWhenItsTestProcessDies) {
  // Orphans are re-parented to this process, so the testbed can be reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t test_process = ::fork();
  ASSERT_GE(test_process, 0);
  if (test_process == 0) {
    // A test process that dies without running any destructor.
    ::close(report[0]);
    try {
      auto* tb = new VM::VmTestbed();
      const pid_t testbed = tb->pid();
      const std::string dir = tb->state_dir().string();
      if (::write(report[1], &testbed, sizeof testbed) != sizeof testbed ||
          ::write(report[1], dir.data(), dir.size()) != static_cast<ssize_t>(dir.size()))
        ::_exit(2);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t testbed = 0;
  const bool got = ::read(report[0], &testbed, sizeof testbed) == sizeof testbed;
  char dir[4096];
  const ssize_t dir_size = ::read(report[0], dir, sizeof dir);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(test_process, &status, 0), test_process);
  ASSERT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Bounded wait for another process to end (real time by necessity).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t reaped = 0;
  while (reaped == 0 && std::chrono::steady_clock::now() < deadline) {
    reaped = ::waitpid(testbed, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (reaped != testbed) ::kill(testbed, SIGKILL);
  // The dead test process could not remove the state folder; this one does.
  if (dir_size > 0) std::filesystem::remove_all(std::string(dir, static_cast<size_t>(dir_size)));
  ASSERT_EQ(reaped, testbed) << "vmtestbed outlived the process that started it";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not a clean stop";
}

} // namespace
