// A task's control data over a real control file: pieces finished close
// together share one save of the file (a save and rename per piece held the
// network pass on the disk), the first after a quiet second is saved at
// once, and what waits is saved by the task's timer (once a dispatch pass).
#include "kernel/Task/CVmTaskControlData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "kernel/common/VmClock.h"
#include "kernel/common/VmTempDir_test.h"
#include "kernel/common/VmUtf.h"
#include "kernel/fcb/CVmFaultyFileIo.h"
#include "kernel/fcb/CVpPersist.h"

namespace {

// Counts the control file's saves (each writes its temporary file once).
class CountingFileIo : public FileSystem::CVmFaultyFileIo {
public:
  ssize_t pwrite(int fd, const void* buffer, size_t length, int64_t offset) override {
    ++m_writes;
    return CVmFaultyFileIo::pwrite(fd, buffer, length, offset);
  }
  int writes() const { return m_writes; }

private:
  int m_writes = 0;
};

class ControlDataSaves : public ::testing::Test {
protected:
  void SetUp() override {
    m_path = string_to_wstring(m_dir.file("task.dat"));
    auto store = std::make_unique<CVpPersist>(L"vmp://task", m_path,
                                              string_to_wstring(m_dir.path()) + L"/", 1281);
    store->init(kPieces);
    m_control = std::make_unique<CVmTaskControlData>(std::move(store));
    FileSystem::set_file_io(&m_io);
  }
  void TearDown() override { FileSystem::set_file_io(nullptr); }

  // The pieces the control file on disk marks.
  uint32_t pieces_on_disk() const {
    std::ifstream in(wstring_to_string(m_path), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<uint8_t, std::string>> records;
    EXPECT_EQ(CVpPersist::build_index(file, records), 0);
    CVpBitField marked(kPieces);
    for (const auto& [type, value] : records)
      if (type == PIST_BITFIELD) marked.load_hex(value);
    return marked.set_count();
  }

  static constexpr uint32_t kPieces = 40;
  VM::ManualClock m_clock;
  VM::ScopedClock m_use{m_clock};
  VM::test::TempDir m_dir;
  std::wstring m_path;
  CountingFileIo m_io;
  std::unique_ptr<CVmTaskControlData> m_control;
};

TEST_F(ControlDataSaves, PiecesFinishedTogetherShareOneSaveMadeByTheTimer) {
  // Twenty pieces in 100 ms, as a fast media server brings them.
  for (uint32_t p = 0; p < 20; ++p) {
    m_control->set_piece(p);
    m_clock.advance(5);
  }
  EXPECT_EQ(m_control->set_count(), 20u) << "every piece is known at once";
  EXPECT_LE(m_io.writes(), 1) << "saves for 20 pieces in 100 ms";
  EXPECT_EQ(pieces_on_disk(), 1u) << "the first piece after a quiet second is saved at once";

  EXPECT_TRUE(m_control->flush_pieces());
  EXPECT_EQ(pieces_on_disk(), 20u);
  EXPECT_EQ(m_control->save_error(), 0);
  const int writes = m_io.writes();
  EXPECT_FALSE(m_control->flush_pieces()) << "nothing left to save";
  EXPECT_EQ(m_io.writes(), writes);

  // A slow download (a piece every few seconds) saves each piece at once.
  m_clock.advance(3000);
  m_control->set_piece(30);
  EXPECT_EQ(pieces_on_disk(), 21u);
}

TEST_F(ControlDataSaves, AFullDiskShowsAtTheTimersSave) {
  m_control->set_piece(0);
  m_io.fail_writes(".dat", ENOSPC);
  m_control->set_piece(1);
  EXPECT_TRUE(m_control->flush_pieces());
  EXPECT_EQ(m_control->save_error(), 3);
  EXPECT_EQ(pieces_on_disk(), 1u) << "the previous file stays";
}

} // namespace
