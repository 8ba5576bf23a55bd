#include "testbed/support/VmChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace VM {
namespace {

int status_code(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

VmChildProcess::VmChildProcess(const std::vector<std::string>& argv,
                               const std::string& output_path) {
  if (argv.empty()) throw std::runtime_error("VmChildProcess: empty argv");
  // Everything the child needs is prepared before fork(): between fork() and
  // exec() only async-signal-safe calls are allowed (the test may run threads).
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // [0] the child's end, [1] ours. A socket rather than a pipe, so that the
  // child can answer on it.
  int lifeline[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, lifeline) != 0) fail("socketpair");
  const int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || null_in < 0) {
    const int saved = errno;
    for (int fd : {lifeline[0], lifeline[1], out, null_in})
      if (fd >= 0) ::close(fd);
    errno = saved;
    fail("cannot open " + output_path);
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // dup2() results are not close-on-exec, so these survive exec().
    if (::dup2(null_in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
    if (lifeline[0] == kLifelineFd) {
      if (::fcntl(kLifelineFd, F_SETFD, 0) < 0) ::_exit(127);
    } else if (::dup2(lifeline[0], kLifelineFd) < 0) {
      ::_exit(127);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  const int saved = errno;
  ::close(lifeline[0]);
  ::close(out);
  ::close(null_in);
  if (pid < 0) {
    ::close(lifeline[1]);
    errno = saved;
    fail("fork");
  }
  m_pid = pid;
  m_lifeline = lifeline[1];
}

VmChildProcess::~VmChildProcess() { stop(); }

std::optional<int> VmChildProcess::poll_exit() {
  if (m_status || m_pid <= 0) return m_status;
  int raw = 0;
  const pid_t r = ::waitpid(m_pid, &raw, WNOHANG);
  if (r == m_pid) m_status = status_code(raw);
  return m_status;
}

VmChildProcess::Heard VmChildProcess::wait_on_lifeline(std::string_view word,
                                                        std::chrono::milliseconds bound) {
  if (m_lifeline < 0) return Heard::kEnded;
  // Real time on purpose, and only as a bound: a child alive and silent
  // that long is reported instead of waited for.
  const auto give_up = std::chrono::steady_clock::now() + bound;
  std::string heard;
  while (heard.find(word) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Heard::kNothing;
    // At most a second at a time: a child that ended while a process of its
    // own still holds the socket shows only in its exit status.
    pollfd p{m_lifeline, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) fail("poll");
    if (ready <= 0) {
      if (poll_exit()) return Heard::kEnded;
      continue;
    }
    char buf[256];
    const ssize_t n = ::recv(m_lifeline, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return Heard::kEnded;
    if (n > 0) heard.append(buf, static_cast<size_t>(n));
    // What came before the last word's length cannot start it any more.
    if (heard.size() > 4096) heard.erase(0, heard.size() - word.size());
  }
  return Heard::kSaid;
}

int VmChildProcess::stop(std::chrono::milliseconds grace) {
  if (m_lifeline >= 0) {
    ::close(m_lifeline);
    m_lifeline = -1;
  }
  if (m_pid <= 0) return -1;
  if (poll_exit()) return *m_status;
  ::kill(m_pid, SIGTERM);
  // Real time on purpose: this waits for another process to end, bounded.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll_exit()) return *m_status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(m_pid, SIGKILL);
  int raw = 0;
  while (::waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
  }
  m_status = status_code(raw);
  return *m_status;
}

} // namespace VM
