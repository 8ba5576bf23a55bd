#pragma once
// IForTask: the task as the data context, the strategies and the peers see
// it through its net grid: piece state, rates and the task's download token.
// CVmNetGrid implements it; tests implement it with a small fake. Operations
// whose name and signature also appear in CVmPeerTaskInterface are the same
// operation (the grid overrides both with one body).
//
// Threads: kernel thread-pool thread only.

#include <cstdint>

#include "kernel/common/VmPeer.h"

class IPiece;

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
};
