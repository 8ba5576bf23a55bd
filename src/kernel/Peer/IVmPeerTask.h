#pragma once
// IVmPeerTask: what a client peer asks of the task it serves (its task link).
// The task's net grid implements it beside CVmPeerTaskInterface; a client
// peer finds it on the object given to attach_task. Tests implement it with
// a small fake task. Every operation runs on the kernel thread-pool thread,
// the thread of the peers' work steps.

#include <cstdint>

#include "kernel/common/VmPeer.h"

class CVmNode;
class CVpBitField;
class IVmPeer;
struct peer_stat_info;
struct task_slide_info;

class IVmPeerTask {
public:
  // Task kinds the peers look at.
  static constexpr int32_t kKindBoot = 3;
  static constexpr int32_t kKindLive = 4;
  static constexpr int32_t kKindSubfiles = 7;
  static constexpr int32_t kKindSubfilesOnly = 8;

  virtual ~IVmPeerTask() = default;

  // --- identity and pieces ---
  virtual int32_t task_kind() = 0;
  // Bit count of the task's bitfield.
  virtual uint32_t piece_count() = 0;
  virtual bool has_piece(uint32_t index) = 0;
  // The task's bitfield (sent to remotes); never null while attached.
  virtual const CVpBitField& bitfield() = 0;
  // Zero when the task has no piece map.
  virtual VM::peer info_hash() = 0;
  // Per mille of the pieces the task holds.
  virtual uint32_t have_percent() = 0;
  // The live window record handed to the live handshake.
  virtual void slide_info(task_slide_info& out) = 0;

  // --- peer counts and slots ---
  virtual int32_t download_peer_count() = 0;
  virtual int32_t upload_peer_count() = 0;
  // +1 / -1; the task passes the change on to the process's count.
  virtual void add_upload_peer_count(int32_t change) = 0;
  virtual void add_download_peer_count(int32_t change) = 0;
  // Whether another download peer may start (the peer strategy's answer).
  virtual bool need_more_peers() = 0;
  // 0 when an interested remote may be unchoked, non-zero to keep it choked.
  virtual int32_t evaluate_peer(IVmPeer& peer) = 0;
  // After a bitfield: 0 download from it, -1 no, -2 nothing to get, -3 not yet.
  virtual int32_t download_decision(IVmPeer& peer) = 0;
  virtual int32_t connected_peer_count() = 0;
  virtual int32_t candidate_peer_count() = 0;
  virtual void offer_fast_peer(IVmPeer& peer) = 0;
  virtual void remove_fast_peer(IVmPeer& peer) = 0;
  // The pool marks the candidate ready again and posts it at the next chance.
  virtual void reset_candidate(const VM::peer& peer_id, uint32_t peer_type, uint32_t priority) = 0;
  // Kept once per IPv4 address for the peer-info report.
  virtual void record_peer_stat(const peer_stat_info& record) = 0;

  // --- requests and data ---
  // Takes back a request node the peer will not complete.
  virtual void return_request(const CVmNode& node, IVmPeer& peer) = 0;
  // The strategy adds up to n request nodes through the peer's send_node.
  virtual void allocate_requests(IVmPeer& peer, int32_t n, uint32_t minipiece_interval) = 0;
  // One more request at an offset of 800,000 or more.
  virtual void count_high_offset_request() = 0;
  // Records once the time from the task's start to event 1, 2 or 3.
  virtual void record_milestone(int32_t event) = 0;
  virtual bool is_key_piece(uint32_t index, bool include_current) = 0;
  virtual uint32_t slide_window_start() = 0;
  virtual uint32_t download_rate() = 0;
  // 0 when the sub-piece was read into `buffer`, else a failure code.
  virtual int32_t read_subpiece(uint8_t* buffer, uint32_t index, uint32_t offset, uint32_t length, int32_t kind,
                                int32_t head) = 0;
  // The task's result of storing received data.
  virtual int32_t write_subpiece(IVmPeer& peer, const uint8_t* data, uint32_t index, uint32_t offset,
                                 uint32_t length) = 0;
  // 1 or 2 seed sub-file, 3 MP4 head piece, 4 media piece.
  virtual int32_t request_kind(IVmPeer& peer, uint32_t index, uint32_t offset) = 0;

  // --- seed sub-files and MP4 heads ---
  // The task's 16-bit sub-file request mask (high byte: JSON description).
  virtual uint16_t subfile_mask() = 0;
  // Mask of the sub-files to fetch given the sizes a remote announced.
  virtual uint16_t choose_subfiles(int32_t torrent_size, int32_t json_size) = 0;
  // The task still has MP4 head records to fetch.
  virtual bool heads_wanted() = 0;
};
