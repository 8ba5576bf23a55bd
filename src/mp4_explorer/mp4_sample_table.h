#pragma once
// Lookups over a parsed file's sample tables: per-sample records of a track,
// chunk offsets, key frames and the start sample of every track for a movie
// time. All times here are decode times (composition offsets take no part).
// They only read the tree, so any number of threads may run them on one
// published record. Range errors in the tables answer -1; nothing throws.

#include <array>
#include <cstdint>
#include <vector>

#include "mp4_explorer/mp4_content.h"

class trak_box;

// Room of the head builder's start-sample array: movies with more tracks
// are refused.
constexpr size_t kMp4MaxTracks = 8;
using mp4_start_samples = std::array<uint32_t, kMp4MaxTracks>;

// Offset of chunk n (1-based) from the stco, else the co64; -1 when n is 0,
// beyond the table, or the track has no chunk-offset table.
int chunk_offset(const trak_box& track, uint32_t n, uint64_t& offset);

// Expands a track into one record per sample. -1 when a link the expansion
// needs is missing, stsz holds fewer samples than stts describes, or the
// sample-to-chunk runs do not fit the chunk-offset table or the samples.
int mp4_build_sample_table(const mp4_content_t& content, const trak_box& track,
                           std::vector<mp4_content_t::_sample_info_t>& list);

// One start sample per track (movie order) for movie time t (movie time-scale
// units): tracks with key frames first, each moving t back to its key frame,
// then the others. -1 on a failed lookup, a track without the needed links
// or more than kMp4MaxTracks tracks.
int find_sync_samples(const mp4_content_t& content, uint64_t t, mp4_start_samples& starts);

// A key frame of a track: its 1-based sample number, start and file offset.
struct mp4_key_frame_t {
  uint32_t sample = 0;
  uint64_t start_ms = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The key frames of a track: the samples its stss lists (those inside the
// table), or every sample when it has no stss. -1 as mp4_build_sample_table.
int mp4_key_frames(const mp4_content_t& content, const trak_box& track,
                   std::vector<mp4_key_frame_t>& frames);
