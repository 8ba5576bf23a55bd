#pragma once
// Connection set-up of a reliable-UDP connection: a SYN and two ACKs. The
// side that connects runs a CVpUdptInitiative, the side connected to a
// CVpUdptPassive; both report the connection state from their timer
// operation. Every packet leaves through the owning connection's send.
// Owned by its connection; the connection set's thread only.

#include <cstdint>
#include <memory>

#include "kernel/udpt/CVpPacket.h"

class CVpUdpt;

class CVpUdptBuildSession {
public:
  static constexpr int64_t kInitialInterval = 500;
  static constexpr int32_t kMaxTries = 3;

  CVpUdptBuildSession(uint32_t address, uint16_t port, int32_t state);
  virtual ~CVpUdptBuildSession() = default;
  CVpUdptBuildSession(const CVpUdptBuildSession&) = delete;
  CVpUdptBuildSession& operator=(const CVpUdptBuildSession&) = delete;

  // Runs the back-off timer; answers the state.
  virtual int32_t on_timer() = 0;
  // Takes a received SYN or ACK.
  virtual void on_packet(std::unique_ptr<CVpPacket> packet) = 0;
  void set_owner(CVpUdpt* owner) { m_owner = owner; }

  int32_t state() const { return m_state; }
  uint32_t sequence() const { return m_sequence; }
  int32_t tries() const { return m_tries; }
  int64_t interval() const { return m_interval; }

protected:
  // True (and the interval doubled) when more than the interval has passed
  // since the last send.
  bool interval_fired();
  int send_packet(int command, uint32_t sequence);

  uint32_t m_sequence = 0;
  int32_t m_state;
  uint32_t m_address;
  uint16_t m_port;
  // 0 before the first send: the kernel clock counts from the kernel's
  // start, so a session made in its first interval sends once the clock
  // passes the interval.
  int64_t m_last_send = 0;
  int64_t m_interval = kInitialInterval;
  int32_t m_tries = 0;
  CVpUdpt* m_owner = nullptr;
};
