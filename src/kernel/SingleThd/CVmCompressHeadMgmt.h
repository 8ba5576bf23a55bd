#pragma once
// CVmCompressHeadMgmt: the per-grid manager of an on-demand task's MP4 heads.
// It turns the task's heads list into head records, numbers the compressed
// copy of head k with virtual pieces after the task's real pieces
// (B(k) = P + 1 + the piece counts of the heads before it, P = the task's
// piece count; piece P itself belongs to no head), keeps one head file per
// head (the first head apart from the others), stores arriving compressed
// sub-pieces, inflates a complete copy (gzip), checks its length and writes
// the plain bytes into the task as ordinary sub-pieces. It owns the three
// stream states and the current one.
//
// Owned by the net grid; kernel thread-pool thread only; no lock.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kernel/SingleThd/CVmMP4HeadFile.h"
#include "kernel/SingleThd/CVmStmStateBase.h"
#include "kernel/SingleThd/VmHeadRecords.h"
#include "kernel/fcb/VmStorageRecords.h"

class CVmNode;
class IHeadsGrid;
class IVmPeer;

class CVmCompressHeadMgmt {
public:
  using head_files = std::map<uint32_t, std::unique_ptr<CVmMP4HeadFile>>;
  static constexpr int32_t kHeadFileKind = 2;
  // Results of write_plain_subpieces.
  static constexpr int32_t kWritten = 1;
  static constexpr int32_t kRefused = 2;

  explicit CVmCompressHeadMgmt(IHeadsGrid& grid);
  ~CVmCompressHeadMgmt();
  CVmCompressHeadMgmt(const CVmCompressHeadMgmt&) = delete;
  CVmCompressHeadMgmt& operator=(const CVmCompressHeadMgmt&) = delete;

  // Builds the records and head files once (while no heads are held); a
  // later list only updates the compressed flag. Returns 0.
  int32_t init_heads(const std::vector<MP4HeadInfo>& heads, bool compressed);
  // True when the heads are not fetched compressed or a list is held.
  bool has_heads_info() const;
  void reset_heads();

  // A compressed sub-piece: head -1 when the sender gave no index (the
  // piece number then names it). 0 stored or passed on, -1 no head file,
  // -2 the piece lies in no head.
  int32_t write_head_data(IVmPeer& peer, const uint8_t* data, int32_t head, uint32_t piece, uint32_t offset,
                          uint32_t length);
  // Inflates a complete head file: 1 written, 2 some sub-pieces refused
  // (kept for a retry), -1 not gzip, -2 wrong inflated length. After -1 the
  // head's plain bytes are fetched instead; -2 is reported and changes
  // nothing (the head's bytes are the task's ordinary pieces).
  int32_t uncompress_head(CVmMP4HeadFile& file);
  // Writes the whole sub-pieces of [offset, offset + length) from `output`.
  int32_t write_plain_subpieces(CVmMP4HeadFile& file, const uint8_t* output, uint64_t offset, uint32_t length);
  // A head request (kind 6 by piece number, 236 by head index and offset)
  // the peer gives back. 0, -1 no head file, -2 piece in no head.
  int32_t return_head_request(const CVmNode& node, IVmPeer* peer);

  // True when the piece lies in a head that needs no more data.
  bool head_state_of_piece(uint32_t piece, uint32_t& head, uint32_t& base);
  int32_t head_of_piece(uint32_t piece, uint32_t& head) const;
  int32_t base_piece_of_head(uint32_t head, uint32_t& base) const;
  CVmMP4HeadFile* find_head_file(uint32_t head);
  // 1 the first-head map, 2 the others; null for other kinds.
  head_files* head_map(int32_t kind);
  void change_state(int32_t id);
  // Maintenance on every dispatch pass: checks the current state's head
  // files, erases finished ones, and advances the state once its map is
  // empty. Returns 0.
  int32_t erase_finished_heads();

  int32_t allocate_head_requests(IVmPeer& peer, int32_t& count, int32_t value_a, int32_t value_b);
  void get_head_request_info(uint32_t& out_a, uint32_t& out_b);

  IHeadsGrid& grid() { return m_grid; }
  const task_heads_info& heads_info() const { return m_heads; }
  int32_t current_state_id() const { return m_current->state_id(); }
  CVmStmStateBase& current_state() { return *m_current; }

  // zlib inflate with gzip framing into at most `limit` bytes: 0 with the
  // output, -1 not inflatable, -2 longer than `limit` (output cut).
  static int32_t unzip_head(const uint8_t* data, uint32_t length, uint32_t limit, std::vector<uint8_t>& out);

private:
  IHeadsGrid& m_grid;
  task_heads_info m_heads;
  head_files m_first_head;
  head_files m_other_heads;
  std::map<int32_t, std::unique_ptr<CVmStmStateBase>> m_states;
  std::unique_ptr<CVmStmStateBase> m_fallback_state;
  CVmStmStateBase* m_current = nullptr;
};
