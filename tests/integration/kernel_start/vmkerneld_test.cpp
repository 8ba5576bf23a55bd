// vmkerneld as a child process: its output, its home directory, its exit on
// SIGINT and SIGTERM, and its refusal of bad arguments.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>
#include "vm_test_dirs.h"

namespace {

// Runs the vmkerneld binary as a child process and judges it from outside, by its standard output,
// its exit status and the directories it leaves. Child owns the process and the read end of the
// pipe; a test checks started(), may wait with read_until(), then calls finish() once before it
// judges the status and the whole output. The home directory is declared before the Child, so the
// process is gone before its files are deleted. The signal test waits for the port line before it
// signals; the refusal tests send nothing and expect the program to end by itself.
const std::string kVmkerneld = std::string(VM_BINARY_DIR) + "/bin/vmkerneld";

// A child with its standard output on a pipe; killed if a test leaves early.
class Child {
public:
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    // Neither pipe end survives the exec; only the dup2 copy on standard output does, as dup2
    // clears the close-on-exec flag. On failure both members stay -1 and started() is false.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      std::vector<char*> argv{const_cast<char*>(kVmkerneld.c_str())};
      for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      // execv needs the null terminator. If it fails, _exit ends the copy without flushing gtest's
      // inherited buffers, and 127 differs from the codes the tests expect.
      argv.push_back(nullptr);
      ::execv(kVmkerneld.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now; left open, it would keep read() from ever reporting
    // end of output.
    m_out = fds[0];
  }
  ~Child() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return m_pid > 0 && m_out >= 0; }

  // Reads until the output contains `marker` or ends; false on a time-out.
  bool read_until(const std::string& marker) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Searches everything read so far, so a marker split over two reads is still found.
    while (m_output.find(marker) == std::string::npos) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(m_out, buf, sizeof(buf));
      // End of output or a read error gives false at once, without waiting out the 30 s.
      if (n <= 0) return false;
      m_output.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Sends `sig` (unless 0), reads the rest of the output, returns the exit
  // status as waitpid reports it.
  int finish(int sig) {
    if (sig != 0) ::kill(m_pid, sig);
    // Draining before waitpid matters: a child blocked on a full pipe could not exit.
    read_until("\x01never"); // to end of output
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    return status;
  }

  const std::string& output() const { return m_output; }

private:
  pid_t m_pid = -1;
  int m_out = -1;
  bool m_reaped = false;
  std::string m_output;
};

class TempDir {
public:
  TempDir() {
    // mkdtemp replaces the X's in place, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vmkd.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// Points every endpoint the kernel may contact at a closed local port.
std::string write_settings(const TempDir& dir) {
  const auto path = dir.path() / "settings.txt";
  std::ofstream(path) << "# local only\nupdate_host=127.0.0.1:1\nlog_ftp_host=127.0.0.1\n";
  return path.string();
}

class VmkerneldSignalTest : public testing::TestWithParam<int> {};

TEST_P(VmkerneldSignalTest, StartsOncePrintsPortsAndExitsOnSignal) {
  TempDir home;
  Child child({"--home", home.path().string(), "--settings", write_settings(home)});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("web_port=")) << child.output();
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Documents"));

  const int status = child.finish(GetParam());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Taken after finish(), since read_until may have stopped in the middle of the port line.
  const std::string& out = child.output();
  const std::regex start_line("VelmorinService Start time_used = [0-9]+\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), start_line),
                          std::sregex_iterator()),
            1)
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\nui_socket_port=[0-9]+ web_port=[0-9]+\n")))
      << out;
}

INSTANTIATE_TEST_SUITE_P(StopSignals, VmkerneldSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

struct BadArgs {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
};

void PrintTo(const BadArgs& args, std::ostream* os) { *os << args.name; }

class VmkerneldArgsTest : public testing::TestWithParam<BadArgs> {};

TEST_P(VmkerneldArgsTest, RefusesWithoutStartingTheKernel) {
  TempDir home;
  std::vector<std::string> args = {"--home", home.path().string()};
  // The case's arguments come last, so a lone "--settings" really has no value after it.
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  Child child(args);
  ASSERT_TRUE(child.started());
  const int status = child.finish(0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), GetParam().exit_code);
  EXPECT_EQ(child.output(), "");
  // A started kernel creates Documents, as the signal test checks, so its absence shows the
  // refusal came first.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Documents"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VmkerneldArgsTest,
    testing::Values(BadArgs{"UnknownOption", {"--bogus"}, 2},
                    BadArgs{"SettingsWithoutValue", {"--settings"}, 2},
                    BadArgs{"UnreadableSettings", {"--settings", "/nonexistent/settings.txt"}, 1}),
    [](const testing::TestParamInfo<BadArgs>& info) { return std::string(info.param.name); });

// The device's MAC is empty, "home" or 12 hex digits; anything else is
// refused before the kernel starts.
TEST(VmkerneldDeviceMac, AMalformedMacIsRefusedBeforeTheKernelStarts) {
  // Ten digits, twelve characters with a non-hex G, and a word that is not "home".
  for (const char* value : {"0011223344", "00112233445G", "house"}) {
    SCOPED_TRACE(value);
    TempDir home;
    const auto settings = home.path() / "settings.txt";
    std::ofstream(settings) << "device_mac=" << value << "\n";
    Child child({"--home", home.path().string(), "--settings", settings.string()});
    ASSERT_TRUE(child.started());
    const int status = child.finish(0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(child.output(), "");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Documents"));
  }
}

} // namespace
