#pragma once
// CVpUdpts: the set of reliable-UDP connections. It owns every connection,
// indexes them by connection key, takes the packets the type-4096 observer
// decodes, creates a passive connection when a SYN arrives from an unknown
// peer and an initiating one when the socket layer asks, removes
// connections, and runs the whole transport on one thread: the socket
// layer's queues, the received packets, every connection's tick, the upload
// rate control and the statistics. run_pass() is one pass of that thread,
// so tests drive the set pass by pass on the manual clock.
//
// The process has one set (instance(), destroy()); tests may make their own
// with a packet sender of their choice.
//
// Threads: push_packet() from the UDP handler's thread; the facade's
// operations from upper-layer threads (they take only the socket layer's
// lock); everything else on the set's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/CVPTokenBucket.h"
#include "foundation/VmTimer.h"
#include "kernel/udpt/CVpPacket.h"
#include "kernel/udpt/CVpUdpt.h"
#include "kernel/udpt/CVpUdptStatics.h"
#include "kernel/udpt/VpUdptSocket.h"

// One share-out step: a connection's rate := its share of the usable packet
// rate (sum over all connections) x 1.5 x the total upload limit; nothing
// when the sum is 0. The connection raises a share below 40000 to 40000.
struct rate_functor {
  rate_functor(int32_t sum_, int32_t limit_) : limit(limit_), sum(sum_) {}
  void operator()(CVpUdpt& connection) const;
  int32_t limit;
  int32_t sum;
};

class CVmUdpData;

class CVpUdpts {
public:
  static constexpr int32_t kInitialUploadLimit = 40000;
  static constexpr int32_t kLimitStep = 5120;
  static constexpr int32_t kMaxUploadLimit = INT32_MAX - kLimitStep;
  static constexpr int64_t kBusyPauseMs = 20;
  static constexpr int64_t kIdlePauseMs = 100;
  static constexpr int64_t kIdleAfterMs = 5000;

  // Sends one encoded packet to its peer; the result of the bus (0 / -1).
  using packet_sender = std::function<int(const CVpPacket&)>;

  // With no sender, packets go out through the type-4096 observer.
  explicit CVpUdpts(packet_sender sender = {},
                    std::optional<uint16_t> first_socket_id = std::nullopt);
  virtual ~CVpUdpts();
  CVpUdpts(const CVpUdpts&) = delete;
  CVpUdpts& operator=(const CVpUdpts&) = delete;

  // The process's set, created on first use.
  static CVpUdpts* instance();
  // Stops the process's set (when started) and deletes it; a later
  // instance() makes a new one. 0.
  static int destroy();

  // Starts the thread and sets the global upload bucket's rate. Called once;
  // 1. The observer's packets reach the process's set from its first
  // datagram on (queue_for_instance), also before the thread runs: the
  // shared port is open long before the kernel's start reaches this step.
  int start();
  // Ends the thread (waits for its pass).
  void stop();

  // One pass of the thread: socket-layer queues, received packets, ticks,
  // 5-second tasks, pending closes, statistics. The work count. The first
  // pass after 5 s without work trims the store of sub-piece buffers.
  int run_pass();
  // The pause after the last pass: 20 ms, 100 ms after 5 s without work.
  int64_t pause_ms() const;

  // From the observer's thread; the set owns the packet. 0.
  int push_packet(std::unique_ptr<CVpPacket> packet);
  // The observer's route when no test installed a sink: the process's set,
  // made on first use, queues a read's packets (push_packets). 0.
  static int queue_for_instance(std::vector<std::unique_ptr<CVpPacket>>& packets);
  // The packets of one read of the port, under one lock and with one wake
  // of the thread; the vector is left empty. 0.
  int push_packets(std::vector<std::unique_ptr<CVpPacket>>& packets);
  // Sends a packet of a connection (the set's thread). Through the observer
  // the datagram is framed now and handed to the UDP port with the others of
  // the pass, in one step at the end of the pass (or each kSendBatch): one
  // lock of the port's queue a pass, not one a datagram. -1 when the
  // observer cannot send (not attached, packet too large).
  int send_packet(const CVpPacket& packet);
  static constexpr size_t kSendBatch = 64;
  // Hands the datagrams framed so far to the UDP port (the set's thread).
  void flush_sends();

  // --- called by connections on the set's thread ---
  int close_later(uint32_t address, uint16_t port);
  void connect_done(uint64_t key, int code);
  void complete(uint64_t key, int code, std::unique_ptr<CVpPerIOPkt> unit, int kind,
                uint32_t socket_id);
  void complete_accept(uint64_t key, int code, std::unique_ptr<CVmNode> node, uint32_t socket_id);

  CVpUdpt* find_udpt(uint64_t key);
  // True when the set holds a connection to that address and port (network
  // order) that has not failed its set-up (any thread).
  bool holds_link(uint32_t address, uint16_t port);
  // A new connection, or null for address or port 0 or a key in use.
  CVpUdpt* create_udpt(uint32_t address, uint16_t port, int32_t mode, int32_t scramble);
  int remove_udpt(CVpUdpt* connection);
  // The connection's post result, or -1 (the unit stays with the caller)
  // when the connection is gone.
  int post_to_udpt(CVpUdpt* connection, std::unique_ptr<CVpPerIOPkt>& unit, int kind);
  int cancel_req(uint32_t piece, uint32_t offset, uint32_t length, uint32_t socket_id);
  int32_t query_rcv_quantity(uint32_t socket_id, uint32_t piece, uint32_t offset);

  // --- the facade's operations (any thread) ---
  int post_operation(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit,
                     int kind);
  uint32_t open_socket() { return m_socket->open(); }
  int set_handler(uint32_t id, std::shared_ptr<CVmUdptHandler> handler);
  void close_socket(uint32_t id) { m_socket->close(id); }

  CVpUdptStatics& get_global_meter() { return m_global_meter; }
  VM::flux_bucket& get_global_limit_rate_adp() { return m_global_bucket; }
  int32_t get_total_upload_rate_limit() const { return m_total_limit; }
  // Sets the total upload limit (at least the floor, 40000 unless the setting
  // udpt_upload_floor raises it; an unchanged limit grows
  // by 5120) and the global bucket's rate.
  void set_upload_limit(int64_t limit);
  int32_t get_last_limit_change() const { return m_last_change; }
  // Every 5 s (on its own timer): apply_upload_adjustment with the global
  // meter's valid upload.
  void adjust_upload_limit();
  // One adjustment for a valid upload of `cur` bytes/s: the limit moves in
  // proportion to the upload's change since the last step and to the share
  // of the limit in use (at most 30 %), or is cut by half the idle share when
  // more than 30 % is idle after a small change.
  void apply_upload_adjustment(int32_t cur);
  // Every 5 s (on its own timer): sorts the connections by serving score,
  // highest first (stable), and shares the limit out (rate_functor).
  void share_upload_rate();

  // The global meter's upload, download and valid upload (bytes/s).
  int32_t get_upload() const { return m_global_meter.get_upload(); }
  int32_t get_download() const { return m_global_meter.get_download(); }
  int32_t get_valid_upload() const { return m_global_meter.get_valid_upload(); }
  // Where the 180-second "dt=udpt_perf" record goes (tests); empty: the
  // kernel's reporter.
  void set_report_sink(std::function<void(const std::string&)> sink) {
    m_report_sink = std::move(sink);
  }

  CVpUdptSocket& socket_layer() { return *m_socket; }
  size_t connection_count() const;
  size_t pending_close_count() const { return m_pending_close.size(); }

private:
  virtual std::unique_ptr<CVpUdpt> new_udpt(uint32_t address, uint16_t port, int32_t mode,
                                            int32_t scramble);
  int handle_packets();
  int on_packet(std::unique_ptr<CVpPacket> packet);
  void check_syn(const CVpPacket& packet);
  void timer_tasks();
  void close_pending();
  void report_perf();
  void thread_main();

  // Constant after construction.
  packet_sender m_sender;
  std::function<void(const std::string&)> m_report_sink; // set before start

  mutable std::recursive_mutex m_map_mutex;
  std::map<uint64_t, CVpUdpt*> m_by_key;      // guarded by m_map_mutex
  std::list<std::unique_ptr<CVpUdpt>> m_list; // changed on the set's thread under m_map_mutex
  std::vector<uint64_t> m_pending_close;      // the set's thread
  std::recursive_mutex m_received_mutex;
  std::vector<std::unique_ptr<CVpPacket>> received_pkt_; // guarded by m_received_mutex
  // What a pass took from received_pkt_; swapped with it, so that neither
  // allocates once both have grown to a pass's datagrams.
  std::vector<std::unique_ptr<CVpPacket>> m_taken; // the set's thread

  std::vector<std::unique_ptr<CVmUdpData>> m_outgoing; // the set's thread
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  CVpUdptStatics m_global_meter;
  CVPMiniTokenBucket m_global_bucket;
  std::unique_ptr<CVpUdptSocket> m_socket;
  int64_t m_last_dump;
  const int32_t m_floor; // the limit's start and floor (udpt_upload_floor)
  int32_t m_total_limit;
  int32_t m_last_change;
  int32_t m_previous_valid_upload = 0;
  std::optional<local_timer> m_sample_timer;
  std::optional<local_timer> m_adjust_timer;
  std::optional<local_timer> m_share_timer;
  std::optional<VM::timer> m_idle;
  bool m_trimmed = false; // the stores were trimmed since the last work
  std::optional<VM::timer> m_report;
};
