#pragma once
// One vmkerneld child process, over a home folder the caller keeps (so that a
// second process can start on the same home: a restart) or over a fresh home
// of its own with settings that keep the kernel on this machine. Its output
// is read through a FIFO until the port line, with a deadline and no sleeps,
// and kept for failure messages. The destructor stops the child (SIGTERM,
// then SIGKILL). Not copyable; use from one thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmTempDir.h"

namespace VM {

// The build's kernel host and kernel client.
extern const std::string kVmkerneldBinary;
extern const std::string kVmkctlBinary;

// Writes the endpoint settings of a kernel that contacts nothing: the update
// download and the log upload go to a closed local port.
void write_local_kernel_settings(const std::filesystem::path& path);

class VmKernelProcess {
public:
  // Starts vmkerneld with --home `home` and --settings `settings`; ready()
  // tells whether its port line came within `deadline`.
  VmKernelProcess(const std::filesystem::path& home, const std::filesystem::path& settings,
                  std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // Starts vmkerneld on a fresh home of its own with the local settings
  // (write_local_kernel_settings); both go with this object.
  explicit VmKernelProcess(std::chrono::milliseconds deadline = std::chrono::seconds(30));
  ~VmKernelProcess();
  VmKernelProcess(const VmKernelProcess&) = delete;
  VmKernelProcess& operator=(const VmKernelProcess&) = delete;

  bool ready() const { return m_ui_port != 0; }
  // The folder given with --home (its files are under Documents/) and the
  // file given with --settings.
  const std::filesystem::path& home() const { return m_home; }
  const std::filesystem::path& settings() const { return m_settings; }
  uint16_t ui_port() const { return m_ui_port; }
  uint16_t web_port() const { return m_web_port; }
  // What the kernel printed so far (read up to the port line, and at stop).
  const std::string& output() const { return m_output; }
  pid_t pid() const { return m_child ? m_child->pid() : -1; }
  // SIGTERM (the kernel's stop sequence runs) and the exit status; idempotent.
  int stop();
  // SIGKILL: the kernel vanishes without its stop sequence; the exit status.
  int kill();

private:
  void start(std::chrono::milliseconds deadline);
  bool read_until(const std::string& marker, std::chrono::steady_clock::time_point deadline);
  int end(std::chrono::milliseconds grace);

  VmTempDir m_dir{"vmkernel."};
  std::filesystem::path m_home;
  std::filesystem::path m_settings;
  int m_fd = -1;
  std::unique_ptr<VmChildProcess> m_child;
  std::string m_output;
  uint16_t m_ui_port = 0;
  uint16_t m_web_port = 0;
  int m_status = -1;
  bool m_stopped = false;
};

} // namespace VM
