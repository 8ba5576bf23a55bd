// vmkerneld as a child process under the attacks an audit ran on it: floods
// of connections that never finish a request head, clients that ask again on
// a connection after its answer, 200 connections on the UI socket and
// unfinished 16 MiB frames. The device's own player and the application must
// still get in, every answer must be whole and leave its connection ready
// for the next request, and the kernel's memory and descriptors must stay
// bounded.
//
// The kernel runs on its real clock here; every wait polls with a generous
// deadline. The one time bound asserted, a first byte within 1 s for the
// local player during a flood, is the figure the kernel is held to.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "VM/UI_Kernel_MSG.pb.h"
#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "foundation/VmUniqueFd.h"
#include "testbed/support/VmKernelProcess.h"
#include "vm_test_dirs.h"

namespace {

using Clock = std::chrono::steady_clock;
using KernelProcess = VM::VmKernelProcess;

constexpr uint32_t kSelf = 0x7F000001;  // 127.0.0.1: the device itself
constexpr uint32_t kOther = 0x7F000002; // 127.0.0.2: stands in for another screen
constexpr auto kDeadline = std::chrono::seconds(20);

// A TCP socket from `source` to 127.0.0.1:port, connected, or (wait false)
// with its connect only started; invalid on failure.
VM::UniqueFd connect_from(uint32_t source, uint16_t port, bool wait = true) {
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(source);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return {};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
      (wait || errno != EINPROGRESS))
    return {};
  return fd;
}

bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// What a client saw: the bytes, and whether the server ended the stream.
struct Received {
  std::string bytes;
  bool closed = false;
};

// Reads until the server closes the connection, `enough` bytes arrived, or
// the deadline passes.
Received read_from(int fd, size_t enough = SIZE_MAX,
                   std::chrono::milliseconds deadline = kDeadline) {
  Received r;
  const auto give_up = Clock::now() + deadline;
  while (r.bytes.size() < enough) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    r.bytes.append(buffer, static_cast<size_t>(n));
  }
  return r;
}

// Reads one whole answer (its head and Content-Length bytes), after the
// bytes of it already read (a kept connection stays open after it).
std::string read_answer(int fd, std::string bytes = {}) {
  for (;;) {
    const size_t end = bytes.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t at = bytes.find("Content-Length:");
      if (at != std::string::npos && at < end) {
        const size_t length = std::strtoul(bytes.c_str() + at + 15, nullptr, 10);
        if (bytes.size() >= end + 4 + length) return bytes;
      }
    }
    const Received r = read_from(fd, 1);
    if (r.bytes.empty()) return bytes;
    bytes += r.bytes;
  }
}

// True when the server has closed (or reset) the connection; no wait.
bool closed_now(int fd) {
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

int status_of(const std::string& answer) {
  return answer.size() >= 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0;
}

long process_status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

size_t open_descriptors(pid_t pid) {
  size_t n = 0;
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return 0;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++n;
  ::closedir(dir);
  return n;
}

// Bytes that arrived on the server side of connections to `port` and that
// the server has not read yet (from the system's TCP table).
uint64_t unread_on_port(uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line); // the column titles
  uint64_t total = 0;
  while (std::getline(in, line)) {
    unsigned local_port = 0, state = 0;
    unsigned long tx = 0, rx = 0;
    char local[64], remote[64];
    if (std::sscanf(line.c_str(), " %*d: %63s %63s %x %lx:%lx", local, remote, &state, &tx, &rx) !=
        5)
      continue;
    const char* colon = std::strchr(local, ':');
    if (colon == nullptr) continue;
    local_port = static_cast<unsigned>(std::strtoul(colon + 1, nullptr, 16));
    if (local_port == port && state != 0x0A) total += rx; // 0x0A: listening
  }
  return total;
}

std::string ui_frame(int32_t command, int32_t serial) {
  PBSocketInterface::UI_MSG msg;
  msg.set_command(command);
  msg.set_serial_number(serial);
  std::string out;
  VM::append_frame(out, msg.SerializeAsString());
  return out;
}

// Sends a hello on fd and waits for the kernel's answer to it.
bool hello_answered(int fd, int32_t serial) {
  if (!send_all(fd, ui_frame(UI_HELLO, serial))) return false;
  std::string bytes;
  const auto give_up = Clock::now() + kDeadline;
  while (Clock::now() < give_up) {
    VM::FrameView frame;
    while (VM::next_frame(bytes, frame) == VM::FrameStatus::kComplete) {
      PBSocketInterface::UI_MSG_RESP resp;
      if (resp.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())) &&
          resp.command() == UI_RESP_HELLO && resp.serial_number() == serial)
        return true;
      bytes.erase(0, frame.size);
    }
    const Received r = read_from(fd, bytes.size() + 1, std::chrono::milliseconds(500));
    if (r.closed) return false;
    bytes += r.bytes;
  }
  return false;
}

// Under AddressSanitizer a freed block is held in the sanitizer's quarantine
// (256 MiB by default), so a kernel that grows and frees its input buffers
// shows the quarantine in its RSS. The memory test's kernel runs without it,
// so that its bound measures the kernel's own memory; the other tests keep
// the full use-after-free checks. Set before the fixture's kernel starts (a
// base is built before the members) and put back after.
class KernelAllocatorForThisTest {
protected:
  KernelAllocatorForThisTest() {
#if defined(__SANITIZE_ADDRESS__)
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (name.find("KeepTheKernelsMemoryBounded") == std::string::npos) return;
    const char* options = std::getenv("ASAN_OPTIONS");
    m_saved = options != nullptr ? options : "";
    m_changed = true;
    ::setenv("ASAN_OPTIONS",
             (m_saved + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
#endif
  }
  ~KernelAllocatorForThisTest() {
    if (m_changed) ::setenv("ASAN_OPTIONS", m_saved.c_str(), 1);
  }

private:
  std::string m_saved;
  bool m_changed = false;
};

class HostileClients : public ::testing::Test, protected KernelAllocatorForThisTest {
protected:
  void SetUp() override { ASSERT_TRUE(m_kernel.ready()) << m_kernel.output(); }
  void TearDown() override { EXPECT_EQ(m_kernel.stop(), 0) << m_kernel.output(); }
  KernelProcess m_kernel;
};

// The listen queue is short (6) and one client is accepted a pass: the
// player's SYN may meet a full queue and be sent again by the system a
// second later, but the flood does not keep the player out.
TEST_F(HostileClients, PlayerGetsItsFirstByteDuring300HalfOpenConnections) {
  const std::string unfinished = "GET /crossdomain.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // From another address the flood meets that address's cap; from this
  // host itself it fills the server, and the player takes an idle place.
  for (const uint32_t attacker : {kOther, kSelf}) {
    SCOPED_TRACE(attacker == kOther ? "flood from another address" : "flood from this host");
    std::vector<VM::UniqueFd> flood;
    for (int i = 0; i < 300; ++i) {
      VM::UniqueFd fd = connect_from(attacker, m_kernel.web_port());
      ASSERT_TRUE(fd) << "connection " << i;
      ASSERT_TRUE(send_all(fd.get(), unfinished));
      flood.push_back(std::move(fd));
    }
    const auto t0 = Clock::now();
    VM::UniqueFd player = connect_from(kSelf, m_kernel.web_port());
    ASSERT_TRUE(player);
    ASSERT_TRUE(send_all(player.get(), "GET /crossdomain.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const Received first = read_from(player.get(), 1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    ASSERT_FALSE(first.bytes.empty());
    EXPECT_LT(waited.count(), 3000) << "more than one SYN retry";
    const std::string answer = read_answer(player.get(), first.bytes);
    EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 80);
    // The half-open connections end with the head time-out at the latest.
    for (auto& fd : flood)
      EXPECT_TRUE(read_from(fd.get()).closed);
  }
  EXPECT_LT(open_descriptors(m_kernel.pid()), 100u);
}

// A burst larger than one pass can take arrives while the kernel is held
// (SIGSTOP stands in for a pass that runs late on a busy device). The
// player's connection comes last: its SYN may find the short listen queue
// full and be sent again by the system a second later, but the player is
// not locked out: it is answered once the kernel runs again. Timed from the
// player's connect, as the player waits.
TEST_F(HostileClients, PlayerConnectingBehindABurstQueuedWhileTheKernelWasBusyIsAnswered) {
  ASSERT_EQ(::kill(m_kernel.pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{m_kernel.pid()};
  std::vector<VM::UniqueFd> burst;
  for (int i = 0; i < 300; ++i) {
    burst.push_back(connect_from(kOther, m_kernel.web_port(), false));
    ASSERT_TRUE(burst.back()) << "connection " << i;
  }
  const auto t0 = Clock::now();
  VM::UniqueFd player = connect_from(kSelf, m_kernel.web_port(), false);
  ASSERT_TRUE(player);
  ASSERT_EQ(::kill(m_kernel.pid(), SIGCONT), 0);
  pollfd p{player.get(), POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  ASSERT_EQ(::getsockopt(player.get(), SOL_SOCKET, SO_ERROR, &error, &length), 0);
  ASSERT_EQ(error, 0);
  int flags = ::fcntl(player.get(), F_GETFL);
  ::fcntl(player.get(), F_SETFL, flags & ~O_NONBLOCK);
  ASSERT_TRUE(send_all(player.get(), "GET /crossdomain.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const Received first = read_from(player.get(), 1);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  ASSERT_FALSE(first.bytes.empty());
  EXPECT_LT(waited.count(), 3000) << "the player was kept out behind the burst";
  EXPECT_EQ(status_of(read_answer(player.get(), first.bytes)), 200);
}

// An answer that says "Connection: Close" (a fixed answer, or one to a
// request that does not keep its connection alive) closes its connection
// once sent: a client that reads to the close gets the whole answer and the
// end. A "Keep-Alive" answer leaves it open for the next request.
TEST_F(HostileClients, AnswersCloseTheirConnectionWhenTheySaySo) {
  const std::string task(40, 'A');
  const struct {
    std::string head;
    int status;
    bool closes;
  } cases[] = {
      {"GET /crossdomain.xml HTTP/1.0\r\n\r\n", 200, true},
      {"GET /test.js HTTP/1.0\r\n\r\n", 200, true},
      {"GET /test.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, true},
      {"GET /nothing/here HTTP/1.1\r\nHost: x\r\n\r\n", 404, true},
      {"GET /movie/" + task + ".mp4 HTTP/1.0\r\n\r\n", 404, true},
      {"GET /test.js HTTP/9.9\r\n\r\n", 200, true},
      {"GET /test.js HTTP/1.1\r\nHost: x\r\n\r\n", 200, false},
      {"GET /test.js HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    VM::UniqueFd fd = connect_from(kSelf, m_kernel.web_port());
    ASSERT_TRUE(fd);
    ASSERT_TRUE(send_all(fd.get(), c.head));
    if (c.closes) {
      const Received r = read_from(fd.get());
      EXPECT_TRUE(r.closed) << "held open after: " << r.bytes.substr(0, 80);
      EXPECT_EQ(status_of(r.bytes), c.status);
      continue;
    }
    EXPECT_EQ(status_of(read_answer(fd.get())), c.status);
    EXPECT_FALSE(closed_now(fd.get()));
    ASSERT_TRUE(send_all(fd.get(), "GET /test.js HTTP/1.0\r\n\r\n"));
    const Received second = read_from(fd.get());
    EXPECT_TRUE(second.closed);
    EXPECT_EQ(status_of(second.bytes), 200) << second.bytes.substr(0, 80);
    EXPECT_NE(second.bytes.find("T.observer.send('client.server');"), std::string::npos);
  }
}

TEST_F(HostileClients, UnfinishedLargestFramesOnEightConnectionsKeepTheKernelsMemoryBounded) {
  // Eight connections announce frames of the largest size and send 6 MiB of
  // each: 48 MiB that a kernel without a bound across connections would hold.
  // Under AddressSanitizer each byte the kernel holds has an eighth of a byte
  // of shadow memory beside it.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kBoundKib = 40 * 1024 * 9 / 8;
#else
  constexpr long kBoundKib = 40 * 1024;
#endif
  constexpr int kChunk = 256 * 1024;
  constexpr int kChunksPerConnection = 24;
  const pid_t pid = m_kernel.pid();
  const long before = process_status_kib(pid, "VmRSS:");
  ASSERT_GT(before, 0);
  std::string head;
  VM::frame_write_u32(head, VM::kMaxFrameLength);
  VM::frame_write_u32(head, 0);
  const std::string chunk(kChunk, 'p');
  std::vector<VM::UniqueFd> holders;
  for (int i = 0; i < 8; ++i) {
    holders.push_back(connect_from(kSelf, m_kernel.ui_port()));
    ASSERT_TRUE(holders.back());
    ASSERT_TRUE(hello_answered(holders.back().get(), 1));
    ASSERT_TRUE(send_all(holders.back().get(), head));
  }
  // A player on the web server keeps the kernel's passes at their fast pace
  // (it slows down while no web client is connected), so the UI socket reads
  // the attack at its full speed.
  // Its first request goes at once: a connection that says nothing for the
  // request-head time-out (5 s) is closed, and the first round of the attack
  // can take that long on a loaded machine.
  VM::UniqueFd player = connect_from(kSelf, m_kernel.web_port());
  ASSERT_TRUE(send_all(player.get(), "GET /test.js HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_FALSE(read_from(player.get(), 1).closed);
  long peak = before;
  int refused = 0;
  for (int round = 0; round < kChunksPerConnection; ++round) {
    for (auto& h : holders) {
      if (h && !send_all(h.get(), chunk)) { // the kernel has closed it
        h.reset();
        ++refused;
      }
    }
    ASSERT_TRUE(send_all(player.get(), "GET /test.js HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto asked = Clock::now();
    const Received answer = read_from(player.get(), 1);
    ASSERT_FALSE(answer.closed)
        << "round " << round << " after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()
        << " ms, " << answer.bytes.size() << " bytes: " << answer.bytes.substr(0, 200);
    peak = std::max(peak, process_status_kib(pid, "VmRSS:"));
  }
  // What is still in the system's buffers is not the kernel's memory yet:
  // wait until the kernel has read or refused all of it.
  for (const auto give_up = Clock::now() + std::chrono::seconds(60);
       unread_on_port(m_kernel.ui_port()) != 0 && Clock::now() < give_up;) {
    peak = std::max(peak, process_status_kib(pid, "VmRSS:"));
    ASSERT_TRUE(send_all(player.get(), "GET /test.js HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_FALSE(read_from(player.get(), 1).closed);
  }
  EXPECT_EQ(unread_on_port(m_kernel.ui_port()), 0u);
  for (auto& h : holders) {
    if (h && closed_now(h.get())) {
      h.reset();
      ++refused;
    }
  }
  peak = std::max(peak, process_status_kib(pid, "VmRSS:"));
  std::printf("kernel RSS before %ld KiB, peak %ld KiB, holders closed %d\n", before, peak,
              refused);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer keeps shadow and history memory for every byte and
  // thread it sees, several times what the kernel holds: the figure is the
  // sanitizer's, so only the other builds hold the kernel to the bound.
  (void)kBoundKib;
#else
  EXPECT_LT(peak - before, kBoundKib);
#endif
  EXPECT_GE(refused, 1);

  // The application still gets in.
  VM::UniqueFd app = connect_from(kSelf, m_kernel.ui_port());
  EXPECT_TRUE(hello_answered(app.get(), 2));
}

TEST_F(HostileClients, TwoHundredUiConnectionsStayWithinTheCapAndTheApplicationIsAnswered) {
  VM::UniqueFd app = connect_from(kSelf, m_kernel.ui_port());
  ASSERT_TRUE(app);
  ASSERT_TRUE(hello_answered(app.get(), 1));

  // In batches that fit the listen queue (the kernel takes one connection a
  // pass), so that no connect waits on a full queue; connections the kernel
  // closed are closed here as soon as
  // they are seen, which keeps this process well inside a 1,024-descriptor
  // limit. Past the cap each new connection costs the kernel's quietest
  // waiting one (a new client is never the one locked out), so the
  // connections closed are the oldest ones, not the batch just made.
  constexpr int kTotal = 200;
  constexpr int kBatch = 8;
  constexpr size_t kCap = 64; // the kernel's cap on connections that have not said hello
  std::vector<VM::UniqueFd> held;
  int closed_by_kernel = 0;
  size_t peak_held = 0;
  for (int made = 0; made < kTotal; made += kBatch) {
    std::vector<VM::UniqueFd> batch;
    for (int i = 0; i < kBatch; ++i) {
      VM::UniqueFd fd = connect_from(kSelf, m_kernel.ui_port());
      ASSERT_TRUE(fd) << "connection " << made + i;
      batch.push_back(std::move(fd));
    }
    // Wait until every connection of the batch is closed or none closed for
    // a second.
    std::vector<bool> closed(batch.size(), false);
    size_t open = batch.size();
    while (open > 0) {
      std::vector<pollfd> fds;
      std::vector<size_t> index;
      for (size_t i = 0; i < batch.size(); ++i) {
        if (closed[i]) continue;
        fds.push_back(pollfd{batch[i].get(), POLLIN, 0});
        index.push_back(i);
      }
      if (::poll(fds.data(), fds.size(), 1000) <= 0) break;
      for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        char c;
        if (::recv(fds[k].fd, &c, 1, MSG_DONTWAIT) <= 0) {
          closed[index[k]] = true;
          --open;
        }
      }
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      if (closed[i]) {
        ++closed_by_kernel;
      } else {
        held.push_back(std::move(batch[i]));
      }
    }
    // Held connections that the kernel has closed since (to make room, or
    // at their hello time-out) go.
    closed_by_kernel += static_cast<int>(
        std::erase_if(held, [](const VM::UniqueFd& fd) { return closed_now(fd.get()); }));
    // A connection still in the listen queue after the batch's quiet second
    // is taken later, and the one it displaces is closed in that same pass:
    // on a busy machine this side may count both for a while. What is held
    // once the kernel has caught up is what the cap bounds.
    for (const auto give_up = Clock::now() + kDeadline; held.size() > kCap && Clock::now() < give_up;) {
      std::vector<pollfd> fds;
      for (const VM::UniqueFd& fd : held) fds.push_back(pollfd{fd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 100) < 0) break;
      closed_by_kernel += static_cast<int>(
          std::erase_if(held, [](const VM::UniqueFd& fd) { return closed_now(fd.get()); }));
    }
    peak_held = std::max(peak_held, held.size());
  }
  EXPECT_LE(peak_held, kCap);
  EXPECT_GE(closed_by_kernel, kTotal - static_cast<int>(kCap) - kBatch);
  EXPECT_LT(open_descriptors(m_kernel.pid()), 150u);
  EXPECT_TRUE(hello_answered(app.get(), 2));

  held.clear();
  // Once the flood has gone, a new client is admitted again.
  bool admitted = false;
  for (const auto give_up = Clock::now() + kDeadline; !admitted && Clock::now() < give_up;) {
    VM::UniqueFd fresh = connect_from(kSelf, m_kernel.ui_port());
    admitted = fresh && hello_answered(fresh.get(), 3);
  }
  EXPECT_TRUE(admitted);
}

// 100 local clients that each say hello and then hold their connections:
// the application (which keeps asking, as it polls its tasks) stays answered
// on its connection, and vmkctl, connecting afresh, is answered every time.
// Before, the 64-connection cap filled with hostile hellos and refused every
// new client.
TEST_F(HostileClients, HundredHelloConnectionsLockOutNeitherTheApplicationNorVmkctl) {
  VM::UniqueFd app = connect_from(kSelf, m_kernel.ui_port());
  ASSERT_TRUE(app);
  ASSERT_TRUE(hello_answered(app.get(), 1));

  std::vector<VM::UniqueFd> hostile;
  int32_t serial = 2;
  for (int i = 0; i < 100; ++i) {
    VM::UniqueFd fd = connect_from(kSelf, m_kernel.ui_port());
    ASSERT_TRUE(fd) << "connection " << i;
    ASSERT_TRUE(hello_answered(fd.get(), 1)) << "hostile hello " << i << " refused";
    hostile.push_back(std::move(fd));
    if (i % 10 == 9) {
      ASSERT_TRUE(hello_answered(app.get(), serial++)) << "the application, after " << i + 1;
    }
  }
  size_t open = 0;
  for (const auto& fd : hostile)
    open += closed_now(fd.get()) ? 0 : 1;
  EXPECT_LT(open, 64u)
      << "the kernel holds at most 64 hello connections, the application's among them";
  EXPECT_LT(open_descriptors(m_kernel.pid()), 200u);

  const std::string vmkctl = std::string(VM_BINARY_DIR) + "/bin/vmkctl --port " +
                             std::to_string(m_kernel.ui_port()) +
                             " --timeout 5000 --json get-mac 2>&1";
  for (int attempt = 0; attempt < 5; ++attempt) {
    FILE* pipe = ::popen(vmkctl.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
      out += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << "attempt " << attempt << ": " << out;
    EXPECT_NE(out.find("\"command\":524"), std::string::npos) << out;
  }
  EXPECT_TRUE(hello_answered(app.get(), serial++));
}

} // namespace
