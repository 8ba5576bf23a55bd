/*
 * Checks the trimmed heads that create_head makes from a synthetic one-track movie. The helpers
 * form a path: hundred_samples describes a track, build turns it into source content and trims it
 * at a chosen sample, and new_stbl reaches the resulting sample tables. The tests compare those
 * tables, the start offset and the durations with hand-computed values, then check start samples
 * that must be refused. The last test skips create_head and gives a hand-made head to
 * mp4_outputer.
 */
#include "mp4_explorer/mp4_creater.h"

#include <gtest/gtest.h>

#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/mp4_outputer.h"
#include "mp4_explorer/mp4_test_support.h"

namespace {

using mp4_test::track_spec;

// 100 samples of 10 bytes, 10 per chunk, chunks at 1000, 2000, ... 10000.
track_spec hundred_samples(bool with_stss) {
  track_spec t;
  t.stts = {{100, 1000}};
  t.sizes.assign(100, 10);
  t.stsc = {{1, 10, 1}};
  // Sample n lies in chunk (n - 1) / 10 + 1, so sample 41 opens chunk 5 at offset 5000.
  for (uint32_t c = 1; c <= 10; ++c) t.stco.push_back(c * 1000);
  t.has_stss = with_stss;
  if (with_stss) t.stss = {1, 41, 81};
  return t;
}

struct built {
  mp4_content_t content;
  mp4_head_t head;
  int result = 0;
};

// The source media spans offsets 1000 to 11000. Starts count samples from 1, and the content holds
// a single track, so only starts[0] is set.
std::unique_ptr<built> build(const track_spec& spec, uint32_t start) {
  auto b = std::make_unique<built>();
  mp4_test::make_movie(b->content, 1000);
  b->content.media_offset = 1000;
  b->content.media_size = 10000;
  mp4_test::add_track(*b->content.moov, spec);
  mp4_start_samples starts{};
  starts[0] = start;
  b->result = create_head(b->content, starts, b->head);
  return b;
}

const stbl_box& new_stbl(const built& b) { return *b.head.moov->_traks[0]->_mdia->_minf->_stbl; }

TEST(Mp4Creater, StartAtAKeyFrame) {
  auto b = build(hundred_samples(true), 41);
  ASSERT_EQ(b->result, 0);
  const stbl_box& stbl = new_stbl(*b);
  // Starting at 41 drops 40 samples and leaves 60. Key frames 41 and 81 are renumbered by the same
  // 40, giving 1 and 41.
  ASSERT_EQ(stbl._stts->_entries.size(), 1u);
  EXPECT_EQ(stbl._stts->_entries[0]._sample_count, 60u);
  ASSERT_EQ(stbl._stsc->_entries.size(), 1u);
  EXPECT_EQ(stbl._stsc->_entries[0]._samples_per_chunk, 10u);
  EXPECT_EQ(stbl._stss->_entries, (std::vector<uint32_t>{1, 41}));
  EXPECT_EQ(stbl._stsz->_sample_count, 60u);
  EXPECT_EQ(b->head.start_offset, 5000u);
  EXPECT_EQ(b->head.media_length, 11000u - 5000u);
  // Chunks 5 to 10 remain, whole because sample 41 is the first of its chunk.
  ASSERT_EQ(stbl._stco->_entries.size(), 6u);
  // Rebased: the head, then the source from offset 5000.
  const uint64_t head_size = b->head.ftyp->total_size() + b->head.moov->total_size() + 8;
  EXPECT_EQ(stbl._stco->_entries[0], head_size);
  EXPECT_EQ(stbl._stco->_entries[5], 10000 - 5000 + head_size);
  // 60 samples of 1000 ticks each.
  EXPECT_EQ(b->head.moov->_traks[0]->_mdia->_mdhd->_duration, 60000u);
  EXPECT_EQ(b->head.moov->_mvhd->_duration, 60000u);
  // The serialized head has exactly the size the offsets assume.
  byte_buffer out;
  mp4_outputer outputer;
  ASSERT_EQ(outputer.write_head(b->head, out), 0);
  EXPECT_EQ(out.length(), head_size);
}

TEST(Mp4Creater, StartInsideAChunk) {
  auto b = build(hundred_samples(false), 45);
  ASSERT_EQ(b->result, 0);
  const stbl_box& stbl = new_stbl(*b);
  ASSERT_EQ(stbl._stsc->_entries.size(), 2u);
  // Chunk 5 keeps only samples 45 to 50, six of its ten, so it needs its own stsc entry before the
  // full chunks that follow.
  EXPECT_EQ(stbl._stsc->_entries[0]._first_chunk, 1u);
  EXPECT_EQ(stbl._stsc->_entries[0]._samples_per_chunk, 6u);
  EXPECT_EQ(stbl._stsc->_entries[1]._first_chunk, 2u);
  EXPECT_EQ(stbl._stsc->_entries[1]._samples_per_chunk, 10u);
  EXPECT_EQ(b->head.start_offset, 5040u); // chunk 5 plus samples 41 to 44
  EXPECT_EQ(stbl._stsz->_sample_count, 56u);
  // With key frames, 45 is no key frame: the build fails.
  EXPECT_EQ(build(hundred_samples(true), 45)->result, -1);
}

TEST(Mp4Creater, Failures) {
  track_spec no_header = hundred_samples(false);
  no_header.video = false;
  no_header.sound_header = false;
  // A track with neither a video nor a sound header is refused.
  EXPECT_EQ(build(no_header, 1)->result, -1);
  // The track ends at sample 100, and 0 is below the first sample number.
  EXPECT_EQ(build(hundred_samples(false), 101)->result, -1);
  EXPECT_EQ(build(hundred_samples(false), 0)->result, -1);
  // A start offset at the end of the media data.
  auto b = std::make_unique<built>();
  mp4_test::make_movie(b->content, 1000);
  b->content.media_offset = 1000;
  b->content.media_size = 9000; // ends at chunk 10's offset
  mp4_test::add_track(*b->content.moov, hundred_samples(false));
  mp4_start_samples starts{};
  // Sample 91 opens chunk 10 at offset 10000, which is also 1000 + 9000, the end of the media, so
  // nothing would be left to send.
  starts[0] = 91;
  EXPECT_EQ(create_head(b->content, starts, b->head), -1);
}

TEST(Mp4Creater, LargeMediaGetsTheWideMdatHeader) {
  mp4_head_t head;
  head.ftyp = std::make_unique<ftyp_box>("ftyp", 0);
  head.moov = std::make_unique<moov_box>("moov", 0);
  head.moov->add_child(std::make_unique<mvhd_box>("mvhd", 100));
  // With its 8-byte header the mdat would measure exactly 0xFFFFFFFF, and that value already takes
  // the wide form.
  head.media_length = 0xFFFFFFFFull - 8;
  byte_buffer out;
  mp4_outputer().write_head(head, out);
  // The wide header is 16 bytes: a size field of 1, the type, then the 64-bit size.
  const uint8_t* tail = out.data() + out.length() - 16;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail), 8), std::string("\0\0\0\1mdat", 8));
  // One byte less gives 0xFFFFFFFE, which still fits the 8-byte header, so the output ends with
  // the type.
  head.media_length = 0xFFFFFFFFull - 9;
  byte_buffer narrow;
  mp4_outputer().write_head(head, narrow);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(narrow.data() + narrow.length() - 4), 4), "mdat");
}

} // namespace
