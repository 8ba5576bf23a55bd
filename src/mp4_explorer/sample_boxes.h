#pragma once
// The sample-table leaves: decode-time deltas (stts), composition offsets
// (ctts), sample-to-chunk runs (stsc), sample sizes (stsz), chunk offsets
// (stco, co64) and sync samples (stss), with the lookups on them. Sample
// numbers are 1-based; times are in the track's media time-scale units.
// Lookups only read the box and may run on any thread once the file is parsed.

#include <cstdint>
#include <vector>

#include "mp4_explorer/movie_boxes.h"

class stbl_box;

struct _stts_item {
  uint32_t _sample_count = 0;
  uint32_t _sample_delta = 0;
};

class stts_box : public Box {
public:
  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  // Decode time of sample n; the total duration when n lies beyond the
  // table. -1 when n is 0.
  virtual int sample_to_time(uint32_t n, uint64_t& time) const;
  // The sample covering time t (a time on a boundary belongs to the earlier
  // sample); 1 for t 0, the total sample count beyond the end. Always 0.
  virtual int time_to_sample(uint64_t t, uint32_t& n) const;
  uint64_t total_samples() const;

  full_box_header _header;
  std::vector<_stts_item> _entries;
};

class ctts_box : public Box {
public:
  struct _ctts_item {
    uint32_t _sample_count = 0;
    uint32_t _sample_offset = 0;
  };

  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  std::vector<_ctts_item> _entries;
};

class stsc_box : public Box {
public:
  struct _stsc_item {
    uint32_t _first_chunk = 0;
    uint32_t _samples_per_chunk = 0;
    uint32_t _sample_description_index = 0;
  };

  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  std::vector<_stsc_item> _entries;
};

class stsz_box : public Box {
public:
  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  // Size of sample n; -1 when n is 0 or beyond the sample count.
  virtual int sample_size(uint32_t n, uint32_t& size) const;

  full_box_header _header;
  uint32_t _sample_size = 0;
  uint32_t _sample_count = 0;
  std::vector<uint32_t> _entries; // only when _sample_size is 0
};

class stco_box : public Box {
public:
  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  std::vector<uint32_t> _entries;
};

class co64_box : public Box {
public:
  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  std::vector<uint64_t> _entries;
};

class stss_box : public Box {
public:
  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  // Fills _sync_times from the stbl's stts, one per entry in entry order; an
  // entry with sample number 0 stops the filling with -1.
  virtual int build_sync_times(const stbl_box& stbl);
  // Moves `time` to the key frame at or before it (the first key frame when
  // it lies before every one, the last one when after) and gives that key
  // frame's sample number. Always 0; with no key-frame times, time 0 and
  // the first sample.
  virtual int find_sync_sample(uint64_t& time, uint32_t& sample) const;

  full_box_header _header;
  std::vector<uint32_t> _entries;
  std::vector<uint64_t> _sync_times;
};
