#pragma once
// IForTask: the task as the data context, the strategies and the peers see
// it through its net grid: piece state, rates and the task's download token.
// CVmNetGrid implements it; tests implement it with a small fake. Operations
// whose name and signature also appear in CVmPeerTaskInterface are the same
// operation (the grid overrides both with one body).
//
// Threads: kernel thread-pool thread only.

#include <cstdint>
#include <set>

#include "kernel/common/VmNet.h"
#include "kernel/common/VmPeer.h"

class CVpBitField;
class IPiece;
class IVmPeer;

class IForTask {
public:
  virtual ~IForTask() = default;

  // Bit count of the task's piece bitfield.
  virtual uint32_t get_piece_count() = 0;
  // The first piece at or after `index` that the task does not hold; the
  // piece count when it holds every piece from there on.
  virtual uint32_t first_missing_from(uint32_t index) = 0;
  // Per mille; 1000 when the task holds every piece.
  virtual uint32_t get_download_progress() = 0;
  virtual bool task_has_piece(uint32_t piece) = 0;
  // The key-data range (last piece, piece count) of the media file that
  // holds `piece`; both 0 when the task names none.
  virtual void get_key_data_range(uint32_t piece, uint32_t& last, uint32_t& count) = 0;
  // The task's 20-byte id; all zero when no task is attached.
  virtual VM::peer get_pairid() = 0;
  // Current rate of the bytes received from peers that are not media servers.
  virtual uint64_t get_peer_rate() = 0;
  // 0 while the piece cache is full, otherwise the task's download rate.
  virtual uint64_t get_task_down_token() = 0;
  // Sets the download bucket's rate only; the stored download rate stays.
  virtual void set_download_token_rate(uint64_t rate) = 0;
  // Lifts a rate limit the task carries from its start.
  virtual void recovery_download_rate() = 0;
  // The piece map of the task's pieces being downloaded.
  virtual IPiece* get_piece() = 0;
  // In the urgent set, or (with check_window) the window's first piece.
  virtual bool is_urgent_piece(uint32_t piece, bool check_window) = 0;

  // --- what the strategies read of the task ---
  // Each has a neutral default so that small fakes need not answer it; the
  // grid overrides these (several share a name and signature with its other
  // faces and are overridden by that one body).
  virtual uint32_t get_download_speed() { return 0; }
  virtual int32_t get_unchoke_peer_count() { return 0; }
  virtual int32_t get_upload_peer_count() { return 0; }
  virtual uint32_t get_max_download_peer_count() { return 0; }
  // 1 father, 2 entity, 3 boot, 4 live, 5 and 6 virtual, 7 small video.
  virtual int32_t get_task_type() { return 2; }
  // -1 when no state is held for the small-file kind; 0 while it is wanted.
  virtual int32_t get_small_file_state(int32_t) { return -1; }
  virtual bool is_upload_only() { return false; }
  // 1281 running, 1282 stopped, 1283 paused.
  virtual int32_t get_task_state() { return 0; }
  virtual bool is_task_running() { return get_task_state() == 1281; }
  // -1 when the task may not upload, else the upload peers the process may
  // still add.
  virtual int32_t get_spare_upload_peer_count();
  // The task's piece bitfield (empty without a piece map).
  virtual const CVpBitField& bitfield();
  // The urgent pieces the task named (ascending).
  virtual std::set<uint32_t> get_urgent_pieces() { return {}; }
  // Whether `piece` of `length` bytes is the task's last piece.
  virtual bool is_last_piece(uint32_t piece, uint32_t) { return piece + 1 >= get_piece_count(); }
  // Bytes of the piece (kPieceSize for every piece but a shorter last one).
  virtual uint32_t get_piece_length(uint32_t) { return static_cast<uint32_t>(kPieceSize); }
  // The grid's mode; 1 keeps the request strategy on the sliding window.
  virtual int32_t get_grid_mode() { return 0; }
  // Seed sub-file (metafile, description) requests are due for peers.
  virtual bool seed_subfile_requests_due() { return false; }
  // Lets the seed sub-files take requests of the peer's budget (pieces,
  // sub-pieces, lowered in place); 0.
  virtual int32_t allocate_seed_subfile_requests(IVmPeer*, int32_t&, int32_t&, int32_t, uint32_t) { return 0; }
  // Requests the current stream state wants first (heads); budgets as above.
  virtual int32_t allocate_stream_state_requests(IVmPeer*, int32_t&, int32_t&, int32_t) { return 0; }
  // Where the next allocation is to start (piece 0: anywhere).
  virtual void get_specified_request_position(uint32_t& piece, uint32_t& subpiece) {
    piece = 0;
    subpiece = 0;
  }
};
