#pragma once
// CVpUdptCtrlMsg: reliable, ordered, stop-and-wait delivery of peer messages
// (command 3, acknowledged by command 4). One message is outstanding at a
// time, sent again every 2000 ms up to five sends, and reported to the upper
// layer as sent (0) or given up (-1). The receiver acknowledges every copy,
// drops duplicates, and delivers each message into a posted receive buffer.
// The peer's first message (68 bytes or more, the handshake) is gated: for a
// peer-initiated connection it is the accept. A peer-initiated connection
// that never sends one is closed once idle.
//
// Threads: the connection set's thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "kernel/udpt/VpUdptSendReq.h"

class CVpUdptCtrlMsg : public CVpUdptSendReq {
public:
  static constexpr int32_t kSequenceSpan = 32767;
  static constexpr size_t kRecent = 64;
  static constexpr int64_t kResendMs = 2000;
  static constexpr int32_t kMaxTries = 5;
  static constexpr int32_t kFirstMessageMin = 68;
  static constexpr int32_t kDeliverWindow = 20;
  static constexpr int64_t kCopyAgainMs = 30000;

  enum ElementState : int32_t { kAdmitted = 9000, kSent = 9001, kAcked = 9002, kGivenUp = 9003 };
  enum Event : int32_t { kTimeOut = 8000, kAck = 8001 };

  struct element_ {
    int64_t last_send = 0;
    int32_t tries = 0;
    int32_t state = kAdmitted;
    int64_t time_out = kResendMs;
    std::unique_ptr<CVpPerIOPkt> unit;
  };

  CVpUdptCtrlMsg(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state);
  ~CVpUdptCtrlMsg() override;

  size_t pending_count() const { return m_pending.size(); }
  size_t received_count() const { return m_received_ctl.size(); }
  int32_t last_delivered() const { return m_last_delivered; }
  int32_t next_number() const { return m_next; }

protected:
  // A node of another type than 6 or 7 from the upper layer.
  void post_control(std::unique_ptr<CVpPerIOPkt> unit);
  // Command 3 or 4.
  void on_control(std::unique_ptr<CVpPacket> packet);
  // Admit, check, deliver, idle close.
  void tick_control();

private:
  struct recent_time {
    int32_t sequence;
    int64_t time;
  };

  void admit();
  void check();
  void raise(int32_t key, element_& e, Event event);
  void send_element(int32_t key, element_& e);
  void deliver();
  void idle_close();
  void on_message(std::unique_ptr<CVpPacket> packet);

  std::deque<std::unique_ptr<CVpPerIOPkt>> m_pending;
  std::deque<std::unique_ptr<CVpPacket>> m_received_ctl;
  std::vector<recent_time> m_recent_times;
  std::vector<int32_t> m_recent_numbers;
  std::map<int32_t, element_> m_outstanding;
  int32_t m_next = 0;
  int32_t m_last_delivered = -1;
};
