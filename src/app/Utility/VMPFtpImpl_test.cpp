// The FTP upload's copy loop without a server: a fake connection asks for
// bytes the way libcurl's read callback does, taking as much as it has room
// for, and the local file is either a real file or a stdio stream over a
// fake that fails on cue. Last, one upload to a loopback server that refuses
// the file once it has every byte.

#include "app/Utility/VMPFtpImpl.h"

#include "platform/Dispatch.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = VMPFtpImpl::kBufferSize;

std::string bytesOf(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Asks the loop for bytes with a repeating pattern of room sizes until the
// loop reports the end (0) or a failure (-1); remembers every answer.
struct FakeConnection {
  explicit FakeConnection(std::vector<size_t> roomPattern) : room(std::move(roomPattern)) {}

  std::vector<size_t> room;
  std::string received;
  std::vector<int64_t> given;

  int64_t drain(VMPFtpImpl& ftp, size_t maxEvents = 100000) {
    std::vector<char> buffer;
    for (size_t i = 0; i < maxEvents; ++i) {
      const size_t capacity = room[i % room.size()];
      buffer.assign(capacity, '\0');
      const int64_t n = ftp.onStreamEventHasSpaceAvailable(buffer.data(), capacity);
      given.push_back(n);
      if (n <= 0) return n;
      received.append(buffer.data(), static_cast<size_t>(n));
    }
    return 1; // never ended
  }
};

class FtpCopyLoop : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vm.ftploop." + std::to_string(::getpid()) + "." +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::shared_ptr<VMPFtpImpl> uploaderOver(const std::string& content) {
    const auto path = m_dir / "local.bin";
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    auto ftp = VMPFtpImpl::initWithFilePathName(path.string(), "ftp://127.0.0.1:1/f", "x", "u", "p");
    ftp->setFileStream(VmpFile(std::fopen(path.c_str(), "rb")));
    return ftp;
  }

  fs::path m_dir;
};

TEST_F(FtpCopyLoop, FileGoesOutWholeBlockByBlockWhateverRoomTheConnectionHas) {
  struct Case {
    size_t size;
    std::vector<size_t> room;
  };
  const Case cases[] = {
      {70000, {65536}},           // more room than a block: one block an event
      {70000, {1000, 50000, 7}},  // partial takes: the rest of a block goes before the next read
      {kBlock, {kBlock}},         // exactly one block
      {kBlock + 1, {1}},          // one byte at a time across the boundary
      {0, {65536}},               // an empty file ends at the first event
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << ", first room " << c.room.front());
    const std::string content = bytesOf(c.size, static_cast<unsigned>(c.size));
    auto ftp = uploaderOver(content);
    FakeConnection connection{c.room};
    EXPECT_EQ(connection.drain(*ftp), 0);
    EXPECT_EQ(connection.received, content);
    // No hand-over crosses a block boundary: each block is read only after
    // the whole previous one has been taken.
    size_t offset = 0;
    for (int64_t n : connection.given) {
      if (n <= 0) break;
      EXPECT_LE(offset % kBlock + static_cast<size_t>(n), kBlock) << "at offset " << offset;
      offset += static_cast<size_t>(n);
    }
    // The end of the file is not yet "sent": that waits for the server's word.
    EXPECT_EQ(ftp->ftpSendState(), VMPFtpImpl::kSending);
    EXPECT_EQ(connection.drain(*ftp, 1), 0) << "the end stays the end";
  }
}

TEST_F(FtpCopyLoop, BlocksOf32768ThenTheRest) {
  auto ftp = uploaderOver(bytesOf(70000, 1));
  FakeConnection connection{{1 << 20}};
  EXPECT_EQ(connection.drain(*ftp), 0);
  EXPECT_EQ(connection.given, (std::vector<int64_t>{32768, 32768, 4464, 0}));
}

// A local file whose reads fail after `good` bytes.
struct FailingFile {
  std::string data;
  size_t good = 0;
  size_t pos = 0;
  size_t reads = 0;

  static ssize_t read(void* cookie, char* buf, size_t size) {
    auto* self = static_cast<FailingFile*>(cookie);
    ++self->reads;
    if (self->pos >= self->good) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min(size, self->good - self->pos);
    std::memcpy(buf, self->data.data() + self->pos, n);
    self->pos += n;
    return static_cast<ssize_t>(n);
  }

  VmpFile open() {
    cookie_io_functions_t io{};
    io.read = &FailingFile::read;
    return VmpFile(fopencookie(this, "rb", io));
  }
};

TEST_F(FtpCopyLoop, ReadFailureFailsTheUploadAfterTheGoodBytes) {
  for (size_t good : {size_t{0}, size_t{1000}, kBlock, size_t{40000}}) {
    SCOPED_TRACE(good);
    FailingFile file{bytesOf(70000, 9), good};
    auto ftp = VMPFtpImpl::initWithFilePathName("/unused", "ftp://127.0.0.1:1/f", "x", "u", "p");
    ftp->setFileStream(file.open());
    FakeConnection connection{{65536}};
    EXPECT_EQ(connection.drain(*ftp), -1) << "a failed read is no end of file";
    EXPECT_EQ(connection.received, file.data.substr(0, good));
    EXPECT_EQ(ftp->ftpSendState(), VMPFtpImpl::kFailed);
  }
}


// An FTP server on loopback that takes the whole file and then refuses to
// store it: 451 where 226 would confirm it. One session; a guard of 60 s on
// every wait so a broken client cannot hang the test (and a loaded machine's
// slow one is still served).
class RefusingFtpServer {
public:
  RefusingFtpServer() : m_listener(listenLoopback(m_port)) {
    m_thread = std::thread([this] { serve(); });
  }
  ~RefusingFtpServer() {
    if (m_thread.joinable()) m_thread.join();
  }
  int port() const { return m_port; }
  size_t received() const { return m_received.load(); }

private:
  static int listenLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "no loopback listener";
    port = ntohs(a.sin_port);
    return fd;
  }
  static int acceptOne(int listener) {
    pollfd p{listener, POLLIN, 0};
    const int fd = ::poll(&p, 1, 60000) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
    ::close(listener);
    return fd;
  }
  static void say(int fd, const std::string& line) {
    const std::string out = line + "\r\n";
    (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }
  void serve() {
    const int control = acceptOne(m_listener);
    if (control < 0) return;
    say(control, "220 ready");
    std::string pending;
    int dataListener = -1;
    char buffer[4096];
    for (;;) {
      size_t end = pending.find("\r\n");
      if (end == std::string::npos) {
        pollfd p{control, POLLIN, 0};
        const ssize_t n = ::poll(&p, 1, 60000) == 1 ? ::recv(control, buffer, sizeof buffer, 0) : 0;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        continue;
      }
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      const std::string verb = line.substr(0, line.find(' '));
      if (verb == "USER") {
        say(control, "331 password please");
      } else if (verb == "PASS") {
        say(control, "230 in");
      } else if (verb == "PWD") {
        say(control, "257 \"/\"");
      } else if (verb == "CWD") {
        say(control, "250 ok");
      } else if (verb == "TYPE") {
        say(control, "200 ok");
      } else if (verb == "EPSV") {
        int dataPort = 0;
        dataListener = listenLoopback(dataPort);
        say(control, "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort) + "|)");
      } else if (verb == "STOR" && dataListener >= 0) {
        say(control, "150 go ahead");
        const int data = acceptOne(dataListener);
        dataListener = -1;
        for (ssize_t n; data >= 0 && (n = ::recv(data, buffer, sizeof buffer, 0)) > 0;)
          m_received += static_cast<size_t>(n);
        if (data >= 0) ::close(data);
        say(control, "451 Requested action aborted: file not stored");
      } else if (verb == "QUIT") {
        say(control, "221 bye");
        break;
      } else {
        say(control, "502 not here");
      }
    }
    if (dataListener >= 0) ::close(dataListener);
    ::close(control);
  }

  int m_port = 0;
  int m_listener;
  std::atomic<size_t> m_received{0};
  std::thread m_thread;
};

class FtpEvents : public VMPFtpStreamDelegate {
public:
  void streamHandleEvent(VMPFtpImpl& ftp, VMPFtpStreamEvent event) override {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::to_string(static_cast<int>(event)) + ":" + std::to_string(ftp.ftpSendState()));
    m_cv.notify_all();
  }
  // The events once an end (16) or an error (8) came, or after 10 s.
  std::vector<std::string> untilTheEnd() {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& l : m_lines)
        if (l.rfind("16:", 0) == 0 || l.rfind("8:", 0) == 0) return true;
      return false;
    });
    return m_lines;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
};

// The server took every byte and then refused the file: the upload is not
// "sent" (the file's end alone does not make it so), it failed.
TEST_F(FtpCopyLoop, AFileTheServerRefusesAfterTakingItIsNotSent) {
  const std::string content = bytesOf(70000, 5);
  const auto path = m_dir / "report.txt";
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  RefusingFtpServer server;
  auto ftp = VMPFtpImpl::initWithFilePathName(path.string(), "ftp://127.0.0.1:" + std::to_string(server.port()) + "/f",
                                              "x", "u", "p");
  auto events = std::make_shared<FtpEvents>();
  ftp->setStreamDelegate(events);
  ASSERT_TRUE(ftp->uploadStart(platform::dispatch::create_serial_queue("ftp.refused.events")));
  const auto lines = events->untilTheEnd();
  EXPECT_EQ(server.received(), content.size());
  EXPECT_EQ(ftp->ftpSendState(), VMPFtpImpl::kFailed);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "8:2") << ::testing::PrintToString(lines);
  for (const auto& l : lines) EXPECT_NE(l.substr(0, 3), "16:") << ::testing::PrintToString(lines);
}

// A remote name is no condition of starting: an empty one leaves the folder's
// URL, and the upload starts and then fails as any refused upload does (an
// error event, state 2) rather than being refused before it starts.
TEST_F(FtpCopyLoop, AnEmptyRemoteNameStartsAndThenFails) {
  const auto path = m_dir / "report.txt";
  std::ofstream(path, std::ios::binary) << "report";
  auto ftp = VMPFtpImpl::initWithFilePathName(path.string(), "ftp://127.0.0.1:1/f", "", "u", "p");
  auto events = std::make_shared<FtpEvents>();
  ftp->setStreamDelegate(events);
  EXPECT_TRUE(ftp->uploadStart(platform::dispatch::create_serial_queue("ftp.noname.events")));
  const auto lines = events->untilTheEnd();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "8:2") << ::testing::PrintToString(lines);
  EXPECT_EQ(ftp->ftpSendState(), VMPFtpImpl::kFailed);
}

} // namespace
