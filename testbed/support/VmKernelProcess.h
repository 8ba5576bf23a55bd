#pragma once
// One vmkerneld child process, over a home folder the caller keeps (so that a
// second process can start on the same home: a restart) or over a fresh home
// of its own with settings that keep the kernel on this machine. Its output
// is read through a FIFO until the port line, with a deadline and no sleeps;
// from then on a thread of this object drains the FIFO for as long as the
// kernel runs, so a kernel that keeps printing never blocks on a full pipe
// (a blocked write stalls every kernel thread that prints, and with them the
// UI socket and the stop). The output is kept for failure messages. A start
// that misses its deadline adds what each kernel thread was waiting on. The
// destructor stops the child (SIGTERM, then SIGKILL). Not copyable; use from
// one thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  // Starts `argv` in place of vmkerneld (a stand-in that prints a port line
  // in the kernel's format); for the tests of this class.
  VmKernelProcess(std::vector<std::string> argv, std::chrono::milliseconds deadline);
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
  // What the kernel printed so far.
  std::string output() const;
  pid_t pid() const { return m_child ? m_child->pid() : -1; }
  // SIGTERM (the kernel's stop sequence runs) and the exit status; idempotent.
  int stop();
  // SIGKILL: the kernel vanishes without its stop sequence; the exit status.
  int kill();

private:
  void start(std::vector<std::string> argv, std::chrono::milliseconds deadline);
  std::vector<std::string> kernel_argv() const;
  // Reads until `marker` is in the output at or after `from`.
  bool read_until(const std::string& marker, std::chrono::steady_clock::time_point deadline, size_t from = 0);
  void drain();
  void end_drain();
  void note_waits();
  int end(std::chrono::milliseconds grace);

  VmTempDir m_dir{"vmkernel."};
  std::filesystem::path m_home;
  std::filesystem::path m_settings;
  int m_fd = -1;
  std::unique_ptr<VmChildProcess> m_child;
  mutable std::mutex m_output_mutex;
  std::string m_output; // guarded by m_output_mutex while m_drain runs
  std::thread m_drain;
  int m_wake[2] = {-1, -1}; // tells m_drain that the child is gone
  uint16_t m_ui_port = 0;
  uint16_t m_web_port = 0;
  int m_status = -1;
  bool m_stopped = false;
};

} // namespace VM
