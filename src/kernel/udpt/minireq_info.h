#pragma once
// The data of a reliable-UDP mini request (18 bytes, every field in the
// device's little-endian order) and the 12-byte header of a minipiece
// (big-endian on the wire). A minipiece covers sub-piece bytes
// midx * 1350 up to (midx + 1) * 1350.

#include <cstdint>

inline constexpr uint32_t kMinipieceSize = 1350;

struct minireq_info {
  static constexpr int kSize = 18;

  uint32_t piece = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t midx = 0;
  uint16_t check = 0;

  // Computes the check (sum of the complements of the nine words, check
  // taken as zero) and stores it.
  void set_check();
  // True when the sum of the complements of all nine words, check included,
  // is 0.
  bool check_mini_req() const;
  // 18 wire bytes. REQUIRES: out has 18 bytes.
  void write(uint8_t* out) const;
  // From 18 wire bytes. REQUIRES: in has 18 bytes.
  static minireq_info read(const uint8_t* in);
};

struct minipece {
  static constexpr int kSize = 12;

  uint32_t piece = 0;
  uint32_t offset = 0;
  uint32_t midx = 0;

  // Converts all three fields between network and host byte order in place
  // (the same operation serves both directions).
  void mntohl();
};
