/*
 * Checks the sample table lookups against values worked out by hand, on small movies built in
 * memory, so no media file is needed. Most tests start from example_track and change one table at
 * a time, which ties a failure to that table. The box lookups for time and key frames are tested
 * on their own before find_sync_samples, which combines them.
 */
#include "mp4_explorer/mp4_sample_table.h"

#include <gtest/gtest.h>

#include "mp4_explorer/mp4_test_support.h"

namespace {

using mp4_test::track_spec;

// Time scale 1000, stts {(3,1000),(2,500)}, sizes {10..50}, stsc {(1,2,1),(3,1,1)},
// stco {100,300,500}, stss {1,4}.
track_spec example_track() {
  track_spec t;
  t.stts = {{3, 1000}, {2, 500}};
  t.sizes = {10, 20, 30, 40, 50};
  // Each entry gives the first chunk, the samples per chunk and the description index: chunks 1
  // and 2 hold two samples each, chunk 3 holds one.
  t.stsc = {{1, 2, 1}, {3, 1, 1}};
  t.stco = {100, 300, 500};
  t.stss = {1, 4};
  t.has_stss = true;
  return t;
}

TEST(SampleTable, ExpandsTheExampleTrack) {
  mp4_content_t content;
  mp4_test::make_movie(content, 1000);
  trak_box* trak = mp4_test::add_track(*content.moov, example_track());
  std::vector<mp4_content_t::_sample_info_t> list;
  ASSERT_EQ(mp4_build_sample_table(content, *trak, list), 0);
  ASSERT_EQ(list.size(), 5u);
  const uint64_t durations[] = {1000, 1000, 1000, 500, 500};
  const uint64_t starts[] = {0, 1000, 2000, 3000, 3500};
  // Chunk 1 at 100 holds sizes 10 and 20, so its samples lie at 100 and 110; chunk 2 at 300 holds
  // 30 and 40, giving 300 and 330; the last sample is alone at 500.
  const uint64_t offsets[] = {100, 110, 300, 330, 500};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].duration, durations[i]) << i;
    EXPECT_EQ(list[i].start, starts[i]) << i;
    EXPECT_EQ(list[i].offset, offsets[i]) << i;
    EXPECT_EQ(list[i].size, (i + 1) * 10) << i;
    EXPECT_EQ(list[i].track_id, 1u);
  }
}

TEST(SampleTable, SttsLookups) {
  stts_box stts("stts", 0);
  stts._entries = {{3, 1000}, {2, 500}};
  // The track lasts 3 * 1000 + 2 * 500 = 4000. Sample 6, one past the end, answers that total, and
  // so does any higher number tried here.
  const std::pair<uint32_t, uint64_t> to_time[] = {{1, 0}, {4, 3000}, {6, 4000}, {7, 4000}};
  for (auto [n, t] : to_time) {
    uint64_t time = 99;
    EXPECT_EQ(stts.sample_to_time(n, time), 0);
    EXPECT_EQ(time, t) << n;
  }
  uint64_t unused = 0;
  // Sample numbers start at 1, so 0 is an error.
  EXPECT_EQ(stts.sample_to_time(0, unused), -1);
  // A time on a boundary belongs to the sample that ends there: 1000 gives sample 1 and 1001 gives
  // sample 2. Time 0 still gives sample 1, and 5000, past the end, gives the last sample.
  const std::pair<uint64_t, uint32_t> to_sample[] = {{0, 1},    {1, 1},    {1000, 1},
                                                     {1001, 2}, {3001, 4}, {5000, 5}};
  for (auto [t, n] : to_sample) {
    uint32_t sample = 0;
    EXPECT_EQ(stts.time_to_sample(t, sample), 0);
    EXPECT_EQ(sample, n) << t;
  }
}

TEST(SampleTable, KeyFrameSearch) {
  mp4_content_t content;
  mp4_test::make_movie(content, 1000);
  trak_box* trak = mp4_test::add_track(*content.moov, example_track());
  const stss_box& stss = *trak->_mdia->_minf->_stbl->_stss;
  // The start times of samples 1 and 4, which the search below compares with.
  EXPECT_EQ(stss._sync_times, (std::vector<uint64_t>{0, 3000}));
  // The search goes back to the last key frame at or before the time: 2999 falls to 0, while 3000
  // stays where it is.
  const std::tuple<uint64_t, uint64_t, uint32_t> cases[] = {
      {0, 0, 1}, {2999, 0, 1}, {3000, 3000, 4}, {9000, 3000, 4}};
  for (auto [in, out, sample] : cases) {
    uint64_t time = in;
    uint32_t n = 0;
    EXPECT_EQ(stss.find_sync_sample(time, n), 0);
    EXPECT_EQ(time, out) << in;
    EXPECT_EQ(n, sample) << in;
  }
  track_spec late = example_track();
  // The first key frame starts at 1000, so a time of 500 has none before it and moves forward to
  // that one.
  late.stss = {2};
  trak_box* second = mp4_test::add_track(*content.moov, late);
  uint64_t time = 500;
  uint32_t n = 0;
  EXPECT_EQ(second->_mdia->_minf->_stbl->_stss->find_sync_sample(time, n), 0);
  EXPECT_EQ(time, 1000u);
  EXPECT_EQ(n, 2u);

  // An stss that lists no key frame still answers: the first sample.
  track_spec none = example_track();
  none.stss = {};
  trak_box* third = mp4_test::add_track(*content.moov, none);
  time = 2500;
  n = 0;
  EXPECT_EQ(third->_mdia->_minf->_stbl->_stss->find_sync_sample(time, n), 0);
  EXPECT_EQ(time, 0u);
  EXPECT_EQ(n, 1u);
}

TEST(SampleTable, VariantsOfTheTables) {
  mp4_content_t content;
  mp4_test::make_movie(content, 1000);
  // Time scale 0: every duration and start is 0.
  track_spec zero = example_track();
  zero.time_scale = 0;
  // A common sample size.
  track_spec common = example_track();
  common.sizes.clear();
  common.common_size = 512;
  common.common_count = 5;
  // Offsets from a co64 only.
  track_spec wide = example_track();
  wide.stco.clear();
  // The last offset is one more than 32 bits can hold, so a lookup that cut it short would answer
  // 0.
  wide.co64 = {100, 300, 0x100000000ull};
  std::vector<mp4_content_t::_sample_info_t> list;
  ASSERT_EQ(mp4_build_sample_table(content, *mp4_test::add_track(*content.moov, zero), list), 0);
  for (const auto& s : list) EXPECT_EQ(s.duration + s.start, 0u);
  ASSERT_EQ(mp4_build_sample_table(content, *mp4_test::add_track(*content.moov, common), list), 0);
  for (const auto& s : list) EXPECT_EQ(s.size, 512u);
  // The second sample of chunk 1: 100 + 512.
  EXPECT_EQ(list[1].offset, 612u);
  ASSERT_EQ(mp4_build_sample_table(content, *mp4_test::add_track(*content.moov, wide), list), 0);
  EXPECT_EQ(list[4].offset, 0x100000000ull);
}

// Each case breaks one rule of an otherwise valid track and must be refused as a whole.
TEST(SampleTable, RangeErrorsAnswerMinusOne) {
  struct bad_case {
    const char* name;
    track_spec spec;
  };
  std::vector<bad_case> cases;
  {
    track_spec t = example_track();
    t.sizes.pop_back(); // stsz shorter than stts
    cases.push_back({"short stsz", t});
  }
  {
    track_spec t = example_track();
    // Chunk 1 takes two samples, and chunk 2 then asks for five when three are left.
    t.stsc = {{1, 2, 1}, {2, 5, 1}}; // more samples than stts describes
    cases.push_back({"stsc overruns samples", t});
  }
  {
    track_spec t = example_track();
    // The first run claims chunks 1 to 8, but the table ends after two, so the third lookup fails.
    t.stsc = {{1, 1, 1}, {9, 1, 1}}; // runs past the chunk table
    t.stco = {100, 300};
    cases.push_back({"chunk index beyond table", t});
  }
  {
    track_spec t = example_track();
    t.sizes.clear();
    // Five samples of this size cannot fit in the 1 << 20 bytes passed to make_movie below.
    t.common_size = 1 << 20;
    t.common_count = 5;
    cases.push_back({"samples larger than the file", t});
  }
  mp4_content_t content;
  mp4_test::make_movie(content, 1000, 1 << 20);
  for (const auto& c : cases) {
    std::vector<mp4_content_t::_sample_info_t> list;
    EXPECT_EQ(mp4_build_sample_table(content, *mp4_test::add_track(*content.moov, c.spec), list), -1)
        << c.name;
  }
  // Missing links.
  trak_box* bare = mp4_test::add_track(*content.moov, example_track());
  // The full expansion needs the stsc, but chunk_offset reads just the offset table and still
  // answers for chunks 1 to 3.
  bare->_mdia->_minf->_stbl->_stsc = nullptr;
  std::vector<mp4_content_t::_sample_info_t> list;
  EXPECT_EQ(mp4_build_sample_table(content, *bare, list), -1);
  uint64_t offset = 0;
  EXPECT_EQ(chunk_offset(*bare, 0, offset), -1);
  EXPECT_EQ(chunk_offset(*bare, 4, offset), -1);
  EXPECT_EQ(chunk_offset(*bare, 3, offset), 0);
  EXPECT_EQ(offset, 500u);
  uint32_t size = 0;
  EXPECT_EQ(bare->_mdia->_minf->_stbl->_stsz->sample_size(0, size), -1);
  EXPECT_EQ(bare->_mdia->_minf->_stbl->_stsz->sample_size(6, size), -1);
}

TEST(SampleTable, FindSyncSamplesMovesAudioToTheVideoKeyFrame) {
  mp4_content_t content;
  mp4_test::make_movie(content, 600);
  track_spec video;
  video.stts = {{9, 1000}};
  video.sizes.assign(9, 1);
  video.stsc = {{1, 9, 1}};
  video.stco = {0};
  video.stss = {1, 4, 7};
  video.has_stss = true;
  track_spec audio;
  audio.video = false;
  audio.time_scale = 48000;
  audio.stts = {{1000, 1024}};
  audio.sizes.assign(1000, 1);
  audio.stsc = {{1, 1000, 1}};
  audio.stco = {0};
  // Audio first in movie order: the video track is still handled first.
  mp4_test::add_track(*content.moov, audio);
  mp4_test::add_track(*content.moov, video);
  mp4_start_samples starts{};
  // 2400 at scale 600 is 4 s. The video's key frames start at 0, 3000 and 6000, so it goes back to
  // 3 s, which is 144000 in the audio's scale of 48000.
  ASSERT_EQ(find_sync_samples(content, 2400, starts), 0);
  EXPECT_EQ(starts[1], 4u);   // 4000 ms moves back to the key frame at 3000
  EXPECT_EQ(starts[0], 141u); // 144000 / 1024 = 140.625, rounded up
}

TEST(SampleTable, MoreThanEightTracksAreRefused) {
  mp4_content_t content;
  mp4_test::make_movie(content, 1000);
  // Nine valid tracks, one above kMp4MaxTracks, so the count alone causes the refusal.
  for (int i = 0; i < 9; ++i) mp4_test::add_track(*content.moov, example_track());
  mp4_start_samples starts{};
  EXPECT_EQ(find_sync_samples(content, 0, starts), -1);
}

} // namespace
