#pragma once
// CVmTcpTransmit: the connection object of a peer connection over TCP, seen
// by the peer layer as a CVmPerHandlePkt. It turns the socket's byte stream
// into message units (first the remote's handshake, then frames of the
// connection's wire dialect) and queued units into bytes. Media-server piece
// data is handed on in blocks of at most 16384 bytes as it arrives.
//
// The socket side is a subclass's (close_socket, remote_ip, after_send,
// connect, write_bytes); it reports every socket event through
// on_io_complete.
//
// Hostile input: a frame the codec calls broken, or more than
// kMaxPendingInput bytes that still do not make a handshake or a frame,
// fail the connection (status -1) and drop the pending bytes; the peer layer
// then closes it.
//
// Threads: on_io_complete runs on the socket's event thread; execute,
// recv_pkt and build_active_session on the peer layer's thread; all take
// m_mutex. send_pkt takes no lock: call it only from the thread that calls
// execute.

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/Protocol/IProtocol.h"
#include "kernel/netasio/CVmIoData.h"
#include "kernel/netasio/CVmPerHandlePkt.h"

class CVmTcpTransmit : public CVmPerHandlePkt {
public:
  static constexpr size_t kReadAreaBytes = 33792;
  static constexpr uint32_t kBlockBytes = 16384;
  // Header bytes before the data of a media-server piece (type 7) and of an
  // MP4-head piece (type 237).
  static constexpr uint32_t kPieceHeaderBytes = 22;
  static constexpr uint32_t kHeadPieceHeaderBytes = 26;
  // Unparsed input beyond this fails the connection: a remote that never
  // completes a frame would otherwise grow our buffer without end. Every
  // frame of every dialect is far smaller (the largest, a media-server
  // message, is 1 MiB).
  static constexpr size_t kMaxPendingInput = (1u << 20) + 64 * 1024;
  static constexpr int32_t kNotConnected = -2;
  // Messages one execute encodes and hands to the socket side.
  static constexpr size_t kSendMessages = 1;

  enum class Mode : int32_t { kFramed = 0, kRaw = 1 };

  // Takes the protocol (may be null in raw mode). With initial bytes they
  // become the pending input and the handshake is parsed at once.
  CVmTcpTransmit(std::unique_ptr<IProtocol> protocol, Mode mode, const uint8_t* initial = nullptr,
                 size_t count = 0);
  ~CVmTcpTransmit() override;
  CVmTcpTransmit(const CVmTcpTransmit&) = delete;
  CVmTcpTransmit& operator=(const CVmTcpTransmit&) = delete;

  // --- CVmPerHandlePkt ---
  // Under the lock: when usable, writes the first queued message (setting
  // "tcp_send_messages": that many) and calls after_send. Answers the status.
  int32_t execute() override;
  int32_t status() override;
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) override;
  int32_t recv_pkt(Units& out) override;
  // close_socket(); 0. Must not be called with the transmit's lock held.
  void close() override;
  int32_t link_type() override { return kLinkTcp; }
  // connect() to the unit's address, without the transmit's lock (the
  // reactor registration must not nest inside it); the unit is destroyed.
  // 0 or -1.
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt> unit) override;
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return kLinkTcp; }

  // --- the socket side ---
  virtual void close_socket() = 0;
  // The peer's IPv4 address, network byte order.
  virtual uint32_t remote_ip() = 0;
  virtual int32_t after_send() = 0;
  virtual int32_t connect(const sockaddr_in& address) = 0;
  // Appends to the outgoing bytes; 0.
  virtual int32_t write_bytes(const uint8_t* bytes, size_t n);

  // One completed socket event (receive, connect, send failure). Any error
  // fails the connection; a receive feeds the parser.
  void on_io_complete(std::unique_ptr<CVmIoData> record);

  Mode mode() const { return m_mode; }
  size_t queued_to_send() const { return m_send_queue.size(); }
  size_t pending_input() const;
  // Outgoing bytes not yet written to the socket (tests and subclasses).
  std::string take_outgoing();

protected:
  // Guards status, queues and pending input; recursive because the socket
  // side may report from inside a call that holds it.
  mutable std::recursive_mutex m_mutex;
  std::array<uint8_t, kReadAreaBytes> m_read_area{};
  uint32_t m_remote_address = 0;  // network order; guarded by m_mutex
  std::string m_outgoing;         // the subclass guards it when it overrides write_bytes
  size_t m_send_messages;         // from the setting; thread of execute

private:
  void parse_handshake();
  void parse_frames();
  // Returns false when the parse loop must stop.
  bool handle_ms_merge_data(CVmNode& piece, int32_t consumed);
  void queue_received(CVmNode node, uint64_t length);
  void fail_input();
  // Writes the first queued message; the bytes written.
  size_t send_one();

  int32_t m_status = kNotConnected;
  int32_t m_handshake_seen = 0;
  const Mode m_mode;
  uint32_t m_block_progress = 0;
  std::unique_ptr<IProtocol> m_protocol;
  std::list<std::unique_ptr<CVpPerIOPkt>> m_send_queue; // thread of execute
  Units m_received;                                    // guarded by m_mutex
  CVmIoData m_pending;                                  // guarded by m_mutex
};
