// Requests to the player's loopback HLS server. The server serves a folder
// with a playlist and one segment; a file beside the folder holds a marker.
// The input is sent as the request bytes on a fresh connection; the answer
// is read until the server closes or goes quiet. The marker never appears in
// an answer (no path leaves the folder), and every answer starts with a
// status line.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/UI/Player/VmpPlayerHttpServer.h"
#include "support/FuzzTempDir.h"

namespace {

constexpr const char* kMarker = "OUTSIDE-THE-FOLDER-7f3a";

void put(const std::string& path, const std::string& text) {
  fuzz::TempDir::write_to(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  static fuzz::TempDir dir;
  static VmpPlayerHttpServer server;
  static const int port = [] {
    std::filesystem::create_directories(dir.file("movie"));
    put(dir.file("secret.txt"), kMarker);
    put(dir.file("movie/playlist.m3u8"), "#EXTM3U\n#EXTINF:2,\n0.ts\n#EXT-X-ENDLIST\n");
    put(dir.file("movie/0.ts"), std::string(1000, 'G'));
    if (server.startHttpServer(dir.file("movie")).empty()) std::abort();
    return server.port();
  }();

  // A connect that fails is tried again twice: after 150,000 to 200,000
  // runs one failed now and then (the reason is not known yet: run_all.sh
  // closes the target's stderr); a server that no longer takes connections
  // fails all three.
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    std::fprintf(stderr, "connect to the player's server: %s\n", std::strerror(errno));
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (attempt == 2) std::abort();
    ::usleep(10000);
  }
  // The connection ends with a reset rather than in TIME_WAIT, so that
  // closed connections do not pile up at 500 runs a second.
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  size_t at = 0;
  while (at < size) {
    const ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
    if (answer.size() > (1u << 20)) break;
  }
  ::close(fd);
  if (answer.find(kMarker) != std::string::npos) std::abort();
  if (!answer.empty() && answer.rfind("HTTP/1.", 0) != 0) {
    std::fprintf(stderr, "answer: %.200s\n", answer.c_str());
    std::abort();
  }
  return 0;
}
