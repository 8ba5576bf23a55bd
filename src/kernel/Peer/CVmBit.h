#pragma once
// CVmBit: one piece being downloaded, as a vector of 16 KiB sub-pieces with
// their states, plus the result its owner reported (0 open, 1 failed,
// 2 done). A sub-piece is addressed by its byte offset in the piece
// (offset >> kSubPieceShift); offsets past the last sub-piece address nothing and are
// refused. Used on the kernel network thread only, except the result, which
// is set and read under the owning array's lock.

#include <cstdint>
#include <vector>

#include "kernel/Peer/CVmSubBit.h"
#include "kernel/Peer/req_parameter.h"

class IVmRequestPeer;

class CVmBit {
public:
  static constexpr int64_t kStaleMs = 30000;
  enum Result : int32_t { kOpen = 0, kFailed = 1, kDone = 2 };

  CVmBit();
  ~CVmBit();
  CVmBit(const CVmBit&) = delete;
  CVmBit& operator=(const CVmBit&) = delete;

  // length / 16384 sub-pieces; a last piece's remainder is one more, shorter
  // sub-piece.
  void init(int32_t piece_index, bool is_last, uint32_t length);

  // 1 when the piece became complete, 0 when not, -1 when the sub-piece is
  // already downloaded or does not exist.
  int32_t subpiece_received(uint32_t offset, IVmRequestPeer* peer, uint32_t shift, int32_t outcome);
  int32_t subpiece_downloaded(uint32_t offset);
  void remove_requester(uint32_t offset, IVmRequestPeer* peer);
  void reset_all();
  bool is_subpiece_done(uint32_t offset) const;
  // Allocates up to n sub-pieces (only p.subpiece when it is not -1; from
  // the start position when p carries one); answers how many. p.subpiece is
  // used as the walk's cursor.
  int32_t alloc_subpieces(IVmRequestPeer* peer, int32_t n, req_parameter& p);

  void set_result(int32_t r) { m_result = r; }
  // A failed piece is first reset to all free; then 0 when complete and
  // reported done, else -1.
  int32_t check_result();
  bool is_untouched() const { return free_count == subpiece_count; }
  bool is_stale() const;

  int32_t piece_index() const { return m_piece_index; }
  int32_t downloaded_count() const { return subpiece_count - free_count - requested_count; }
  const CVmSubBit* sub(uint32_t offset) const;
  CVmSubBit* sub(uint32_t offset);

  int32_t complete = 0;
  int32_t subpiece_count = 0;
  int32_t free_count = 0;
  int32_t requested_count = 0;

private:
  void recount();

  std::vector<CVmSubBit> m_subs;
  int32_t m_result = kOpen;
  int64_t m_created_ms;
  int32_t m_piece_index = -1;
};
