#pragma once
// One child process owned by one object (RAII): started in the constructor,
// stopped and reaped in the destructor, so a test that fails or throws leaves
// no process behind.
//
// The child also gets a lifeline: its file descriptor 3 is one end of a
// local socket pair whose only other end this object holds (close-on-exec,
// so no other child inherits it). The child reads EOF there as soon as this
// object is destroyed or this whole process dies, even by a crash or
// SIGKILL; a child that watches fd 3 (vmtestbed's --watch-fd 3) never
// outlives its test. The child may also write there, to say it is ready
// (wait_on_lifeline).
//
// Thread: the object is used from one thread at a time.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VM {

class VmChildProcess {
public:
  // The child's descriptor that carries the lifeline.
  static constexpr int kLifelineFd = 3;

  // Starts argv[0] (a path, not searched in PATH) with argv; stdin is /dev/null,
  // stdout and stderr go to `output_path` (created or truncated). Throws
  // std::runtime_error when the process cannot be started; a program that
  // cannot be executed shows as exit status 127.
  VmChildProcess(const std::vector<std::string>& argv, const std::string& output_path);
  // stop() with the default grace period.
  ~VmChildProcess();
  VmChildProcess(const VmChildProcess&) = delete;
  VmChildProcess& operator=(const VmChildProcess&) = delete;

  pid_t pid() const { return m_pid; }

  // The exit status once the child has ended (reaping it), else nullopt.
  // A child killed by signal N reports 128 + N.
  std::optional<int> poll_exit();

  enum class Heard { kSaid, kEnded, kNothing };
  // Waits until the child has written `word` on its lifeline (kSaid), has
  // closed its end or ended (kEnded), or `bound` has passed with neither
  // (kNothing). Nothing is polled on a timetable: the wait ends when the
  // child acts, however slowly a loaded machine lets it start.
  Heard wait_on_lifeline(std::string_view word, std::chrono::milliseconds bound);

  // Cuts the lifeline and sends SIGTERM; after `grace` without an exit sends
  // SIGKILL. Returns the exit status; idempotent.
  int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
  pid_t m_pid = -1;
  int m_lifeline = -1; // this process's end; -1 once cut
  std::optional<int> m_status;
};

} // namespace VM
