/*
 * Builds the request once in the constructor, then moves it through connect, send and receive, one
 * step per Run() call. Run() returns 0 to be called again and -1 when the job is over. OnReply()
 * checks a reply and passes its contents to the report session and the report policy.
 */
#include "kernel/tracker/CBootstrapVisitor.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kernel/common/VmNet.h"
#include "kernel/session/tracker_header.h"
#include "kernel/tracker/CReportPolicy.h"
#include "kernel/tracker/tracker_packets.h"

using tracker_common::get16;
using tracker_common::get32;
using tracker_common::put16;
using tracker_common::put32;

CBootstrapVisitor::CBootstrapVisitor(const std::string& peer_id, std::string host, uint16_t port,
                                     uint32_t vv)
    : m_request(kRequestSize, '\0'), m_host(std::move(host)), m_port(port) {
  auto* m = reinterpret_cast<uint8_t*>(m_request.data());
  put32(m, static_cast<uint32_t>(std::rand()));
  put32(m + 4, kRequestSize);
  put16(m + 8, kRequestCommand);
  put16(m + 10, kVersion);
  put16(m + 12, 0);
  put16(m + 14, static_cast<uint16_t>(std::rand()));
  // Capped at 20 bytes so that a longer id cannot run into the field at offset 36; a shorter one
  // leaves the zeros from the initial fill.
  std::memcpy(m + 16, peer_id.data(), std::min<size_t>(peer_id.size(), 20));
  put32(m + 36, vv);
  // Comes last, once all the fields are written. The result is kept, so each resend carries the
  // same bytes, random values included.
  tracker_header_scramble(m, static_cast<int>(kRequestSize), static_cast<int>(kRequestSize));
  CReportPolicy::Instance();
  SetMaxRetryCount(kUnlimited);
}

uint32_t CBootstrapVisitor::ServerAddress() {
  // Zero doubles as "not resolved yet", so a failed lookup is repeated on the next call, while a
  // found address is kept.
  if (m_address == 0) m_address = resolve_host(m_host);
  return m_address;
}

int CBootstrapVisitor::Run() {
  if (ServerAddress() == 0) return 0;
  if (RetryExhausted()) return -1;
  // Tested before the current step, so an elapsed interval restarts the exchange from any step,
  // including WAIT, which has no other way out.
  if (IntervalElapsed()) {
    Retry();
    return 0;
  }
  switch (CurrentOper()) {
  case OPERATION::OPER_CONNECT:
    SetNextOper(Connect(m_address, htons(m_port)) == 0 ? OPERATION::OPER_SEND : OPERATION::OPER_WAIT);
    return 0;
  case OPERATION::OPER_SEND: {
    const int sent = Send(m_request.data(), m_request.size());
    // Any result other than the full 40 bytes or -1 keeps the step, and the next Run() sends
    // again.
    if (sent == static_cast<int>(kRequestSize)) SetNextOper(OPERATION::OPER_RECV);
    else if (sent == -1) SetNextOper(OPERATION::OPER_WAIT);
    return 0;
  }
  case OPERATION::OPER_RECV: {
    uint8_t reply[kReplyMax];
    const int n = Recv(reinterpret_cast<char*>(reply), sizeof reply);
    if (n > 0) {
      OnReply(reply, static_cast<size_t>(n));
      return -1;
    }
    if (n == -1) SetNextOper(OPERATION::OPER_WAIT);
    return 0;
  }
  case OPERATION::OPER_WAIT:
    return 0;
  }
  return -1;
}

bool CBootstrapVisitor::OnReply(const uint8_t* reply, size_t n) {
  if (reply == nullptr || n < kReplyHead || n > kReplyMax) return false;
  // The length is read before unscrambling and must equal the datagram's size: a 60-byte reply has
  // to state 60.
  if (tracker_header_get_length(reply) != n) return false;
  uint8_t copy[kReplyMax];
  std::memcpy(copy, reply, n);
  if (tracker_header_unscramble(copy, static_cast<int>(n)) <= 0) return false;
  if (get16(copy + 8) != kReplyCommand || get16(copy + 10) != kVersion) return false;
  uint32_t address = 0;
  uint16_t port = 0;
  // Address and port are copied byte for byte, without the get32 and get16 conversion used for the
  // other fields.
  std::memcpy(&address, copy + 20, 4);
  std::memcpy(&port, copy + 24, 2);
  report_session_set(get32(copy + 16), address, port, get16(copy + 26));
  // The policy text is whatever follows the 28-byte head: 32 characters in a 60-byte reply, none
  // in a 28-byte one. The view points into the local copy, which ends with this call.
  CReportPolicy::Instance().Load(
      std::string_view(reinterpret_cast<const char*>(copy + kReplyHead), n - kReplyHead));
  return true;
}
