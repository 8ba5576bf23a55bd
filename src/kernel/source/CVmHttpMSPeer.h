#pragma once
// CVmHttpMSPeer: the HTTP media-server peer of small-video tasks, and the
// shared engine of the live media-server peer (CVmHttpLiveMSPeer). It speaks
// HTTP/1.1 over one kept-alive connection whose raw bytes travel through the
// connection handler the pool hands it: every request node the grid's
// strategy gives it (send_node) becomes one pipelined GET with a byte range,
// and every "206" answer is written into the task (write_subpiece).
//
// One work step (do_run): probe the rate limits and let the grid allocate
// requests, parse what arrived, send what is queued (each request charged
// 16 KiB of tokens just before it is sent), check the oldest request's age,
// run the handler's I/O. States: 1 working, 2 timed out, 3 failed or closed;
// the first do_run that finds 2 or 3 answers -1 and the pool removes the
// peer, whose on_closed hands every unanswered request back to the grid.
//
// Hostile input: every reader stays inside the receive buffer, a head is
// capped at kMaxHead, a body at the reader's limit, and a 206 body shorter
// than its range is never handed on as if it were whole (only the bytes it
// holds are written).
// Threads: kernel thread-pool thread only, no lock.

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "kernel/CVPTokenBucket.h"
#include "kernel/CVmRateMeter.h"
#include "kernel/Peer/CVmPeerReqMgmt.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"
#include "kernel/source/CVmHttpPeerBase.h"

class CVmHttpMSPeer : public CVmHttpPeerBase {
public:
  enum State : int32_t { kWorking = 1, kTimedOut = 2, kFailed = 3 };
  static constexpr int32_t kErrorHttpStatus = 30;
  static constexpr int32_t kProbeMax = 4;
  static constexpr int32_t kInitialWindow = 4;
  static constexpr uint64_t kInitialTimeout = 4294967295ULL;
  // A head that never ends would grow the buffer without end: refused.
  static constexpr size_t kMaxHead = 16 * 1024;
  static constexpr int32_t kDumpCategory = 2;
  static constexpr int32_t kDumpCategoryStream = 26;

  explicit CVmHttpMSPeer(int32_t mode = kModeSmallVideoServer);
  ~CVmHttpMSPeer() override;

  // --- IVmPeer ---
  int32_t do_run(int32_t* counters, int32_t count) override;
  int32_t close_peer(int32_t reason) override;
  uint32_t calc_marks_value(bool keep) override;
  void attach_task(CVmPeerTaskInterface* task) override;
  int32_t send_node(CVmNode&& node) override;
  int32_t drop_queued(int32_t type, int32_t reason) override;
  void set_upload_rate(uint32_t rate) override;
  int32_t set_slide_win_time_out(uint32_t window, uint32_t timeout_ms) override;
  int32_t set_time_interval(uint32_t interval) override;
  std::string to_short_text() override;
  int32_t free_request_slots() override;
  uint32_t download_rate() override;
  uint32_t max_download_rate() override;
  uint64_t get_marks_value() const override { return m_marks; }
  int32_t get_peer_mode() const override { return m_mode; }
  int32_t peer_category() override { return 1; }
  CVpBitField* chunk_bitfield(uint32_t) override { return &m_bitfield; }
  bool has_chunk_piece(uint32_t, uint32_t) override { return true; }
  bool is_super_node() const override { return true; }
  void on_closed() override;
  bool is_downloading() override { return false; }
  void set_time_out(uint64_t timeout_ms) override { m_timeout = timeout_ms; }
  bool is_tokened() override { return m_req.is_tokened(); }
  void set_fast_peer(bool on) override { m_req.set_fast_peer(on); }
  uint64_t requests_sent() override { return m_request_total; }
  void reset_link_node() override;
  int32_t get_status(peer_kernel_info& record) override;
  int32_t get_detail(CVpPeerInfo& row) override;
  uint32_t get_location() const override { return m_link_node.peer.location; }

  // --- for tests and reports ---
  int32_t state() const { return m_state; }
  int32_t outstanding() const { return m_outstanding; }
  size_t queue_length() const { return m_queue.size(); }
  const std::list<CVmNode>& queue() const { return m_queue; }
  uint32_t received_count() const { return m_received_count; }
  uint64_t timeout() const { return m_timeout; }
  int32_t window() const { return m_window; }
  bool paused() const;
  CVPTokenBucket& bucket() { return m_bucket; }
  uint64_t total_bytes() const { return m_meter.total_bytes(); }

protected:
  // Log ids of the events the two media-server peers log differently.
  struct LogIds {
    int net_error, request_text, node_sent, out_of_step, parsed, matched_short, matched, close, timeout;
  };

  // The request text of a queued node and whether it is charged tokens
  // (empty for nodes that carry no request).
  virtual std::string build_request(const CVmNode& node, bool& charge);
  // A chunk-info request leaves the queue once sent (live peer only).
  virtual bool leaves_queue_when_sent(const CVmNode&) const { return false; }
  // Status 200: small video drops it; the live peer reads a playlist.
  virtual void on_ok_answer(std::string_view) {}
  // Status 206: the answer's head is buffer[0, head_end).
  virtual void on_partial_answer(std::string_view head, size_t head_end, std::string_view body);
  // Status 300 to 599: true when the peer handled it and stays open;
  // false (the default) fails the peer.
  virtual bool on_error_answer(int32_t) { return false; }
  // The stream lost step (bytes after an answer that are not "HTTP").
  virtual void on_out_of_step(int64_t total, int64_t position, int64_t wrong_byte);
  const LogIds& log_ids() const { return m_log_ids; }
  void set_log_ids(const LogIds& ids) { m_log_ids = ids; }

  // Removes the queue's nodes in front of `match` (each request among them
  // failed and returned to the grid), then `match` itself; with match ==
  // end() the whole queue.
  void remove_through(std::list<CVmNode>::iterator match);
  // Writes a body into the task and counts it.
  int32_t deliver(std::string_view body, uint32_t index, uint32_t offset, uint32_t length, uint32_t report_piece);
  void return_to_grid(const CVmNode& node);
  // Takes a data request of `type` into the count of outstanding requests,
  // stamped now: -1 (nothing taken) when the same (index, offset, length)
  // is queued already. `unit` names the index in the dump line.
  int32_t take_request(CVmNode& node, int32_t type, const char* unit);
  // 0 or `bytes` from the kernel, task and peer buckets, all or nothing.
  uint64_t consume(uint64_t bytes);
  void refund(uint64_t bytes);
  void dump(int category, const std::string& text) const;
  void log(int id, const std::string& text) const;
  int32_t now32() const;
  // Milliseconds since `stamp` (a now32 value), wrapping with the clock's low 32 bits.
  int32_t age32(int32_t stamp) const;
  VM::peer m_info_hash;
  int32_t m_state = kWorking;
  int32_t m_mode;
  std::list<CVmNode> m_queue;
  int32_t m_outstanding = 0;
  uint64_t m_request_total = 0;
  uint32_t m_received_count = 0;
  CVmRateMeter m_meter;
  VM::timer m_stopwatch;

private:
  void probe();
  bool receive();
  void send();
  void check_timeout();
  void parse();

  CVmPeerReqMgmt m_req;
  uint32_t m_download_rate = 0;
  uint32_t m_max_download_rate = 0;
  Units m_received;
  std::string m_buffer;
  uint64_t m_timeout = kInitialTimeout;
  CVPTokenBucket m_bucket;
  CVPTokenBucket m_open_bucket; // stands in for a task without a bucket
  int32_t m_window = kInitialWindow;
  int64_t m_marks = 57344;
  int64_t m_marks_snapshot = 57344;
  int64_t m_pause_start;
  uint64_t m_pause_length = 0;
  LogIds m_log_ids{1430, 1431, 1432, 1433, 1434, 1435, 1436, 1437, 1438};
};
