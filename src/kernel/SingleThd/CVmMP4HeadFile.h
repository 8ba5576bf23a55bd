#pragma once
// CVmMP4HeadFile: fetches one MP4 head of an on-demand task, in one of two
// modes, and decides between them:
//   1 the gzip-compressed copy, assembled in the buffer of its base and
//     inflated by the heads manager, plus the sub-pieces of the head's first
//     and last pieces that lie outside the head (edge requests), so those
//     pieces can complete and pass their check;
//   2 the plain bytes, requested as ordinary sub-pieces of the task;
//   3 nothing to fetch (the task holds every piece of the head).
// Only the first head moves from mode 1 to 2 on its own: when its compressed
// copy is too slow (90 s, once extended by 15 s when 80 % has arrived) or
// too few requests could be sent in 15 s. The heads manager also switches a
// head to mode 2 when its compressed copy does not inflate.
//
// Owned by the heads manager; kernel thread-pool thread only.

#include <cstdint>
#include <set>
#include <vector>

#include "kernel/SingleThd/CVmSpecifiedFile.h"
#include "kernel/SingleThd/VmHeadRecords.h"
#include "foundation/VmTimer.h"

class IHeadsGrid;
class IVmPeer;

class CVmMP4HeadFile : public CVmSpecifiedFile {
public:
  enum Mode : int32_t { kCompressed = 1, kPlain = 2, kNothing = 3 };
  static constexpr int32_t kTimeoutS = 90;
  static constexpr int32_t kTimeoutExtensionS = 15;
  static constexpr double kSendCheckS = 15.0;
  static constexpr int32_t kMinSentRequests = 5;
  static constexpr int64_t kFastSubpieceMs = 1500;

  CVmMP4HeadFile(int32_t file_kind, const per_head_info& record, IHeadsGrid& grid);

  void head_record(per_head_info& out) const;
  per_head_info head_record() const;
  // Where the plain bytes end (piece, sub-piece) in mode 1; 0, 0 otherwise.
  void plain_end(uint32_t& piece, uint32_t& subpiece) const;
  // Issues requests to `peer` while `count` is above 0, lowering it by each
  // request. `start` is the first virtual piece of the head (0 for media
  // servers, which address heads by index). `value_a`/`value_b` are the
  // caller's and only travel in the request parameters.
  void issue_head_requests(IHeadsGrid& grid, IVmPeer& peer, int32_t& count, int32_t value_a, int32_t value_b,
                           uint32_t start);
  // Retries refused sub-pieces, marks the file done when nothing is left and
  // may switch the first head from the compressed copy to the plain bytes.
  void check(IHeadsGrid& grid);
  // Keeps a copy of an inflated head whose sub-pieces in `refused` the task
  // did not store (replacing an earlier one).
  void keep_refused_output(const uint8_t* data, uint32_t length, const std::vector<CVmFailSubpieceInfo>& refused);
  // Fetches the plain bytes from now on (the compressed copy failed).
  void switch_to_plain();

  int32_t mode() const { return m_mode; }
  uint32_t index() const { return m_index; }
  int32_t sent_requests() const { return m_sent_requests; }
  int32_t timeout_s() const { return m_timeout_s; }
  bool has_refused_output() const { return !m_refused_output.empty(); }
  const std::set<REQUEST_INFO>& head_requests() const { return m_head_requests; }
  const std::set<REQUEST_INFO>& edge_requests() const { return m_edge_requests; }

private:
  void issue_from(std::set<REQUEST_INFO>& set, IHeadsGrid& grid, IVmPeer& peer, int32_t& count,
                  bool fast, int32_t value_a);
  void log_mode_change(const char* why);

  uint32_t m_index;
  uint64_t m_plain_offset;
  uint32_t m_plain_length;
  uint32_t m_compressed_length;
  int32_t m_mode = kCompressed;
  std::vector<uint8_t> m_refused_output;
  std::vector<CVmFailSubpieceInfo> m_refused;
  std::set<REQUEST_INFO> m_head_requests;
  std::set<REQUEST_INFO> m_edge_requests;
  int32_t m_sent_requests = 0;
  bool m_timing_started = false;
  int32_t m_timeout_s = kTimeoutS;
  bool m_timeout_extended = false;
  VM::timer m_stopwatch;
};
