#include "testbed/support/VmKernelProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>

#include "vm_test_dirs.h"

namespace VM {

const std::string kVmkerneldBinary = std::string(VM_BINARY_DIR) + "/bin/vmkerneld";
const std::string kVmkctlBinary = std::string(VM_BINARY_DIR) + "/bin/vmkctl";

void write_local_kernel_settings(const std::filesystem::path& path) {
  std::ofstream(path) << "# everything the kernel contacts stays on this machine\n"
                         "update_host=127.0.0.1:1\n"
                         "log_ftp_host=127.0.0.1\n";
}

VmKernelProcess::VmKernelProcess(const std::filesystem::path& home, const std::filesystem::path& settings,
                                 std::chrono::milliseconds deadline)
    : m_home(home), m_settings(settings) {
  start(kernel_argv(), deadline);
}

VmKernelProcess::VmKernelProcess(std::chrono::milliseconds deadline)
    : m_home(m_dir.path() / "home"), m_settings(m_dir.path() / "settings.conf") {
  std::filesystem::create_directories(m_home);
  write_local_kernel_settings(m_settings);
  start(kernel_argv(), deadline);
}

VmKernelProcess::VmKernelProcess(std::vector<std::string> argv, std::chrono::milliseconds deadline)
    : m_home(m_dir.path() / "home"), m_settings(m_dir.path() / "settings.conf") {
  start(std::move(argv), deadline);
}

std::vector<std::string> VmKernelProcess::kernel_argv() const {
  return {kVmkerneldBinary, "--home", m_home.string(), "--settings", m_settings.string()};
}

void VmKernelProcess::start(std::vector<std::string> argv, std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  const std::string fifo = (m_dir.path() / "output.fifo").string();
  if (::mkfifo(fifo.c_str(), 0600) != 0) return;
  // A reader must exist before the child opens the FIFO for writing.
  m_fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) return;
  m_child = std::make_unique<VmChildProcess>(argv, fifo);
  // The port line's own end: an earlier line's would take a port line that
  // arrived in two reads (a loaded machine) as whole, and its ports as absent.
  if (!read_until("web_port=", give_up) || !read_until("\n", give_up, m_output.find("web_port="))) {
    note_waits();
    return;
  }
  std::smatch m;
  if (std::regex_search(m_output, m, std::regex("ui_socket_port=([0-9]+) web_port=([0-9]+)\n"))) {
    m_ui_port = static_cast<uint16_t>(std::stoul(m[1]));
    m_web_port = static_cast<uint16_t>(std::stoul(m[2]));
  }
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    m_wake[0] = m_wake[1] = -1;
    return;
  }
  m_drain = std::thread([this] { drain(); });
}

VmKernelProcess::~VmKernelProcess() {
  stop();
  end_drain();
  for (int fd : {m_fd, m_wake[0], m_wake[1]})
    if (fd >= 0) ::close(fd);
}

std::string VmKernelProcess::output() const {
  std::lock_guard<std::mutex> lock(m_output_mutex);
  return m_output;
}

// Reads the FIFO until the kernel closes it, or until end_drain() says the
// child is gone (then whatever is left in the FIFO is read first).
void VmKernelProcess::drain() {
  bool woken = false;
  for (;;) {
    pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (!woken && ::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    woken = woken || (p[1].revents & POLLIN) != 0;
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n == 0) return; // every writer closed: the child ended
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && !woken) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(m_output_mutex);
    m_output.append(buffer, static_cast<size_t>(n));
  }
}

void VmKernelProcess::end_drain() {
  if (!m_drain.joinable()) return;
  const char byte = 0;
  while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  m_drain.join();
}

// A start past its deadline: what each thread of a still running kernel
// waits on (name, state, kernel wait channel), so that a failure names the
// step that hangs (pipe_write: its output is not read; futex: a lock; a
// socket or poll wait: the network).
void VmKernelProcess::note_waits() {
  if (!m_child || m_child->poll_exit()) return;
  const std::filesystem::path tasks = "/proc/" + std::to_string(m_child->pid()) + "/task";
  std::error_code ec;
  std::string note = "\n[no port line within the deadline; kernel threads: name state wait]\n";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    auto first_line = [&](const char* name) {
      std::ifstream in(task.path() / name);
      std::string line;
      std::getline(in, line);
      return line;
    };
    const std::string stat = first_line("stat");
    const size_t close = stat.rfind(')');
    const std::string state = close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?";
    note += task.path().filename().string() + " " + first_line("comm") + " " + state + " " + first_line("wchan") + "\n";
  }
  m_output += note;
}

bool VmKernelProcess::read_until(const std::string& marker, std::chrono::steady_clock::time_point deadline,
                                 size_t from) {
  for (;;) {
    if (m_output.find(marker, from) != std::string::npos) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0) return false;
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n == 0) return false; // the child ended
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    m_output.append(buffer, static_cast<size_t>(n));
  }
}

int VmKernelProcess::end(std::chrono::milliseconds grace) {
  if (m_stopped || !m_child) return m_status;
  m_stopped = true;
  m_status = m_child->stop(grace);
  // Whatever the kernel wrote while stopping; the FIFO ends with the child.
  if (m_drain.joinable()) {
    end_drain();
  } else {
    read_until(std::string(1, '\0'), std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
  return m_status;
}

// The bound only catches a hang: a kernel stops in a few seconds, more when
// several stop at once on a loaded machine.
int VmKernelProcess::stop() { return end(std::chrono::seconds(30)); }

int VmKernelProcess::kill() {
  if (!m_stopped && m_child) ::kill(m_child->pid(), SIGKILL);
  return end(std::chrono::seconds(30));
}

} // namespace VM
