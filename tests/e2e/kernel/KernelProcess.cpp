#include "tests/e2e/kernel/KernelProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>

namespace vme2e {

void write_local_settings(const std::filesystem::path& path) {
  std::ofstream(path) << "# everything the kernel contacts stays on this machine\n"
                         "update_host=127.0.0.1:1\n"
                         "log_ftp_host=127.0.0.1\n";
}

KernelProcess::KernelProcess(std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  std::filesystem::create_directories(home());
  write_local_settings(settings());

  // The child writes into a FIFO that this process reads with poll(): its
  // output arrives as it is written, with no polling of a file.
  const std::string fifo = (m_dir.path() / "output.fifo").string();
  if (::mkfifo(fifo.c_str(), 0600) != 0) return;
  // A reader must exist before the child side opens the FIFO for writing.
  m_fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) return;
  m_child = std::make_unique<VM::VmChildProcess>(
      std::vector<std::string>{kVmkerneld, "--home", home().string(), "--settings",
                               settings().string()},
      fifo);

  if (!read_until("web_port=", give_up) || !read_until("\n", give_up)) return;
  std::smatch m;
  if (std::regex_search(m_output, m, std::regex("ui_socket_port=([0-9]+) web_port=([0-9]+)\n"))) {
    m_ui_port = static_cast<uint16_t>(std::stoul(m[1]));
    m_web_port = static_cast<uint16_t>(std::stoul(m[2]));
  }
}

KernelProcess::~KernelProcess() {
  stop();
  if (m_fd >= 0) ::close(m_fd);
}

bool KernelProcess::read_until(const std::string& marker,
                               std::chrono::steady_clock::time_point deadline) {
  size_t from = 0;
  for (;;) {
    if (m_output.find(marker, from) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0) return false;
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n == 0) return false; // every writer has gone: the child ended
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    from = m_output.size() >= marker.size() ? m_output.size() - marker.size() + 1 : 0;
    m_output.append(buffer, static_cast<size_t>(n));
  }
}

int KernelProcess::stop() {
  if (m_stopped || !m_child) return m_status;
  m_stopped = true;
  // A kernel stops in about 3 s (final reports, a pause, thread joins); the
  // bound only catches a hang, with room for a machine saturated by a
  // parallel test run, where 10 s was once not enough.
  m_status = m_child->stop(std::chrono::seconds(30));
  // The child has ended: the rest of its output is in the FIFO.
  read_until(std::string(1, '\0'), std::chrono::steady_clock::now() + std::chrono::seconds(5));
  return m_status;
}

} // namespace vme2e
