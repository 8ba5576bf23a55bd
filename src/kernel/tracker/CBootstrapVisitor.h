#pragma once
// The statistics bootstrap exchange: one scrambled 40-byte request to the
// bootstrap server, resent from a new socket at every back-off interval until
// one datagram comes back. A valid reply (command 897, version 3) names the
// session id, the collector and the sampling policy; it makes the report
// session ready, after which the queued records start sending. Any reply,
// valid or not, ends the job. Runs on the UDP reporter's reactor thread only.

#include <cstdint>
#include <string>

#include "kernel/tracker/CJobBase.h"
#include "kernel/tracker/CUDPBase.h"

class CBootstrapVisitor : public CUDPBase, public CJobBase {
public:
  static constexpr size_t kRequestSize = 40;
  static constexpr size_t kReplyMax = 1024;
  static constexpr size_t kReplyHead = 28;
  static constexpr uint16_t kRequestCommand = 769;
  static constexpr uint16_t kReplyCommand = 897;
  static constexpr uint16_t kVersion = 3;

  // peer_id: 20 bytes (shorter is zero-filled); port in host order; vv: the
  // reporter's version value.
  CBootstrapVisitor(const std::string& peer_id, std::string host, uint16_t port, uint32_t vv);

  int Run() override;
  // The bootstrap server's address (network order), resolving the host the
  // first time it resolves; 0 until then.
  uint32_t ServerAddress();
  // Checks and applies one reply; true when it was applied.
  bool OnReply(const uint8_t* reply, size_t n);

  const std::string& Request() const { return m_request; }

private:
  std::string m_request;
  std::string m_host;
  uint32_t m_address = 0; // network order
  uint16_t m_port;        // host order
};
