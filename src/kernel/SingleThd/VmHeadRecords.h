#pragma once
// The small value records of the compressed MP4 heads machinery.

#include <cstdint>
#include <vector>

// One plain sub-piece of the task that a head file still needs.
struct REQUEST_INFO {
  uint32_t piece = 0;
  uint32_t subpiece = 0;
  friend auto operator<=>(const REQUEST_INFO&, const REQUEST_INFO&) = default;
};

// A sub-piece of an inflated head that the task refused to store.
struct CVmFailSubpieceInfo {
  uint32_t data_offset = 0; // in the inflated head
  uint32_t piece = 0;       // in the task
  uint32_t offset = 0;      // in the piece
  uint32_t length = 0;
};

// One head of the task's list.
struct per_head_info {
  uint32_t index = 0;
  uint64_t plain_offset = 0;
  uint32_t plain_length = 0;
  uint32_t compressed_length = 0;
  // Virtual pieces the compressed copy occupies.
  uint32_t piece_count = 0;
};

struct task_heads_info {
  bool compressed = true;
  int32_t head_count = 0;
  std::vector<per_head_info> heads;
};
