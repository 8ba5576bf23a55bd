#pragma once
// mp4_creater: builds the head (ftyp and moov) of a file that starts at the
// key frame at or before a play time and runs to the end of the source media.
// Every chunk offset of the new head points, in the new file (head, then the
// source bytes from head.start_offset on), at the same sample as before.

#include "mp4_explorer/mp4_interfaces.h"
#include "mp4_explorer/mp4_sample_table.h"

class mp4_creater : public i_mp4_creater {
public:
  // 0 / -1; on -1 `head` holds a partial build its owner discards.
  int create(const mp4_content_t& content, mp4_head_t& head, double start_seconds) override;
};

// Builds the head from one start sample per track (movie order). 0 / -1.
int create_head(const mp4_content_t& content, const mp4_start_samples& starts, mp4_head_t& head);

// The trimmed sample-to-chunk table for a track started at sample s, with the
// chunk holding s and the file offset of s. 0 / -1 (nothing emitted, or s
// outside the table).
int output_stsc_atom(const trak_box& track, uint32_t s, stsc_box& out, uint32_t& start_chunk,
                     uint64_t& start_offset);
