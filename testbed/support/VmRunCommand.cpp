/*
 * Spawns a program with its standard output on a pipe, reads the pipe to its end and then reaps
 * the child, so that the result holds the whole output and the exit status. Guard objects release
 * the descriptors and the spawn actions on each way out, throws included. poll_process() stands
 * apart: it repeats a question until the answer is yes or the time is up.
 */
#include "testbed/support/VmRunCommand.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace VM {
namespace {

// Closes a descriptor at scope exit.
class FdCloser {
public:
  explicit FdCloser(int fd) : m_fd(fd) {}
  ~FdCloser() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  void close_now() {
    if (m_fd >= 0) ::close(m_fd);
    // Marks the descriptor as closed, so that the destructor cannot close a number that has been
    // reused since.
    m_fd = -1;
  }

private:
  int m_fd;
};

// Destroys posix_spawn file actions at scope exit.
class SpawnActions {
public:
  SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &m_actions; }

private:
  posix_spawn_file_actions_t m_actions;
};

} // namespace

CommandResult run_command(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("run_command: empty argv");
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the copy that dup2 makes as descriptor 1 does
  // not carry the flag and stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  FdCloser read_end(pipe_fds[0]);
  FdCloser write_end(pipe_fds[1]);

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], 1);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  // posix_spawnp returns the error number itself, so rc is reported and not errno.
  if (rc != 0) throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(rc));
  // While this process held a write end, the read loop would never see the end of the output.
  write_end.close_now();

  CommandResult result;
  char buffer[16384];
  // The output is read before waitpid, because a child that fills the pipe blocks until someone
  // reads it.
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL (9) gives 137.
  if (WIFEXITED(raw))
    result.exit_code = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw))
    result.exit_code = 128 + WTERMSIG(raw);
  return result;
}

CommandResult run_shell(const std::string& command) {
  return run_command({"/bin/sh", "-c", command});
}

bool poll_process(const std::function<bool()>& done, std::chrono::steady_clock::duration bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  // A bound of zero skips the loop, and `done` is asked just once, below.
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(kPollEvery); // the other process's own pace: polled, not waited out
  }
  return done();
}

} // namespace VM
