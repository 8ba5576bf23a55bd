// vmkctl follows a task of a vmkerneld child process: `watch --count 2`
// prints two lines from the kernel's own answers and ends by itself, `play`
// prints the movie URL on the web port the kernel announced, and both fail
// with a clear message for a task the kernel does not hold or a port nobody
// listens on.

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "tests/e2e/tasks/TaskKernel.h"

namespace {

namespace fs = std::filesystem;
using vmtask_e2e::TaskKernel;

// A 3,000,000-byte film nobody serves: the task exists and stays at 0.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";
const std::string kOtherHash = "89abcdef0123456789abcdef0123456789abcdef";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls `done` on a child's progress with a generous deadline (the child is
// a real process on a shared machine); true when it came.
template <typename Done>
bool await(Done done, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A loopback port that was free a moment ago and has no listener now.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class VmkctlFollow : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(m_dir.path() / "home");
    std::ofstream(settings()) << "update_host=127.0.0.1:1\nlog_ftp_host=127.0.0.1\n";
    m_kernel = std::make_unique<TaskKernel>(m_dir.path() / "home", settings());
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
  }
  void TearDown() override {
    if (m_kernel) {
      EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    }
  }
  fs::path settings() const { return m_dir.path() / "settings.conf"; }

  // vmkctl at the kernel's UI socket (or at `port`); stdout and stderr together.
  VM::CommandResult vmkctl(const std::string& args, int port = 0) {
    return VM::run_shell(vmtask_e2e::kVmkctl + " --port " + std::to_string(port ? port : m_kernel->ui_port()) + " " +
                         args + " 2>&1");
  }
  void add_task() {
    const std::string url = "vmp://" + kHash +
                            "|auto=4|vt=0|c=|m=M42|ts=3000000|sz=3000000|td=0|crt=0|torrent=null.vmp|mn=movie";
    const VM::CommandResult r =
        vmkctl("--json add-virtual '" + url + "' " + (m_dir.path() / "media").string() + "/");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ASSERT_NE(r.out.find("\"err_code\":0"), std::string::npos) << r.out;
  }

  VM::VmTempDir m_dir{"vmkctle2e."};
  std::unique_ptr<TaskKernel> m_kernel;
};

TEST_F(VmkctlFollow, WatchPrintsTwoLinesAndPlayPrintsTheMovieUrl) {
  add_task();

  const VM::CommandResult text = vmkctl("watch " + kHash + " --count 2");
  ASSERT_EQ(text.exit_code, 0) << text.out;
  const std::vector<std::string> lines = lines_of(text.out);
  ASSERT_EQ(lines.size(), 2u) << text.out;
  // 3,000,000 bytes are 12 pieces of 256 KiB; nobody serves them.
  const std::regex line(
      "0\u2030  down [0-9.]+ [KMG]?B/s  up [0-9.]+ [KMG]?B/s  peers (-|ms 0 http [0-9]+ p2p 0) "
      "\\(linked [0-9]+, cand [0-9]+\\)  pieces 0/12");
  for (const std::string& l : lines)
    EXPECT_TRUE(std::regex_match(l, line)) << l;

  const VM::CommandResult json = vmkctl("--json watch " + kHash + " --count 1");
  ASSERT_EQ(json.exit_code, 0) << json.out;
  const auto object = Poco::JSON::Parser().parse(json.out).extract<Poco::JSON::Object::Ptr>();
  EXPECT_EQ(object->getValue<int>("progress"), 0);
  EXPECT_EQ(object->getValue<uint64_t>("file_size"), 3000000u);
  EXPECT_EQ(object->getValue<int>("pieces_total"), 12);

  const VM::CommandResult play = vmkctl("play " + kHash);
  ASSERT_EQ(play.exit_code, 0) << play.out;
  EXPECT_EQ(play.out, "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + "/movie/" + kHash +
                          ".mp4?movie_index=0&run=false\n");
}

TEST_F(VmkctlFollow, UnknownTasksAndClosedPortsFailWithAReason) {
  add_task();
  const int nobody = closed_port();
  struct Case {
    std::string args;
    int port;
    std::string message;
  } cases[] = {
      {"watch " + kOtherHash + " --count 2", 0, "the kernel has no task " + kOtherHash},
      {"play " + kOtherHash, 0, "the kernel has no task " + kOtherHash},
      {"watch " + kHash, nobody, "cannot reach the kernel"},
      {"play " + kHash, nobody, "cannot reach the kernel"},
      {"watch " + kHash + " --count 0", 0, "--count takes a positive number"},
      {"play 1234", 0, "40 hexadecimal digits"},
  };
  for (const Case& c : cases) {
    const VM::CommandResult r = vmkctl(c.args, c.port);
    EXPECT_NE(r.exit_code, 0) << c.args;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
  }
}

TEST_F(VmkctlFollow, CtrlCEndsAWatchAndAStoppingKernelEndsItWithAReason) {
  add_task();
  const std::vector<std::string> argv = {vmtask_e2e::kVmkctl, "--port", std::to_string(m_kernel->ui_port()), "watch",
                                         kHash};
  // One watch at a time: the kernel gives every answer to the UI connection
  // whose turn comes first, so a second client meanwhile would starve.
  const fs::path first_out = m_dir.path() / "watch1.out";
  const fs::path second_out = m_dir.path() / "watch2.out";
  auto has_line = [](const fs::path& out) { return [out] { return read_all(out).find('\n') != std::string::npos; }; };
  std::optional<int> status;
  {
    VM::VmChildProcess interrupted(argv, first_out.string());
    ASSERT_TRUE(await(has_line(first_out))) << read_all(first_out);
    ASSERT_EQ(::kill(interrupted.pid(), SIGINT), 0);
    ASSERT_TRUE(await([&] { return (status = interrupted.poll_exit()).has_value(); })) << read_all(first_out);
    EXPECT_EQ(*status, 0) << read_all(first_out);
  }

  VM::VmChildProcess orphaned(argv, second_out.string());
  ASSERT_TRUE(await(has_line(second_out))) << read_all(second_out);
  EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
  status.reset();
  ASSERT_TRUE(await([&] { return (status = orphaned.poll_exit()).has_value(); })) << read_all(second_out);
  EXPECT_EQ(*status, 1) << read_all(second_out);
  const std::string said = read_all(second_out);
  // Which one a stopping kernel shows depends on how far its stop got: tasks
  // unloaded, answers no longer sent, or the socket closed.
  EXPECT_TRUE(said.find("the connection to the kernel was lost") != std::string::npos ||
              said.find("the kernel gave no task information") != std::string::npos ||
              said.find("the kernel has no task " + kHash) != std::string::npos)
      << said;
}

} // namespace
