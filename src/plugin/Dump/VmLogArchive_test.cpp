/*
 * Exercises archive naming, cleanup, the upload conditions and the FTP transfer against real files
 * and a real local server. The LogArchive fixture adds a server folder, the FTP settings and a
 * manual clock to the temporary home directory, which makes archive names predictable. Tests that
 * need a server start an FtpServer, wait for it to report its port and pass that to point_at; the
 * failure tests use a port without a listener instead. Results are checked by unpacking the
 * archives with the unzip tool and comparing the contents.
 */
#include "plugin/Dump/VmLogArchive.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmDumpTestSupport.h"
#include "plugin/Dump/VmLog.h"

namespace {

namespace fs = std::filesystem;
using vmtest::read_file;
using vmtest::write_file;

// Month, day, hour, minute and second are all single digits and the milliseconds start with a
// zero, so a padded field would change the expected name.
constexpr int64_t kWall = 1772701447089LL; // 2026-03-05 09:04:07.089 UTC
constexpr const char* kUser = "velmorin_ios";
// Has to equal the password constant in VmLogArchive.cpp that log_upload logs in with; otherwise
// the server refuses the login and the upload tests fail.
constexpr const char* kPassword = "QorTuLenWipD";

// A port on 127.0.0.1 that nothing listens on right now.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The port was left 0 for bind, so the system chose a free one, and getsockname reads it back.
  // The socket is closed before returning, which is why a connection to that port is refused;
  // nothing reserves the number afterwards.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A real FTP server (pyftpdlib) on 127.0.0.1 serving `root` to one account.
// Failed logins are answered at once (the library's default waits 3 s). The
// server takes a port of the system's choosing and writes it to a pipe once it
// listens: a port picked here beforehand could be taken by another process
// (a busy machine runs many tests at once) before the server bound it.
class FtpServer {
public:
  explicit FtpServer(const std::string& root) {
    // With "-c" as argv[0], the account, password and root folder arrive as argv[1] to argv[3].
    // The None entry in sys.modules makes an import of OpenSSL fail as if it were not installed.
    // The flush is needed because Python buffers output to a pipe, and serve_forever would
    // otherwise hold the port number back.
    const std::string script =
        "import sys\n"
        "sys.modules['OpenSSL'] = None\n" // plain FTP: the TLS handler's imports are not needed
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "a = DummyAuthorizer()\n"
        "a.add_user(sys.argv[1], sys.argv[2], sys.argv[3], perm='elradfmwMT')\n"
        "FTPHandler.authorizer = a\n"
        "FTPHandler.auth_failed_timeout = 0\n"
        "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
        "print(s.address[1], flush=True)\n"
        "s.serve_forever()\n";
    int fds[2];
    // On failure both members stay -1, so wait_ready answers false and the destructor has nothing
    // to close or stop.
    if (::pipe(fds) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(fds[0]);
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[1]);
      std::freopen("/dev/null", "w", stderr);
      ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), kUser, kPassword, root.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so a child that exits early shows up in wait_ready as
    // end of file instead of a full timeout.
    m_ready_fd = fds[0];
  }
  // Waiting after the signal reaps the child, so no zombie remains and the server is gone before
  // the fixture deletes its folder.
  ~FtpServer() {
    if (m_ready_fd >= 0) ::close(m_ready_fd);
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  // Reads the port the server listens on: true once it listens, false when it
  // exited first (pyftpdlib missing, say) or gave no port within a generous
  // real-time bound.
  bool wait_ready() {
    std::string line;
    // A read may deliver only part of the line, so pieces are joined until the newline: "49"
    // followed by "152\n" must become 49152 before atoi sees it. The 60000 ms limit applies to
    // each wait for data.
    while (m_ready_fd >= 0 && line.find('\n') == std::string::npos) {
      pollfd p{m_ready_fd, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) break;
      char buf[32];
      const ssize_t n = ::read(m_ready_fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    if (line.find('\n') == std::string::npos) return false;
    m_port = std::atoi(line.c_str());
    return m_port > 0 && accepts(m_port);
  }
  int port() const { return m_port; }

private:
  int m_port = 0;
  int m_ready_fd = -1;
  pid_t m_pid = -1;
};

// std::system returns the shell's wait status, which is 0 only when the command ran and exited
// with 0, so a missing unzip also fails the expectation.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::vector<std::string> archives_in(const std::string& dir) {
  std::vector<std::string> names;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().filename().string().rfind("log_", 0) == 0)
      names.push_back(entry.path().filename());
  return names;
}

class LogArchive : public vmtest::DumpFixture {
protected:
  void SetUp() override {
    vmtest::DumpFixture::SetUp();
    // The server folder lies under m_root, so the base TearDown removes it too. "clog_ios" is
    // created here because log_upload only changes into it and never makes it.
    m_ftp_root = m_root + "/ftp";
    fs::create_directories(m_ftp_root + "/clog_ios");
    VM::settings_set("log_ftp_host", "127.0.0.1");
    VM::settings_set("log_ftp_user", kUser);
    config_set_int(238, 1);
  }

  void point_at(int port) { VM::settings_set("log_ftp_port", std::to_string(port)); }

  std::string m_ftp_root;
  // Declared before m_scoped, which is built from it: members are destroyed in reverse order, so
  // the clock is still there when the scope ends.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 1000, kWall};
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(LogArchive, NameCarriesTimeMacUiAndPlatform) {
  struct Case {
    const wchar_t* mac; // nullptr: the default
    const wchar_t* ui;
    const wchar_t* platform;
    std::string name;
  };
  // 2026-03-05 gives "202635" and 09:04:07.089 gives "94789". Empty UI and platform texts still
  // add their "_", hence "__.zip"; the 18-character MAC is cut to 12; and "../../up" becomes
  // ".._.._up".
  const std::vector<Case> cases = {
      {nullptr, L"", L"", "log_2.8.8.124_202635_94789_F0E1D2C3B4A5__.zip"},
      {L"001122334455667788", L"3.1.0", L"ipad",
       "log_2.8.8.124_202635_94789_001122334455_3.1.0_ipad.zip"},
      {L"A1B2", L"../../up", L"ios\\x", "log_2.8.8.124_202635_94789_A1B2_.._.._up_ios_x.zip"},
  };
  for (const auto& c : cases) {
    config_set_string(249, c.mac != nullptr ? c.mac : L"F0E1D2C3B4A5");
    config_set_string(253, c.ui);
    config_set_string(252, c.platform);
    EXPECT_EQ(log_archive_name("log"), m_home + "/" + c.name);
  }
  // Leading zeros are never written: 2026-11-25 23:59:59.999 is all two-digit.
  VM::ManualClock late(VM::ManualClock::Mode::kAutoAdvance, 0, 1795651199999LL);
  VM::ScopedClock scoped(late);
  config_set_string(249, L"F0E1D2C3B4A5");
  config_set_string(252, L"");
  config_set_string(253, L"");
  EXPECT_EQ(log_archive_name("log"),
            m_home + "/log_2.8.8.124_20261125_235959999_F0E1D2C3B4A5__.zip");
}

TEST_F(LogArchive, DeleteRemovesOnlyLogUnderscoreEntries) {
  // Only the first two begin with exactly "log_": the others have a dot in place of the
  // underscore, the prefix further in, or capitals.
  for (const char* name : {"log_a.zip", "log_", "log.txt", "mylog_x", "LOG_upper"})
    write_file(path(name), "x");
  EXPECT_EQ(log_delete_archives(), 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_home))
    left.push_back(entry.path().filename());
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"LOG_upper", "log.txt", "mylog_x"}));
  fs::remove_all(m_home);
  EXPECT_EQ(log_delete_archives(), 0); // no home directory: nothing to do
}

TEST_F(LogArchive, NothingIsArchivedOutsideItsConditions) {
  write_file(path("PreviousVelmorinService.log"), "1|a|1\n");
  point_at(free_port());
  // Counts 2 and 1500001 lie just outside the accepted range while the switch is on; the later
  // call with 3 is refused by the switch alone.
  EXPECT_EQ(log_archive_and_upload("PreviousVelmorinService.log", 2), -1);
  EXPECT_EQ(log_archive_and_upload("PreviousVelmorinService.log", 1500001), -1);
  config_set_int(238, 0);
  EXPECT_EQ(log_archive_and_upload("PreviousVelmorinService.log", 3), -1);
  EXPECT_TRUE(archives_in(m_home).empty());
  config_set_int(238, 1);
  // Count and switch both pass here, so the archive file is already open when adding the missing
  // log fails, and the cleanup has to remove it.
  EXPECT_EQ(log_archive_and_upload("Missing.log", 3), -1);
  EXPECT_TRUE(archives_in(m_home).empty()); // no half-made archive left behind
}

TEST_F(LogArchive, UnreachableServerLeavesAValidArchive) {
  // Long and repetitive on purpose, so that deflate clearly gets it below half its size.
  std::string log;
  for (int i = 0; i < 2000; ++i)
    log += std::to_string(i) + "|text=" + std::to_string(i * 7) + "|1000\n";
  write_file(path("PreviousVelmorinService.log"), log);
  point_at(free_port());
  EXPECT_EQ(log_archive_and_upload("PreviousVelmorinService.log", 3), -1);
  const auto names = archives_in(m_home);
  ASSERT_EQ(names, std::vector<std::string>{"log_2.8.8.124_202635_94789_F0E1D2C3B4A5__.zip"});
  const std::string zip = path(names[0]);
  EXPECT_EQ(run("unzip -t '" + zip + "'"), 0);
  EXPECT_EQ(run("unzip -o -d '" + m_root + "/out' '" + zip + "'"), 0);
  EXPECT_EQ(read_file(m_root + "/out/PreviousVelmorinService.log"), log);
  EXPECT_LT(fs::file_size(zip), log.size() / 2); // deflated
  EXPECT_TRUE(fs::exists(path("PreviousVelmorinService.log")));
}

TEST_F(LogArchive, UploadReachesTheServerAndRemovesTheArchive) {
  const std::string log = "0|start|1000\n8|err|1200\n";
  write_file(path("PreviousVelmorinService.log"), log);
  FtpServer server(m_ftp_root);
  ASSERT_TRUE(server.wait_ready());
  point_at(server.port());

  EXPECT_EQ(log_archive_and_upload("PreviousVelmorinService.log", 3), 0);
  EXPECT_TRUE(archives_in(m_home).empty());
  const std::string received =
      m_ftp_root + "/clog_ios/log_2.8.8.124_202635_94789_F0E1D2C3B4A5__.zip";
  ASSERT_TRUE(fs::exists(received));
  EXPECT_EQ(run("unzip -t '" + received + "'"), 0);
  EXPECT_EQ(run("unzip -o -d '" + m_root + "/out' '" + received + "'"), 0);
  EXPECT_EQ(read_file(m_root + "/out/PreviousVelmorinService.log"), log);
  EXPECT_TRUE(fs::exists(path("PreviousVelmorinService.log"))); // the next start replaces it
}

TEST_F(LogArchive, RefusedUploadKeepsTheArchive) {
  write_file(path("PreviousVelmorinService.log"), "0|a|1\n");
  FtpServer server(m_ftp_root);
  ASSERT_TRUE(server.wait_ready());
  point_at(server.port());
  struct Case {
    const char* name;
    const char* user;
    bool remove_dir;
  };
  // The first case fails at login, the second at the change of directory. The removed folder is
  // not put back, so that case has to stay last.
  const std::vector<Case> cases = {{"unknown account", "someone_else", false},
                                   {"no remote directory", kUser, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VM::settings_set("log_ftp_user", c.user);
    if (c.remove_dir) fs::remove_all(m_ftp_root + "/clog_ios");
    EXPECT_EQ(log_archive_and_upload("PreviousVelmorinService.log", 3), -1);
    EXPECT_EQ(archives_in(m_home).size(), 1u);
    // Clears the archive the failed upload left, so the next round counts only its own.
    EXPECT_EQ(log_delete_archives(), 0);
  }
  // A missing "clog_ios" must not make the upload land in the server's root folder instead.
  EXPECT_TRUE(archives_in(m_ftp_root).empty());
}

TEST_F(LogArchive, ChannelUploadsThePreviousRunsLog) {
  write_file(path("VelmorinService.log"), "0|last run|5\n");
  write_file(path("log_stale.zip"), "old archive");
  FtpServer server(m_ftp_root);
  ASSERT_TRUE(server.wait_ready());
  point_at(server.port());

  // In manual mode the test calls run_pass itself, so the passes happen at known clock times.
  ASSERT_EQ(CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual), 0);
  CVmLogRunnable& runnable = *CVmLogManager::instance().runnable();
  // Three messages are the fewest that log_archive_and_upload accepts; with two it would answer
  // -1.
  for (int i = 0; i < 3; ++i)
    log_write(0, "now|");
  config_set_int(251, 1);
  runnable.run_pass();
  EXPECT_TRUE(archives_in(m_ftp_root + "/clog_ios").empty());
  // The pass before this step must upload nothing; the one after the clock has moved 30001 ms
  // must.
  m_clock.advance(30001);
  runnable.run_pass();

  const auto received = archives_in(m_ftp_root + "/clog_ios");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(
      run("unzip -o -d '" + m_root + "/out' '" + m_ftp_root + "/clog_ios/" + received[0] + "'"), 0);
  // The content is the line written before the start, not the "now|" messages, which shows that
  // the earlier run's log was sent.
  EXPECT_EQ(read_file(m_root + "/out/PreviousVelmorinService.log"), "0|last run|5\n");
  EXPECT_TRUE(archives_in(m_home).empty()); // the stale archive went too
}

} // namespace
