#include "testbed/support/VmKernelProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>

namespace VM {

const std::string kVmkerneldBinary = VM_KERNELD_BINARY;
const std::string kVmkctlBinary = VM_KCTL_BINARY;

void write_local_kernel_settings(const std::filesystem::path& path) {
  std::ofstream(path) << "# everything the kernel contacts stays on this machine\n"
                         "update_host=127.0.0.1:1\n"
                         "log_ftp_host=127.0.0.1\n";
}

VmKernelProcess::VmKernelProcess(const std::filesystem::path& home, const std::filesystem::path& settings,
                                 std::chrono::milliseconds deadline)
    : m_home(home), m_settings(settings) {
  start(deadline);
}

VmKernelProcess::VmKernelProcess(std::chrono::milliseconds deadline)
    : m_home(m_dir.path() / "home"), m_settings(m_dir.path() / "settings.conf") {
  std::filesystem::create_directories(m_home);
  write_local_kernel_settings(m_settings);
  start(deadline);
}

void VmKernelProcess::start(std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  const std::string fifo = (m_dir.path() / "output.fifo").string();
  if (::mkfifo(fifo.c_str(), 0600) != 0) return;
  // A reader must exist before the child opens the FIFO for writing.
  m_fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) return;
  m_child = std::make_unique<VmChildProcess>(
      std::vector<std::string>{kVmkerneldBinary, "--home", m_home.string(), "--settings", m_settings.string()}, fifo);
  if (!read_until("web_port=", give_up) || !read_until("\n", give_up)) return;
  std::smatch m;
  if (std::regex_search(m_output, m, std::regex("ui_socket_port=([0-9]+) web_port=([0-9]+)\n"))) {
    m_ui_port = static_cast<uint16_t>(std::stoul(m[1]));
    m_web_port = static_cast<uint16_t>(std::stoul(m[2]));
  }
}

VmKernelProcess::~VmKernelProcess() {
  stop();
  if (m_fd >= 0) ::close(m_fd);
}

bool VmKernelProcess::read_until(const std::string& marker, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (m_output.find(marker) != std::string::npos) return true;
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
  read_until(std::string(1, '\0'), std::chrono::steady_clock::now() + std::chrono::seconds(5));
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
