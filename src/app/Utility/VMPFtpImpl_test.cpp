// The FTP upload's copy loop without a server: a fake connection asks for
// bytes the way libcurl's read callback does, taking as much as it has room
// for, and the local file is either a real file or a stdio stream over a
// fake that fails on cue.

#include "app/Utility/VMPFtpImpl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

} // namespace
