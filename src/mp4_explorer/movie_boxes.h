#pragma once
// The leaf boxes that describe the movie, its tracks and their media: file
// type, movie/track/media headers, handler, media headers of video and sound,
// data information, sample descriptions and the edit list. Each reads its
// fields from its payload (rejecting any that overrun it) and writes them back
// in the same order and widths.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mp4_explorer/Box.h"

// Version and the 3 raw flag bytes that lead the payload of a full box.
struct full_box_header {
  uint8_t version = 0;
  std::array<uint8_t, 3> flags{};

  bool read(class box_reader& reader);
  void write(byte_buffer& buffer) const;
};

// A leaf kept as its raw payload bytes (ftyp, dinf, stsd).
class raw_box : public Box {
public:
  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  std::string _payload;
};

class ftyp_box : public raw_box {
public:
  using raw_box::raw_box;
  ftyp_box(const ftyp_box& other) = default;
};

class dinf_box : public raw_box {
public:
  using raw_box::raw_box;
};

class stsd_box : public raw_box {
public:
  using raw_box::raw_box;
};

class mvhd_box : public Box {
public:
  using Box::Box;
  mvhd_box(const mvhd_box& other) = default;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  uint64_t _creation_time = 0;
  uint64_t _modification_time = 0;
  uint32_t _time_scale = 0;
  uint64_t _duration = 0;
  uint32_t _rate = 0;
  uint16_t _volume = 0;
  uint16_t _reserved1 = 0;
  std::array<uint32_t, 2> _reserved2{};
  std::array<uint32_t, 9> _matrix{};
  std::array<uint32_t, 6> _pre_defined{};
  uint32_t _next_track_id = 0;
};

class tkhd_box : public Box {
public:
  using Box::Box;
  tkhd_box(const tkhd_box& other) = default;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  uint64_t _creation_time = 0;
  uint64_t _modification_time = 0;
  uint32_t _track_id = 0;
  uint32_t _reserved1 = 0;
  uint64_t _duration = 0;
  std::array<uint32_t, 2> _reserved2{};
  uint16_t _layer = 0;
  uint16_t _alternate_group = 0;
  uint16_t _volume = 0;
  uint16_t _reserved3 = 0;
  std::array<uint32_t, 9> _matrix{};
  uint32_t _width = 0;
  uint32_t _height = 0;
};

class mdhd_box : public Box {
public:
  using Box::Box;
  mdhd_box(const mdhd_box& other) = default;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  uint64_t _creation_time = 0;
  uint64_t _modification_time = 0;
  uint32_t _time_scale = 0;
  uint64_t _duration = 0;
  std::array<uint8_t, 2> _language{};
  uint16_t _pre_defined = 0;
};

class hdlr_box : public Box {
public:
  using Box::Box;
  hdlr_box(const hdlr_box& other) = default;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }
  virtual std::string handler_type() const { return _handler_type; }

  full_box_header _header;
  uint32_t _pre_defined = 0;
  std::string _handler_type;
  std::array<uint32_t, 3> _reserved{};
  std::string _name; // with any terminating zero byte it carries
};

class vmhd_box : public Box {
public:
  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  uint16_t _graphics_mode = 0;
  std::array<uint16_t, 3> _opcolor{};
};

class smhd_box : public Box {
public:
  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  uint16_t _balance = 0;
  uint16_t _reserved = 0;
};

class elst_box : public Box {
public:
  struct _elst_item {
    uint64_t _segment_duration = 0;
    uint64_t _media_time = 0;
    uint16_t _media_rate_integer = 0;
    uint16_t _media_rate_fraction = 0;
  };

  using Box::Box;
  int parse_payload(const uint8_t* data, uint64_t size) override;
  int serialize(byte_buffer& buffer) const override;
  bool is_leaf_class() const override { return true; }

  full_box_header _header;
  std::vector<_elst_item> _entries;
};
