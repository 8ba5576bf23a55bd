#pragma once
// The mini-request window of a connection's requesting side: every mini
// request handed to the network and not yet answered by its minipiece. It
// bounds how many are outstanding and repeats them by three rules: a time-out
// derived from the round-trip time, an aging rule that repeats the oldest
// request once answers to much newer ones arrive, and a plain one-second
// rule. Nothing gives a request up: it leaves when answered or cleared.
//
// Owned by the requesting layer; one thread (the connection set's).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "kernel/udpt/CVpPacket.h"

class CVpUdptStatics;

class CCongestionWindow {
public:
  static constexpr int32_t kInitialSize = 13;
  static constexpr int64_t kResendMs = 1000;

  using sender = std::function<int(CVpPacket&)>;
  // An outstanding request and its number, kept beside it: every answer
  // looks the number up and compares it with the oldest one's, and reading
  // it from requests sent long ago (cold memory) was most of the window's
  // time.
  struct entry {
    uint32_t sequence;
    std::unique_ptr<CVpPacket> packet;
  };

  // `send` sends one request through the connection; `global` (may be null)
  // is the connection set's meter.
  CCongestionWindow(sender send, CVpUdptStatics* global);

  // Takes a mini request; sends it at once when send_now.
  void add(std::unique_ptr<CVpPacket> packet, bool send_now);
  // The same at a kernel clock reading `now` the caller took: a pass that
  // adds or acknowledges a request per minipiece reads the clock once.
  void add(std::unique_ptr<CVpPacket> packet, bool send_now, int64_t now);
  bool full() const { return static_cast<int32_t>(m_list.size()) >= m_size; }
  bool empty() const { return m_list.empty(); }
  size_t size() const { return m_list.size(); }
  int32_t get_win_size() const { return m_size; }
  void set_win_size(int32_t size) { m_size = size; }

  // Removes the request numbered `sequence`; true when it was outstanding.
  // Applies the aging rule either way.
  bool acknowledge(uint32_t sequence);
  bool acknowledge(uint32_t sequence, int64_t now);
  // Repeats the leading requests of the first sub-piece when nothing moved
  // for the round-trip bound.
  void timeout_pass(int32_t rtt);
  // Repeats every request last sent more than a second ago.
  void one_second_pass();
  // Removes every request for (piece, offset, length).
  void clear(uint32_t piece, uint32_t offset, uint32_t length);
  // Writes log message 1007 with the three counters when any is non-zero,
  // then zeroes them.
  void report(uint32_t address, uint16_t port);

  const std::deque<entry>& list() const { return m_list; }
  uint32_t timeout_resends() const { return m_timeout_resends; }
  uint32_t aging_resends() const { return m_aging_resends; }
  uint32_t immediate_sends() const { return m_immediate_sends; }
  // The time-out bound for a round-trip time.
  static int64_t timeout_for(int32_t rtt);

private:
  void aging(uint32_t sequence, int64_t now);

  // In sending order: answers come mostly in that order, so the one
  // acknowledged is found and removed near the front.
  std::deque<entry> m_list;
  int32_t m_size; // kInitialSize unless the setting udpt_min_window raises it
  int64_t m_last_activity = 0;
  // No request in the list was last sent before this (32-bit kernel ms): the
  // one-second pass walks the list only once something may be due, not on
  // every tick of a window that holds a second of requests.
  uint32_t m_earliest_send = 0;
  sender m_send;
  CVpUdptStatics* m_global;
  uint32_t m_timeout_resends = 0;
  uint32_t m_aging_resends = 0;
  uint32_t m_immediate_sends = 0;
};
