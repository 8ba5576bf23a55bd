#include "testbed/support/VmChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

  int lifeline[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) fail("pipe2");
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
