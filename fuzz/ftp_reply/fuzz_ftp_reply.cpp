// The FTP upload of a small file against a loopback control connection whose
// replies are the input: its first line is the greeting, the rest follow as
// an FTP server's would (lines end with "\n"; "\r\n" is sent). "{DATA}" in a
// line becomes the port of a data listener; every connection to it is taken
// and read to the end, so passive-mode replies can lead to a real transfer.
// When the lines run out the server closes.
// The upload ends within a bound, and "sent" is reported only when the server
// sent a completion reply (226 or 250). When that was is not checked: lines
// sent at once can answer several commands of the client, which reads them in
// order, so a 226 the server sent before it saw STOR can be the client's
// answer to its STOR.
//
// The server never waits on a clock while the client has something to wait
// for: after a line that does not end a reply (a continuation line, anything
// that is not three digits and a space) or a preliminary 1xx reply, the next
// line goes at once; after a final reply, the next goes when a command line
// arrives or a data connection ends (the end of a transfer is answered
// without a command). So a run takes a few loopback round trips, not
// time-outs.
//
// The connections stay loopback TCP: the upload honours the HTTP client's
// socket opener, but a socketpair cannot carry this session with libcurl
// 7.88, whose passive mode connects the data connection to the control
// connection's peer address (a socketpair has none, so the upload fails
// before its STOR).

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Utility/VMPFtpImpl.h"
#include "platform/Dispatch.h"
#include "support/FuzzLoopback.h"
#include "support/FuzzTempDir.h"

namespace {

struct Session {
  std::vector<std::string> lines;
  bool completion_sent = false;
};

// A line after which the client sends a command (or ends): three digits and a
// space, not a preliminary 1xx.
bool ends_reply(const std::string& line) {
  return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) != 0 &&
         std::isdigit(static_cast<unsigned char>(line[1])) != 0 &&
         std::isdigit(static_cast<unsigned char>(line[2])) != 0 && line[3] == ' ' && line[0] != '1';
}

// Closes connections to a listener left from an earlier run.
void drain_backlog(int listener) {
  while (fuzz::readable(listener, 0)) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) return;
    ::close(fd);
  }
}

void serve(int control, int data_listener, uint16_t data_port, Session& s) {
  // As long as the run waits for the upload to end: a client that connects
  // after the server gave up would wait for a greeting nobody sends.
  if (!fuzz::readable(control, 20000)) return;
  const int fd = ::accept(control, nullptr, nullptr);
  if (fd < 0) return;
  // Replies go as soon as they are written: with Nagle's rule a reply sent
  // while the last one is unacknowledged waits for the client's delayed ack.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<int> data; // accepted data connections, read to their end
  std::string pending;   // received command bytes not yet split into lines
  size_t next = 0;       // the next line to send
  bool may_send = true;  // the client waits for the next line
  char buffer[65536];
  for (;;) {
    std::string out; // the lines due now, sent at once
    while (may_send && next < s.lines.size()) {
      std::string line = s.lines[next++];
      for (size_t at; (at = line.find("{DATA}")) != std::string::npos;)
        line.replace(at, 6, std::to_string(data_port));
      if (line.rfind("226", 0) == 0 || line.rfind("250", 0) == 0) s.completion_sent = true;
      may_send = !ends_reply(line);
      out += line + "\r\n";
    }
    if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) <= 0) break;
    if (next == s.lines.size()) break;
    // Wait for a command line, a data connection or the end of one. The
    // bound only ends a client that waits for something not modelled here.
    std::vector<pollfd> polls{{fd, POLLIN, 0}, {data_listener, POLLIN, 0}};
    for (int d : data) polls.push_back({d, POLLIN, 0});
    if (::poll(polls.data(), polls.size(), 2000) <= 0) break;
    if ((polls[1].revents & POLLIN) != 0) {
      const int d = ::accept4(data_listener, nullptr, nullptr, SOCK_NONBLOCK);
      if (d >= 0) data.push_back(d);
    }
    for (size_t i = 2; i < polls.size(); ++i) {
      if (polls[i].revents == 0) continue;
      const ssize_t n = ::recv(polls[i].fd, buffer, sizeof buffer, 0);
      if (n > 0) continue;
      ::close(polls[i].fd);
      std::erase(data, polls[i].fd);
      may_send = true; // a transfer ended: its completion reply is due
    }
    if (polls[0].revents != 0) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        pending.erase(0, end + 1);
        may_send = true;
      }
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  for (int d : data) ::close(d);
}

// One server thread for the whole process, serving one session per run: a
// thread per run costs more under ASan than the session itself.
class Server {
public:
  Server(int control, int data_listener, uint16_t data_port)
      : m_control(control), m_data_listener(data_listener), m_data_port(data_port) {
    std::thread([this] { run(); }).detach();
  }
  // Serves `s` on the next control connection.
  void start(Session& s) {
    std::lock_guard lock(m_mutex);
    m_session = &s;
    m_cv.notify_all();
  }
  // Returns once that session has ended.
  void wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_session == nullptr; });
  }

private:
  void run() {
    for (;;) {
      Session* s = nullptr;
      {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_session != nullptr; });
        s = m_session;
      }
      serve(m_control, m_data_listener, m_data_port, *s);
      std::lock_guard lock(m_mutex);
      m_session = nullptr;
      m_cv.notify_all();
    }
  }

  const int m_control;
  const int m_data_listener;
  const uint16_t m_data_port;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  Session* m_session = nullptr; // guarded by m_mutex
};

// Wakes the run when the upload reports its end.
class EndWaiter : public VMPFtpStreamDelegate {
public:
  void streamHandleEvent(VMPFtpImpl&, VMPFtpStreamEvent event) override {
    if (event != VMPFtpStreamEvent::kEndEncountered && event != VMPFtpStreamEvent::kErrorOccurred) return;
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_cv.notify_all();
  }
  bool wait(std::chrono::seconds bound) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, bound, [&] { return m_ended; });
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_ended = false;
};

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
    // A reply coded "000" is left out: libcurl reads the code as a number,
    // takes 0 for no reply yet and looks at the lines after it only when its
    // poll times out (200 ms), so such lines cost time and reach no code of
    // ours.
    if (text.compare(at, 4, "000 ") != 0) session.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  static auto* server = new Server(control, data_listener, data_port); // lives as long as the process
  drain_backlog(data_listener);
  drain_backlog(control); // a connection left by an earlier run must not take this run's replies
  server->start(session);
  auto ftp = VMPFtpImpl::initWithFilePathName(file, "ftp://127.0.0.1:" + std::to_string(control_port) + "/logs",
                                              "upload.log", "user", "secret");
  auto waiter = std::make_shared<EndWaiter>();
  ftp->setStreamDelegate(waiter);
  if (ftp->uploadStart(events) && !waiter->wait(std::chrono::seconds(20))) std::abort(); // never ended
  server->wait();
  events->sync([] {});
  if (ftp->ftpSendState() == VMPFtpImpl::kSent && !session.completion_sent) std::abort();
  return 0;
}
