#pragma once
// One vmkerneld child process for one test: a fresh home folder, endpoint
// settings that keep it on this machine, its output read through a FIFO
// until it has printed its ports. The destructor stops it (SIGTERM, then
// SIGKILL) and removes the folder.
//
// Waiting is on the child's output with a deadline, never a sleep.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTempDir.h"

namespace vme2e {

inline const std::string kVmkerneld = VM_BINARY_DIR "/bin/vmkerneld";
inline const std::string kVmkctl = VM_BINARY_DIR "/bin/vmkctl";

class KernelProcess {
public:
  // Starts vmkerneld and reads its output until the port line; ready() tells
  // whether it came within `deadline`.
  explicit KernelProcess(std::chrono::milliseconds deadline = std::chrono::seconds(30));
  ~KernelProcess();
  KernelProcess(const KernelProcess&) = delete;
  KernelProcess& operator=(const KernelProcess&) = delete;

  bool ready() const { return m_ui_port != 0 && m_web_port != 0; }
  uint16_t ui_port() const { return m_ui_port; }
  uint16_t web_port() const { return m_web_port; }
  // The kernel home given with --home (its files are under Documents/).
  std::filesystem::path home() const { return m_dir.path() / "home"; }
  // The settings file given with --settings.
  std::filesystem::path settings() const { return m_dir.path() / "settings.conf"; }
  // The child's process id, -1 when it was not started.
  pid_t pid() const { return m_child ? m_child->pid() : -1; }
  // Everything the child wrote so far (standard output and error).
  const std::string& output() const { return m_output; }

  // SIGTERM, the rest of the output, and the exit status (128 + N when
  // killed by signal N). Idempotent.
  int stop();

private:
  // Reads until the output holds `marker` (true) or the deadline passes or
  // the output ends (false).
  bool read_until(const std::string& marker, std::chrono::steady_clock::time_point deadline);

  VM::VmTempDir m_dir{"vme2e."};
  int m_fd = -1;
  std::unique_ptr<VM::VmChildProcess> m_child;
  std::string m_output;
  uint16_t m_ui_port = 0;
  uint16_t m_web_port = 0;
  int m_status = -1;
  bool m_stopped = false;
};

// Writes the endpoint settings every kernel of these tests uses: the update
// download and the log upload go to a closed local port.
void write_local_settings(const std::filesystem::path& path);

} // namespace vme2e
