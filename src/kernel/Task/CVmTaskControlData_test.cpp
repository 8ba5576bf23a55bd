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

// The timer runs every dispatch pass (20 to 40 ms): while pieces keep
// arriving it saves at most once per kFlushEveryMs, and what waits is saved
// by the first pass after that, so a kill loses no more than that span.
TEST_F(ControlDataSaves, TheTimerSavesAFastDownloadAFewTimesASecond) {
  constexpr int64_t kPassMs = 40;
  m_control->set_piece(0); // saved at once
  uint32_t piece = 1;
  int saves = 0;
  int64_t waited = 0;
  for (int64_t t = 0; t < 1000; t += kPassMs) {
    m_control->set_piece(piece++);
    if (m_control->flush_pieces(true)) {
      ++saves;
      EXPECT_EQ(pieces_on_disk(), piece) << "a save holds every piece finished so far";
      waited = 0;
    } else {
      EXPECT_LT(waited, CVmTaskControlData::kFlushEveryMs) << "pieces waited too long";
    }
    m_clock.advance(kPassMs);
    waited += kPassMs;
  }
  EXPECT_GE(saves, 3);
  EXPECT_LE(saves, 1000 / CVmTaskControlData::kFlushEveryMs + 1);
  // The pieces stop: the next pass past the span saves the last of them.
  const uint32_t finished = m_control->set_count();
  while (pieces_on_disk() != finished) {
    ASSERT_LE(waited, CVmTaskControlData::kFlushEveryMs + kPassMs);
    m_control->flush_pieces(true);
    m_clock.advance(kPassMs);
    waited += kPassMs;
  }
  EXPECT_FALSE(m_control->flush_pieces(true)) << "nothing left to save";
  // Any other call of the timer (a stop, a check) saves at once.
  m_control->set_piece(piece);
  EXPECT_FALSE(m_control->flush_pieces(true));
  EXPECT_TRUE(m_control->flush_pieces());
  EXPECT_EQ(pieces_on_disk(), piece + 1);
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
