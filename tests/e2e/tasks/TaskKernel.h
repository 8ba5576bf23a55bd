#pragma once
// One vmkerneld child process over a home folder the test keeps, so that a
// second process can start on the same home (a restart). Output is read
// through a FIFO until the port line, with a deadline and no sleeps. The
// destructor stops the child (SIGTERM, then SIGKILL).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTempDir.h"

namespace vmtask_e2e {

inline const std::string kVmkerneld = VM_BINARY_DIR "/bin/vmkerneld";
inline const std::string kVmkctl = VM_BINARY_DIR "/bin/vmkctl";

class TaskKernel {
public:
  // Starts vmkerneld with --home `home` and --settings `settings`.
  TaskKernel(const std::filesystem::path& home, const std::filesystem::path& settings,
             std::chrono::milliseconds deadline = std::chrono::seconds(30));
  ~TaskKernel();
  TaskKernel(const TaskKernel&) = delete;
  TaskKernel& operator=(const TaskKernel&) = delete;

  bool ready() const { return m_ui_port != 0; }
  uint16_t ui_port() const { return m_ui_port; }
  uint16_t web_port() const { return m_web_port; }
  const std::string& output() const { return m_output; }
  pid_t pid() const { return m_child ? m_child->pid() : -1; }
  // SIGTERM and the exit status; idempotent.
  int stop();

private:
  bool read_until(const std::string& marker, std::chrono::steady_clock::time_point deadline);

  VM::VmTempDir m_dir{"vmtaske2e."};
  int m_fd = -1;
  std::unique_ptr<VM::VmChildProcess> m_child;
  std::string m_output;
  uint16_t m_ui_port = 0;
  uint16_t m_web_port = 0;
  int m_status = -1;
  bool m_stopped = false;
};

} // namespace vmtask_e2e
