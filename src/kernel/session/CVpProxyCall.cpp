/*
 * Copies each field to or from a fixed offset, without gaps: the last one, a 2-byte port at 91,
 * ends at kWireSize, 93. Both directions spell out the same offsets, so a layout change has to
 * touch both.
 */
#include "kernel/session/CVpProxyCall.h"

#include <algorithm>

#include "kernel/session/vm_unified_header.h"

namespace {
using H = vm_unified_header;
} // namespace

CVpProxyCall::wire_t CVpProxyCall::encode() const {
  wire_t w{};
  uint8_t* b = w.data();
  b[0] = relay_command;
  H::write_u32(b + 1, result);
  H::write_u32(b + 5, sent_word);
  std::copy(sender_id.begin(), sender_id.end(), b + 9);
  b[29] = flag;
  std::copy(aux_id.begin(), aux_id.end(), b + 30);
  H::write_u32(b + 50, public_ip);
  // Port 8080 is 0x1F90; a little-endian host holds it in a socket address as 0x901F, so the bytes
  // written are 90 1F.
  H::write_u16(b + 54, public_port);
  H::write_u16(b + 56, nat_type);
  H::write_u32(b + 58, mode);
  H::write_u32(b + 62, sn);
  std::copy(recipient_id.begin(), recipient_id.end(), b + 66);
  b[86] = kind;
  // Only the low 32 bits travel; decode leaves the upper half zero.
  H::write_u32(b + 87, static_cast<uint32_t>(local_ip));
  H::write_u16(b + 91, local_port);
  return w;
}

CVpProxyCall CVpProxyCall::decode(const uint8_t* b) {
  CVpProxyCall r;
  r.relay_command = b[0];
  r.result = H::read_u32(b + 1);
  r.sent_word = H::read_u32(b + 5);
  std::copy(b + 9, b + 29, r.sender_id.begin());
  r.flag = b[29];
  std::copy(b + 30, b + 50, r.aux_id.begin());
  r.public_ip = H::read_u32(b + 50);
  r.public_port = H::read_u16(b + 54);
  r.nat_type = H::read_u16(b + 56);
  r.mode = H::read_u32(b + 58);
  r.sn = H::read_u32(b + 62);
  std::copy(b + 66, b + 86, r.recipient_id.begin());
  r.kind = b[86];
  r.local_ip = H::read_u32(b + 87);
  r.local_port = H::read_u16(b + 91);
  return r;
}
