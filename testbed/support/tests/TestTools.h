#pragma once
// Small clients for the testbed tests: curl through run_command, a raw TCP
// exchange and a UDP send. Reads are bounded by poll() time-outs, never slept.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/support/VmRunCommand.h"

namespace VM::test {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct CurlResult {
  int exit_code = -1;
  int http_code = 0; // 0 when no status line was understood
  std::string body;
  std::string headers;
};

// Runs curl with `args` (URL included), body and headers into files of `scratch`.
inline CurlResult curl(const std::filesystem::path& scratch, std::vector<std::string> args) {
  const auto body = scratch / "curl.body";
  const auto headers = scratch / "curl.headers";
  std::filesystem::remove(body);
  std::filesystem::remove(headers);
  std::vector<std::string> argv = {"curl",           "-sS", "-o",          body.string(), "-D",
                                   headers.string(), "-w",  "%{http_code}"};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult run = run_command(argv);
  CurlResult r;
  r.exit_code = run.exit_code;
  r.http_code = run.out.empty() ? 0 : std::stoi(run.out);
  r.body = slurp(body);
  r.headers = slurp(headers);
  return r;
}

// The value of a header in curl's -D output ("" when absent); names match exactly.
inline std::string header_value(const std::string& headers, const std::string& name) {
  std::istringstream in(headers);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ": ", 0) == 0) {
      std::string v = line.substr(name.size() + 2);
      if (!v.empty() && v.back() == '\r') v.pop_back();
      return v;
    }
  }
  return "";
}

// A connected TCP socket to 127.0.0.1, closed at destruction.
class TcpClient {
public:
  explicit TcpClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  ~TcpClient() { ::close(m_fd); }
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void send_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Reads until the peer closes, `want` bytes arrived (0: no limit) or
  // `timeout_ms` passes without a byte. `closed` tells whether EOF was seen.
  std::string receive(int timeout_ms, size_t want = 0, bool* closed = nullptr) {
    std::string out;
    if (closed != nullptr) *closed = false;
    while (want == 0 || out.size() < want) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) break;
      char buffer[16384];
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed != nullptr) *closed = true;
        break;
      }
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

private:
  int m_fd;
};

// Sends one UDP datagram to 127.0.0.1:port; returns the local port it came from.
inline int send_udp(int port, std::string_view data) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const ssize_t n =
      ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  ::close(fd);
  if (n != static_cast<ssize_t>(data.size())) throw std::runtime_error("sendto failed");
  return ntohs(local.sin_port);
}

} // namespace VM::test
