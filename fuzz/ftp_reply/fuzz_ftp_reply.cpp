// The FTP upload of a small file against a loopback control connection whose
// replies are the input: its first line is the greeting, and each command
// the client sends is answered by the next line (lines end with "\n"; "\r\n"
// is sent). "{DATA}" in a line becomes the port of a data listener that
// accepts one connection and reads it to the end, so passive-mode replies
// can lead to a real transfer. When the lines run out the server closes.
// The upload ends within a bound, and "sent" is reported only when some reply
// after the STOR command was a completion (226 or 250).

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/Utility/VMPFtpImpl.h"
#include "platform/Dispatch.h"
#include "support/FuzzLoopback.h"
#include "support/FuzzTempDir.h"

namespace {

using fuzz::readable;

void drain_data(int listen_fd) {
  if (!readable(listen_fd, 3000)) return;
  const int fd = ::accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  char buffer[65536];
  while (readable(fd, 3000) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

struct Session {
  std::vector<std::string> lines;
  bool completion_after_stor = false;
};

void serve(int control, int data_listener, uint16_t data_port, Session& s) {
  if (!readable(control, 5000)) return;
  const int fd = ::accept(control, nullptr, nullptr);
  if (fd < 0) return;
  std::thread data;
  bool stor_seen = false;
  std::string pending;
  char buffer[4096];
  for (size_t i = 0; i < s.lines.size(); ++i) {
    std::string line = s.lines[i];
    for (size_t at; (at = line.find("{DATA}")) != std::string::npos;)
      line.replace(at, 6, std::to_string(data_port));
    if (s.lines[i].find("{DATA}") != std::string::npos && !data.joinable())
      data = std::thread(drain_data, data_listener);
    if (stor_seen && (line.rfind("226", 0) == 0 || line.rfind("250", 0) == 0)) s.completion_after_stor = true;
    line += "\r\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) <= 0) break;
    if (i + 1 == s.lines.size()) break;
    // Wait for the next command line.
    while (pending.find('\n') == std::string::npos) {
      if (!readable(fd, 3000)) goto done;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) goto done;
      pending.append(buffer, static_cast<size_t>(n));
    }
    const std::string command = pending.substr(0, pending.find('\n'));
    pending.erase(0, command.size() + 1);
    if (command.rfind("STOR", 0) == 0) stor_seen = true;
  }
done:
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  if (data.joinable()) data.join();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  static fuzz::TempDir dir;
  static uint16_t control_port = 0, data_port = 0;
  static const int control = fuzz::loopback_listener(control_port);
  static const int data_listener = fuzz::loopback_listener(data_port);
  static const auto events = platform::dispatch::create_serial_queue("fuzz.ftp.events");
  static const std::string file = [] {
    const std::string path = dir.file("upload.log");
    const std::string text(40000, 'L');
    fuzz::TempDir::write_to(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return path;
  }();

  Session session;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at < text.size() && session.lines.size() < 64) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    session.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::thread server(serve, control, data_listener, data_port, std::ref(session));
  auto ftp = VMPFtpImpl::initWithFilePathName(file, "ftp://127.0.0.1:" + std::to_string(control_port) + "/logs",
                                              "upload.log", "user", "secret");
  if (ftp->uploadStart(events)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ftp->ftpSendState() == VMPFtpImpl::kSending) {
      if (std::chrono::steady_clock::now() > deadline) std::abort(); // the upload never ended
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  server.join();
  events->sync([] {});
  if (ftp->ftpSendState() == VMPFtpImpl::kSent && !session.completion_after_stor) std::abort();
  return 0;
}
