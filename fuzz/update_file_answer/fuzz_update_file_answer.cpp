// The update file's download against a loopback server that answers the
// request with the input and closes. The file is replaced only after an
// answer that succeeded: when download() reports a failure the old file is
// still there byte for byte, and a replaced file is never above the cap.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kernel/source/CVmGetHttpFile.h"
#include "support/FuzzTempDir.h"

namespace {

int listener(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) std::abort();
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
  return fd;
}

// Reads the request head, writes the answer, closes.
void serve(int listen_fd, const std::string& answer) {
  pollfd p{listen_fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) return;
  const int fd = ::accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd q{fd, POLLIN, 0};
    if (::poll(&q, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  size_t at = 0;
  while (at < answer.size()) {
    const ssize_t n = ::send(fd, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  static fuzz::TempDir dir;
  static uint16_t port = 0;
  static const int listen_fd = listener(port);
  const std::string path = dir.file("temp_config.ini");
  const std::string before = "[old]\nkept=1\n";
  fuzz::TempDir::write_to(path, reinterpret_cast<const uint8_t*>(before.data()), before.size());
  std::thread server(serve, listen_fd, std::string(reinterpret_cast<const char*>(data), size));
  const int r = VM::CVmGetHttpFile::download("http://127.0.0.1:" + std::to_string(port) + "/vpupdate/x.txt", path);
  server.join();
  std::error_code ec;
  const auto now = std::filesystem::file_size(path, ec);
  if (ec) std::abort(); // the file must never vanish
  if (r != 0 && read_file(path) != before) std::abort();
  if (now > static_cast<uintmax_t>(VM::CVmGetHttpFile::kMaxBodyBytes)) std::abort();
  return 0;
}
