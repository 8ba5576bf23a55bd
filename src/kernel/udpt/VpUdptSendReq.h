#pragma once
// CVpUdptSendReq: the requesting side of a connection. A sub-piece request
// from the upper layer becomes one mini request per 1350-byte minipiece; the
// requests pass through the connection's window, the answering minipieces
// are collected into one buffer per sub-piece, and each completed sub-piece
// goes up as a type-7 node in a posted receive buffer. It measures the
// round-trip time on the first sub-piece of each probe, answers the progress
// query and the cancel. Its tick runs the serving side's tick first.
//
// Threads: the set's thread, except rcv_quantity() (any thread), which
// takes m_mutex.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/udpt/CCongestionWindow.h"
#include "kernel/udpt/VpUdptSendPiece.h"

class CVpUdptSendReq : public CVpUdptSendPiece {
public:
  struct rcvd_subpiece_cell {
    std::vector<uint8_t> subpiece_buf_ptr_; // no room until the first minipiece
    int32_t length = 0;
    int32_t received = 0;
  };

  CVpUdptSendReq(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state);
  ~CVpUdptSendReq() override;

  int32_t get_download() const override { return m_statics.get_download(); }
  int32_t rcv_quantity(uint32_t piece, uint32_t offset) override;
  int cancel(uint32_t piece, uint32_t offset, uint32_t length) override;

  // 0 when the cell of the sub-piece has its buffer, -1 when no cell.
  int alloc_subpiece_buf(uint32_t piece, uint32_t offset);
  // Stores one minipiece into its cell (ignored when out of place).
  void save_minipiece(const uint8_t* data, int32_t length, uint32_t piece, uint32_t offset,
                      uint32_t midx);

  const CCongestionWindow& window() const { return m_window; }
  CCongestionWindow& window() { return m_window; }
  size_t request_queue_size() const { return m_requests.size(); }

protected:
  // A sub-piece request from the upper layer (node type 6).
  void post_request(std::unique_ptr<CVpPerIOPkt> unit);
  // A received minipiece (command 6).
  void on_minipiece(std::unique_ptr<CVpPacket> packet);
  // Serving side, then the requesting side's periodic work.
  void tick_request();

private:
  using cell_iterator = std::map<uint64_t, rcvd_subpiece_cell>::iterator;
  // alloc_subpiece_buf and save_minipiece for a cell already found.
  // REQUIRES: m_mutex held.
  static bool give_room(rcvd_subpiece_cell& cell);
  void store_minipiece(cell_iterator it, const uint8_t* data, int32_t length, uint32_t midx);
  void fill_window();
  void process_received();
  void return_finished();

  std::map<uint64_t, rcvd_subpiece_cell> rcvd_subpiece_map_; // guarded by m_mutex
  std::list<uint64_t> m_finished;                            // guarded by m_mutex
  mutable std::recursive_mutex m_mutex;
  // Mini requests not yet in the window, each with its sub-piece's key:
  // the window is filled a sub-piece's run at a time, and reading the key
  // from each waiting request (thousands under a lifted window, cold by
  // the time they move) cost more than moving them.
  struct queued_request {
    uint64_t key;
    std::unique_ptr<CVpPacket> packet;
  };
  std::deque<queued_request> m_requests;
  CCongestionWindow m_window;
  std::deque<std::unique_ptr<CVpPacket>> m_received; // guarded by m_mutex
  uint32_t m_request_number = 0;
  local_timer m_stat_timer{5000};
  int64_t m_probe_time = 0;
  uint64_t m_probe_key = 0;
  bool m_probe_idle = true;
};
