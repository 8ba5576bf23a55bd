#include "kernel/Task/CVmSmallVideoTask.h"

#include <gtest/gtest.h>

#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskPieces.h"

namespace {

VM::peer clip_hash() {
  uint8_t b[20] = {0x5A};
  return VM::peer(b, 20);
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

} // namespace
