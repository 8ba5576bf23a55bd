/*
 * Translates between the NAT code's proxy messages and the relay records exchanged with the agent
 * server. Outgoing requests are turned into a record and handed to the agent-server client;
 * incoming records are turned back and posted to a session manager. The two conversions mirror
 * each other except for the kind byte and the result, so a field added to one generally belongs in
 * the other too.
 */
#include "kernel/nat/VmProxyRelay.h"

#include "kernel/nat/nat_sessions.h"
#include "kernel/session/CVmAgentdVisitor.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kDumpCategory = 13;
constexpr uint8_t kKind = 3;
} // namespace

CVpProxyCall proxy_call_from_proxy_message(const VM::proxy_message& m, int64_t relay_command) {
  CVpProxyCall r;
  std::copy(m.lid.data(), m.lid.data() + 20, r.sender_id.begin());
  r.flag = static_cast<uint8_t>(m.flag);
  std::copy(m.rid.data(), m.rid.data() + 20, r.recipient_id.begin());
  // The message's own tag is not sent; on the way in, the record's kind byte becomes the tag.
  r.kind = kKind;
  std::copy(m.aux_id.data(), m.aux_id.data() + 20, r.aux_id.begin());
  const sockaddr_in pub = m.nataddr.get_public_address();
  const sockaddr_in local = m.nataddr.get_local_address();
  // Addresses and ports keep the network byte order of the socket address; converting them here
  // would break the reverse conversion, which puts them back unchanged.
  r.public_ip = pub.sin_addr.s_addr;
  r.public_port = pub.sin_port;
  r.local_ip = local.sin_addr.s_addr;
  r.local_port = local.sin_port;
  r.nat_type = static_cast<uint16_t>(m.nataddr.type());
  r.sent_word = 1;
  // Only the low 8 bits are kept, so a command must lie in 0 to 255 to arrive intact.
  r.relay_command = static_cast<uint8_t>(relay_command);
  r.mode = static_cast<uint32_t>(m.mode);
  r.sn = static_cast<uint32_t>(m.sn);
  return r;
}

// `remote` only directs the record; the addresses inside it come from the message's own nataddr.
// The sn is returned whatever becomes of the send.
int64_t proxy_call_send_connect(const VM::proxy_message& m, int64_t relay_command, const VM::nataddr& remote) {
  const CVpProxyCall record = proxy_call_from_proxy_message(m, relay_command);
  CVmAgentdVisitor::instance()->send_proxy_message(record, remote.get_public_address(), remote.type());
  if (dump_enabled(kDumpCategory)) dump_write(kDumpCategory, "ProxyConnectUser, " + m.describe() + "|");
  return m.sn;
}

VM::proxy_message proxy_call_to_proxy_message(const CVpProxyCall& r) {
  VM::proxy_message m;
  VM::nataddr a;
  a.set_public_address(VM::make_inet_address(r.public_ip, r.public_port));
  a.set_local_address(VM::make_inet_address(static_cast<uint32_t>(r.local_ip), r.local_port));
  a.set_type(static_cast<int16_t>(r.nat_type));
  m.nataddr = a;
  m.rid = VM::peer(r.recipient_id.data(), 20);
  m.lid = VM::peer(r.sender_id.data(), 20);
  m.mode = static_cast<int32_t>(r.mode);
  // The signed cast restores negative numbers: a sn of -2 leaves as 4294967294 and reads back as
  // -2, so it still equals the session's number.
  m.sn = static_cast<int32_t>(r.sn);
  m.aux_id = VM::peer(r.aux_id.data(), 20);
  m.flag = static_cast<int8_t>(r.flag);
  m.tag = static_cast<int8_t>(r.kind);
  // Strategies take any non-zero result as a failure, so the relay's 1 must become 0. A 0 stays 0,
  // while a 2 stays 2 and fails the session.
  m.result = r.result == 1 ? 0 : static_cast<int64_t>(r.result);
  return m;
}

// The kernel's manager is looked up only when `manager` is null.
void proxy_call_on_connect_user(const CVpProxyCall& record, VM::nat_sessions* manager) {
  const VM::proxy_message m = proxy_call_to_proxy_message(record);
  if (dump_enabled(kDumpCategory)) dump_write(kDumpCategory, "On_proxy_connect_user, " + m.describe() + "|");
  (manager != nullptr ? manager : VM::nat_sessions::instance())->post_proxy_message(m);
}
