#pragma once
// One location-server address asked for the tracker list: its request state
// machine, connector (UDP at first), buffers and the list it decoded. The
// locator owns its tasks and steps each once per pass. Locator thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kernel/tracker/CVmConnectorBase.h"
#include "kernel/tracker/CVmStateMachine.h"
#include "kernel/tracker/tracker_list_info_t.h"

// The 16-byte locator request (command 32, version 1), scrambled; 0 or -1.
int build_locator_request(std::string& out);
// Unscrambles `data` in place and decodes the groups into `list` (its version
// is kept); 0, or -1 for a malformed reply (`list` may be partly written).
int decode_locator_reply(uint8_t* data, size_t length, tracker_list_info_t& list);

class CVmTlrTask {
public:
  static constexpr uint32_t kErrBuild = 0x800c0000;
  static constexpr uint32_t kErrRequestTimeout = 0x800d0000;
  static constexpr uint32_t kErrResponseTimeout = 0x800e0000;
  static constexpr uint32_t kErrMalformed = 0x800f0000;
  // A reply may not announce more than this; larger is malformed.
  static constexpr size_t kMaxReplyBytes = 65536;

  // Host-order address.
  CVmTlrTask(uint32_t ip, uint16_t port);

  // The machine's step: 0 no transition, 1 running, 2 list received.
  int step() { return m_machine.step(*this); }
  // The "dt=tls_task" record, dump and log lines of one attempt.
  void report(int tries, bool failed);
  // Replaces the connector (the old one is closed).
  void use_connector(std::unique_ptr<CVmConnectorBase> connector);
  // At least a header and the total length it announces; `bad` for a header
  // announcing more than kMaxReplyBytes.
  bool is_message_complete(bool& bad) const;

  CVmConnectorBase& connector() { return *m_connector; }
  CVmStateMachine& machine() { return m_machine; }
  std::string& send_buffer() { return m_send; }
  std::string& receive_buffer() { return m_receive; }
  tracker_list_info_t& list() { return m_list; }
  uint32_t ip() const { return m_ip; }
  uint16_t port() const { return m_port; }
  void mark_connected();

  bool take_resolve_request() { return std::exchange(m_resolve_request, false); }
  bool take_local_request() { return std::exchange(m_local_request, false); }

private:
  std::string m_send;
  std::string m_receive;
  tracker_list_info_t m_list;
  CVmStateMachine m_machine;
  std::unique_ptr<CVmConnectorBase> m_connector;
  int32_t m_connect_ms = 0;
  uint16_t m_port;
  uint32_t m_ip;
  bool m_resolve_request = false;
  bool m_local_request = false;
};
