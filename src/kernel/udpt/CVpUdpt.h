#pragma once
// CVpUdpt: the base of one reliable-UDP connection to one remote peer (IPv4
// address and UDP port on the shared UDP port). The connection is one object
// built from a chain of layers, each deriving from the one before:
//
//   CVpUdpt <- CVpUdptSendPiece <- CVpUdptSendReq <- CVpUdptCtrlMsg
//           <- CVpUdptSyn <- CVpUdptRcv
//
// Only CVpUdptRcv is instantiated. The connection set (CVpUdpts) owns every
// connection, feeds it received packets (on_rcv), runs its tick and passes
// its completions to the socket layer.
//
// Threads: everything runs on the connection set's thread except
// rcv_quantity(), which the requesting layer guards with its own lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "kernel/netasio/CVpPerIOPkt.h"
#include "kernel/udpt/CVpPacket.h"
#include "kernel/udpt/CVpUdptStatics.h"
#include "kernel/udpt/VmUdptTypes.h"

class CVpUdpts;

class CVpUdpt {
public:
  // REQUIRES: `set` outlives the connection.
  CVpUdpt(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state);
  virtual ~CVpUdpt();
  CVpUdpt(const CVpUdpt&) = delete;
  CVpUdpt& operator=(const CVpUdpt&) = delete;

  // --- rates and statistics (serving and requesting layers) ---
  // r := max(r, 40000); the connection's bucket and rate word take it.
  virtual void set_rate(uint32_t rate) = 0;
  virtual uint32_t rate_word() const = 0;
  virtual int32_t get_upload() const = 0;
  virtual int32_t get_valid_upload() const = 0;
  virtual int32_t get_avg_valid_upload() const = 0;
  virtual int32_t get_retransmit_rate() const = 0;
  virtual int32_t get_avg_retransmit_rate() const = 0;
  virtual int32_t get_peak_valid_upload() const = 0;
  virtual int32_t usable_packets() const = 0;
  virtual int32_t get_download() const = 0;

  // Periodic work, run by the set's thread on every pass; 0.
  virtual int tick() = 0;
  // Takes a received packet; -1 for none, else 0.
  virtual int on_rcv(std::unique_ptr<CVpPacket> packet) = 0;
  // Sends a packet (raised to the extended form when the connection
  // scrambles); the observer's result. The caller keeps the packet.
  virtual int send(CVpPacket& packet) = 0;
  // Takes a unit from the upper layer: operation 3 a receive buffer,
  // operation 2 a node to send. 0.
  virtual int post(std::unique_ptr<CVpPerIOPkt> unit, int operation) = 0;
  // Serving score used when the upload rate is shared out.
  virtual int32_t score() const = 0;
  // Bytes received so far of a requested sub-piece, -1 when not pending.
  // Any thread.
  virtual int32_t rcv_quantity(uint32_t piece, uint32_t offset) = 0;
  // Cancels a requested sub-piece; 0.
  virtual int cancel(uint32_t piece, uint32_t offset, uint32_t length) = 0;

  bool is_send_req() const { return m_send_req; }
  bool is_recv_data() const { return m_recv_data; }
  int64_t get_start_time() const { return m_start_time; }
  int32_t get_build_mode() const { return m_build_mode; }
  void set_sock(uint32_t id) { m_sock = id; }
  uint32_t sock() const { return m_sock; }
  // True once 2000 ms have passed since construction: a SYN from the peer
  // then counts as a reconnection.
  bool is_new_syn() const;
  // True once more than udpt_time_out (item 95, default 60000 ms) has
  // passed since construction.
  bool is_idle() const;

  uint32_t address() const { return m_address; }
  uint16_t port() const { return m_port; }
  uint64_t key() const { return get_ip_port_idx(m_address, m_port); }
  int32_t state() const { return m_state; }
  int32_t extended() const { return m_extended; }
  int32_t rtt() const { return m_rtt; }
  size_t receive_buffers() const { return m_recv_buffers.size(); }
  const CVpUdptStatics& statics() const { return m_statics; }
  CVpUdpts& set() { return m_set; }

protected:
  // The oldest posted receive buffer, or null.
  std::unique_ptr<CVpPerIOPkt> take_receive_buffer();

  CVpUdpts& m_set;
  CVpUdptStatics m_statics;
  int64_t m_start_time;
  uint32_t m_address;
  uint16_t m_port;
  int32_t m_rtt = 0;
  // Written on the set's thread; read also by CVpUdpts::holds_link from the
  // thread-pool thread.
  std::atomic<int32_t> m_state;
  int32_t m_build_mode = udpt::kModeInitiative;
  bool m_first_delivered = false;
  int32_t m_extended = 0;
  uint32_t m_sock = 0;
  bool m_send_req = false;
  bool m_recv_data = false;
  std::deque<std::unique_ptr<CVpPerIOPkt>> m_recv_buffers;
};
