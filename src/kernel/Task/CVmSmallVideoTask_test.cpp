#include "kernel/Task/CVmSmallVideoTask.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskPieces.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/fcb/VmFileSystem.h"

namespace small_video_task_test {

namespace fs = std::filesystem;

VM::peer clip_hash() {
  uint8_t b[20] = {0x5A};
  return VM::peer(b, 20);
}

// A type-7 clip served the way the application plays one: added, started,
// fetched piece by piece by a grid from the media server's file (here a
// local file), read back through read_buffer. The clip's length is not a
// whole number of pieces, so the last piece is short.
class SmallVideoPlay : public ::testing::Test {
protected:
  static constexpr uint32_t kClipBytes = 3 * 262144 + 6155;

  void SetUp() override {
    m_source = fs::temp_directory_path() /
               ("vm_small_video_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::mt19937 random(7);
    m_bytes.resize(kClipBytes);
    for (auto& c : m_bytes)
      c = static_cast<char>(random());
    std::ofstream(m_source, std::ios::binary).write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
    fake_fs::reset();
    // Storage holds the clip as one file of its own length.
    file_system_load_file(clip_hash(), L"", nullptr, L"", L"", CVpBitField(), kClipBytes, false);
    set_peers_factory([this](ITaskForNet& task) {
      auto grid = std::make_unique<CVmFakeGrid>(task, m_source.string(), 1);
      m_grid = grid.get();
      return grid;
    });
  }
  void TearDown() override {
    set_peers_factory({});
    fs::remove(m_source);
  }
  std::string read_all(CVmSmallVideoTask& task) {
    std::string out(kClipBytes, '\0');
    for (uint64_t at = 0; at < kClipBytes; at += 65536) {
      const int32_t n = static_cast<int32_t>(std::min<uint64_t>(65536, kClipBytes - at));
      if (task.read_buffer(L"clip", at, n, 0, out.data() + at) != 0)
        return "read failed at " + std::to_string(at);
    }
    return out;
  }

  fs::path m_source;
  std::string m_bytes;
  CVmFakeGrid* m_grid = nullptr;
};

// A clip is fetched whole and read back once the network side placed it
// (here at 0, as a type-7 clip's grid does); its progress stays 0
// throughout (the task answers 0 for progress, as for its play status).
TEST_F(SmallVideoPlay, AStartedClipIsFetchedWholeAndReadBackWithProgressZero) {
  CVmSmallVideoTask task(clip_hash(), L"clip", kClipBytes, 7);
  EXPECT_EQ(task.start(1281), 0);
  ASSERT_NE(m_grid, nullptr);
  task.set_small_video_offset_size(0, kClipBytes);
  EXPECT_EQ(task.get_offset(), 0);
  // The last piece ends exactly at the clip's last byte, not one short.
  EXPECT_EQ(task.get_piece_size(3), 6155);
  EXPECT_TRUE(task.is_last_piece(3));

  std::vector<uint32_t> progress;
  for (int run = 0; run < 4; ++run) {
    m_grid->run();
    progress.push_back(task.get_download_progress());
  }
  EXPECT_EQ(progress, (std::vector<uint32_t>{0, 0, 0, 0}));
  task::task_info info;
  task.get_task_info(info);
  EXPECT_EQ(info.progress, 0u);
  EXPECT_EQ(read_all(task), m_bytes);
}

// The start places no clip of either type: the network side does, and a
// placement after the start is the one taken.
TEST_F(SmallVideoPlay, AStartPlacesNoClipAndALaterPlacementIsTaken) {
  for (const uint8_t type : {7, 8}) {
    CVmSmallVideoTask task(clip_hash(), L"clip", kClipBytes, type);
    if (type == 8) task.init_bitfield_from(CVpBitField(8));
    task.start(1281);
    task.start(1281);
    EXPECT_EQ(task.get_offset(), -1) << "type " << int(type);
    char b[4];
    EXPECT_EQ(task.read_buffer(L"clip", 0, 4, 0, b), -1) << "type " << int(type);
    task.set_small_video_offset_size(262144, kClipBytes);
    EXPECT_EQ(task.get_offset(), 262144) << "type " << int(type);
    EXPECT_TRUE(task.has_piece(0)) << "type " << int(type); // before the clip
  }
}

TEST(SmallVideoTask, PiecesOutsideTheClipAreMarkedPresent) {
  struct Case {
    int64_t offset;
    uint64_t size;
    uint32_t source_pieces;
    const char* bits;
  } cases[] = {
      {600000, 100000, 6, "110111"}, // begin 2, end 2
      {0, 400000, 4, "0011"},        // clip at 0 ending in piece 1
      {262144, 262144, 3, "101"},
      {5000000, 10, 3, "111"},       // beyond the bitfield: clamped
  };
  for (const auto& c : cases) {
    CVmSmallVideoTask task(clip_hash(), L"clip", 1, 8);
    EXPECT_TRUE(task.init_bitfield_from(CVpBitField(c.source_pieces, true)));
    EXPECT_EQ(task.set_small_video_offset_size(c.offset, c.size), 0);
    EXPECT_EQ(task.copy_bitfield().to_string(), c.bits) << c.offset;
  }
}

TEST(SmallVideoTask, SecondPlacementChangesNothingAndAnswersTheFirstOffset) {
  CVmSmallVideoTask task(clip_hash(), L"clip", 100000, 8);
  task.init_bitfield_from(CVpBitField(6));
  EXPECT_EQ(task.set_small_video_offset_size(600000, 100000), 0);
  EXPECT_EQ(task.set_small_video_offset_size(0, 5), 600000);
  EXPECT_EQ(task.get_size(), 100000u);
  EXPECT_EQ(task.get_piece_size(2), 175712);
  EXPECT_EQ(task.get_piece_size(3), 262144);
  EXPECT_FALSE(task.is_last_piece(1));
  EXPECT_TRUE(task.is_last_piece(2));
  EXPECT_FALSE(task.init_bitfield_from(CVpBitField(9))); // has bits, size not 0
}

// A peer's push of an empty sub-file places nothing: the true placement
// after it still takes, with the clip's real size.
TEST(SmallVideoTask, AnEmptyPushLeavesTheClipForItsTruePlacement) {
  CVmSmallVideoTask task(clip_hash(), L"clip", 100000, 8);
  task.init_bitfield_from(CVpBitField(6));
  EXPECT_EQ(task.set_small_video_offset_size(0, 0), -1);
  EXPECT_LT(task.get_offset(), 0);
  EXPECT_EQ(task.set_small_video_offset_size(600000, 100000), 0);
  EXPECT_EQ(task.get_offset(), 600000);
  EXPECT_EQ(task.get_size(), 100000u);
  EXPECT_EQ(task.copy_bitfield().to_string(), "110111");
}

TEST(SmallVideoTask, PieceSizesOfAClipPastFourGibDoNotWrap) {
  CVmSmallVideoTask task(clip_hash(), L"clip", 300000, 8);
  int64_t offset = int64_t{5} << 30; // 5 GiB
  task.init_bitfield_from(CVpBitField(30000));
  EXPECT_EQ(task.set_small_video_offset_size(offset, 300000), 0);
  uint32_t first = static_cast<uint32_t>(offset / 262144);
  EXPECT_EQ(task.get_piece_size(first), 262144);
  EXPECT_EQ(task.get_piece_size(first + 1), 300000 - 262144);
}

TEST(SmallVideoTask, ReadsNeedTheOffsetAndTheTaskName) {
  CVmSmallVideoTask task(clip_hash(), L"clip", 1000, 7);
  char buf[4];
  EXPECT_EQ(task.read_buffer(L"clip", 0, 4, 0, buf), -1); // offset not known yet
  task.set_small_video_offset_size(0, 1000);
  EXPECT_EQ(task.read_buffer(L"other", 0, 4, 0, buf), -1);
  EXPECT_EQ(task.get_task_type(), 7);
  EXPECT_EQ(task.copy_bitfield().bit_total(), 1u); // the clip's own piece count
}

TEST(SmallVideoTask, ReportsOneSubFileAndClearsErasedPieces) {
  CVmSmallVideoTask task(clip_hash(), L"clip", 1000, 7);
  task::task_info info;
  task.get_subfile_infos(info);
  ASSERT_EQ(info.subfiles.size(), 1u);
  EXPECT_EQ(info.subfiles.front().name, L"clip");
  EXPECT_EQ(info.subfiles.front().length, 1000u);
  task.on_downloaded(0, true);
  EXPECT_TRUE(task.has_piece(0));
  task.on_erase_piece(0);
  EXPECT_FALSE(task.has_piece(0));
}

TEST(UrgentPieces, FirstPiecesOfEachFileAndTheTwoAtItsEnd) {
  struct Case {
    std::vector<uint64_t> lengths;
    uint32_t head;
    std::set<uint32_t> urgent;
  } cases[] = {
      {{10 * 262144ull, 2 * 262144ull}, 4, {0, 1, 2, 3, 8, 9, 10, 11}},
      {{1000000}, 4, {0, 1, 2, 3}},
      {{100}, 4, {0}},
  };
  for (const auto& c : cases) {
    std::vector<CSubFileInfo> files;
    for (uint64_t l : c.lengths)
      files.push_back(CSubFileInfo{L"f", 0, l});
    std::set<uint32_t> out;
    urgent_pieces_of_files(files, c.head, out);
    EXPECT_EQ(out, c.urgent);
  }
}

} // namespace small_video_task_test
