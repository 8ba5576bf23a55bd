#pragma once
// CVmPeerReqMgmt: the bookkeeping of one peer's sub-piece requests: how many
// are queued but not sent, how many are in flight, the request window (how
// many may be in flight), the request time-out, the smoothed interval between
// received sub-pieces, and four flags the strategies and the pool read
// (delayed, fast peer, tokened, hm). Performs no I/O and owns nothing.
//
// Every peer, client or HTTP, keeps one by value. Clock values are kernel
// milliseconds (now_ms()); -1 marks a time that is not set. Runs on the
// thread that runs the peer's work step; not synchronised.

#include <cstdint>

class CVmNode;

class CVmPeerReqMgmt {
public:
  static constexpr int64_t kUnset = -1;
  // Sending states of a request node (CVmNode::sent).
  static constexpr int32_t kNotSent = 0;
  static constexpr int32_t kSent = 1;

  CVmPeerReqMgmt();

  // One more request queued and not yet sent (the peer adds 1 per request).
  void add_unsent(int32_t n) { m_unsent += n; }
  // Marks `node` sent now: it leaves the not-sent count and enters the
  // in-flight count. A node that was never counted (the not-sent count is
  // already 0) is sent without making that count negative.
  void send_req(CVmNode& node);
  // A sub-piece of a request in flight arrived: one fewer in flight and the
  // receive interval moves halfway towards the time since the last event.
  void on_received();
  // A queued node is taken back (cancelled or answered out of the queue).
  void remove(const CVmNode& node);
  void sub_in_flight(int32_t n);
  // Requests already sent that a queue kept across a reset.
  void add_in_flight(int32_t n) { m_in_flight += n; }

  // Requests queued and in flight.
  int32_t queued_count() const { return m_unsent + m_in_flight; }
  int32_t unsent() const { return m_unsent; }
  int32_t in_flight() const { return m_in_flight; }
  int32_t window() const { return m_window; }
  int64_t get_time_out() const { return m_time_out; }
  int64_t receive_interval() const { return m_receive_interval; }
  uint64_t sent_count() const { return m_sent_count; }
  uint64_t rtt_sum() const { return m_rtt_sum; }
  int64_t last_activity() const { return m_last_activity; }
  int64_t created() const { return m_created; }

  bool has_room() const { return m_in_flight < m_window; }
  // Window minus in flight minus not sent, or 0 when that is not positive.
  int32_t free_slots() const;
  void set_window(int32_t n) { m_window = n; }
  // window -= n, only while the window is above 1.
  void shrink_window(int32_t n);
  // REQUIRES: ms > 0 (other values are ignored).
  void set_time_out(int64_t ms);
  // A request is in flight, a time-out is set, and more than the time-out
  // has passed since the last send into an empty pipe, arrival or removal.
  bool timed_out() const;
  void set_receive_interval(int64_t ms) { m_receive_interval = ms; }
  void add_sent(uint64_t n) { m_sent_count += n; }
  void add_rtt(uint64_t ms) { m_rtt_sum += ms; }

  // Counts 0, window 1, activity, time-out and receive interval unset; the
  // flags, the last event, the creation time and both counters stay.
  void reset();

  bool is_delayed() const { return m_delayed; }
  void set_delayed(bool on) { m_delayed = on; }
  bool is_fast_peer() const { return m_fast_peer; }
  void set_fast_peer(bool on) { m_fast_peer = on; }
  bool is_tokened() const { return m_tokened; }
  void set_tokened(bool on) { m_tokened = on; }
  bool hm_flag() const { return m_hm; }
  void set_hm_flag(bool on) { m_hm = on; }

private:
  int32_t m_unsent = 0;
  int32_t m_in_flight = 0;
  int32_t m_window = 1;
  bool m_delayed = false;
  bool m_fast_peer = false;
  bool m_tokened = true;
  bool m_hm = false;
  int64_t m_last_activity = kUnset;
  int64_t m_time_out = kUnset;
  int64_t m_receive_interval = kUnset;
  int64_t m_last_event = 0;
  int64_t m_created;
  uint64_t m_sent_count = 0;
  uint64_t m_rtt_sum = 0;
};
