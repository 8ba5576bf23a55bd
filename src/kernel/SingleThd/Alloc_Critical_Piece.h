#pragma once
// The rarest-first table of the on-demand request strategy. Pieces the task
// lacks are put into buckets by the number of unchoking peers (not media
// servers) that hold them: bucket k holds the pieces with k holders, in
// ascending order; pieces with more holders than the last bucket go into
// none. `current` is the first bucket to serve: 0 before the first rebuild
// (all buckets empty), then the lowest non-empty bucket from 1 up, or
// last + 1 when buckets 1 to last are all empty (bucket 0, the pieces no
// unchoking peer holds, is filled but never served).
// Plain data; owned by CVmStrategyStm. Threads: kernel thread-pool thread.

#include <cstdint>
#include <vector>

// One piece of the task as the last rebuild saw it.
struct Piece_Info {
  bool have = false;
  int32_t holders = 0;
};

// One bucket.
struct Critical_Piece {
  std::vector<uint32_t> pieces;
};

struct Alloc_Critical_Piece {
  explicit Alloc_Critical_Piece(int32_t count)
      : buckets(static_cast<size_t>(count > 0 ? count : 1)),
        last(static_cast<int32_t>(buckets.size()) - 1) {}

  // Empties every bucket and refills them from `infos`; sets `current`.
  void rebuild(const std::vector<Piece_Info>& infos) {
    for (auto& bucket : buckets)
      bucket.pieces.clear();
    for (uint32_t i = 0; i < infos.size(); ++i) {
      if (!infos[i].have && infos[i].holders >= 0 && infos[i].holders <= last) {
        buckets[static_cast<size_t>(infos[i].holders)].pieces.push_back(i);
      }
    }
    current = last + 1;
    for (int32_t k = 1; k <= last; ++k) {
      if (!buckets[static_cast<size_t>(k)].pieces.empty()) {
        current = k;
        break;
      }
    }
  }

  std::vector<Critical_Piece> buckets;
  int32_t last;
  int32_t current = 0;
};
