// A task's control data over a real control file: every finished piece is
// saved at once.
#include "kernel/Task/CVmTaskControlData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"
#include "kernel/common/VmTempDir_test.h"
#include "kernel/fcb/CVpPersist.h"
#include "kernel/fcb/testing/CVmFaultyFileIo.h"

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

// Pieces finishing 5 ms apart, as a fast media server brings them: each
// piece's record is on disk before the next piece is marked, in the order
// they finished, so a kill between two pieces loses no recorded piece.
TEST_F(ControlDataSaves, EachFinishedPieceIsOnDiskBeforeTheNext) {
  for (uint32_t p = 0; p < 20; ++p) {
    const int before = m_io.writes();
    m_control->set_piece(p);
    EXPECT_EQ(m_io.writes(), before + 1) << "piece " << p << " saved by its own write";
    EXPECT_EQ(pieces_on_disk(), p + 1) << "piece " << p;
    m_clock.advance(5);
  }
  EXPECT_EQ(m_control->save_error(), 0);
  // A piece already marked changes nothing on disk.
  const int writes = m_io.writes();
  m_control->set_piece(3);
  EXPECT_EQ(m_io.writes(), writes);
}

TEST_F(ControlDataSaves, AFullDiskShowsAtThePiecesOwnSave) {
  m_control->set_piece(0);
  m_io.fail_writes(".dat", ENOSPC);
  m_control->set_piece(1);
  EXPECT_EQ(m_control->save_error(), 3);
  EXPECT_EQ(pieces_on_disk(), 1u) << "the previous file stays";
}

} // namespace
