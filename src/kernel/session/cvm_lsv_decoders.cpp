/*
 * Turns login-server replies into changes of the shared session state. The login decoder splits on
 * the reply's command and stores either a new server or the session's timing values. The heartbeat
 * decoder files at most one server message in the pending table, which the heartbeat encoder later
 * empties as acknowledgements. Lengths are checked before the fields behind them are read or
 * stored, so a refused reply changes nothing.
 */
#include "kernel/session/cvm_lsv_decoders.h"

#include <netinet/in.h>

#include <cstring>

#include "kernel/session/ic2s_task.h"
#include "kernel/session/vm_unified_header.h"

namespace lsv {

int cvm_login_decoder::decode(const std::vector<uint8_t>& message) {
  if (message.size() < static_cast<size_t>(vm_unified_header::size())) return -1;
  const uint8_t* m = message.data();
  const uint16_t command = vm_unified_header::read_u16(m + vm_unified_header::kCommandOffset);
  if (command == kReplyRedirect) {
    if (message.size() < static_cast<size_t>(kRedirectMinimum)) return -1;
    if (m_task.get_type() == kTypeLogin) m_task.set_type(kTypeRedirected);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    // Address and port arrive in network order, which is also how sockaddr_in holds them, so they
    // are copied without a byte swap.
    std::memcpy(&server.sin_addr.s_addr, m + 16, 4);
    std::memcpy(&server.sin_port, m + 20, 2);
    m_state.store.set(kKeyServerAddress, server);
    return 0;
  }
  if (message.size() < static_cast<size_t>(kAcceptedMinimum)) return -1;
  m_state.store.set_int(kKeyExtra, vm_unified_header::read_u16(m + 16));
  m_state.heartbeat_interval_ms = static_cast<uint32_t>(vm_unified_header::read_u16(m + 18)) * 1000u;
  m_state.heartbeat_miss_limit = m[20];
  m_state.flux_interval_ms = static_cast<uint32_t>(vm_unified_header::read_u16(m + 22)) * 1000u;
  return 0;
}

int cvm_heart_decoder::decode(const std::vector<uint8_t>& message) {
  if (message.size() < static_cast<size_t>(vm_unified_header::size())) return -1;
  const uint8_t* m = message.data();
  const int64_t body =
      static_cast<int64_t>(vm_unified_header::read_u32(m + vm_unified_header::kTotalLengthOffset)) -
      vm_unified_header::size();
  // A total length below the header's 16 bytes makes body negative; the signed arithmetic sends
  // that down this path too.
  if (body < kMessageHead) return 0;
  // The body length comes from the header's total length, which may claim
  // more than was received; the message must hold all of it.
  if (static_cast<int64_t>(message.size()) < vm_unified_header::size() + body) return -1;
  const uint32_t command = vm_unified_header::read_u32(m + 16);
  const uint32_t argument = vm_unified_header::read_u32(m + 20);
  const uint32_t message_id = vm_unified_header::read_u32(m + 24);
  const int text_length = vm_unified_header::read_u16(m + 28);
  // The text must fill the body exactly: a total of 33 gives body 17, and 17 - 14 = 3 is the one
  // text length accepted.
  if (text_length > kMaxText || body - kMessageHead != text_length) return -1;
  const uint64_t key = pending_key(command, message_id);
  if (m_state.pending.count(key) == 0) {
    pending_message entry;
    entry.argument = static_cast<int32_t>(argument);
    entry.text.assign(m + 30, m + 30 + text_length);
    m_state.pending.emplace(key, std::move(entry));
  }
  return 0;
}

} // namespace lsv
