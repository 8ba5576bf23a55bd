/*
 * Writes and reads the fixed 40-byte peer entry and compares entries. to_wire() and from_wire()
 * mirror each other field by field, so an offset or byte order changed in one has to change in the
 * other.
 */
#include "kernel/Protocol/peer_node.h"

#include <cstring>

#include "kernel/Protocol/VmWireBytes.h"

using namespace VM::wire;

void peer_node::to_wire(uint8_t* out) const {
  std::memcpy(out, id.data(), peer_id_t::kSize);
  put_le32(out + 20, public_ip);
  put_le32(out + 24, local_ip);
  put_le16(out + 28, tcp_port);
  // The UDP port is the one big-endian field; its neighbours are little-endian.
  put_be16(out + 30, udp_port);
  put_le16(out + 32, nat_type);
  put_le16(out + 34, unused);
  put_le32(out + 36, location);
}

peer_node peer_node::from_wire(const uint8_t* in) {
  peer_node n;
  n.id = peer_id_t(in, peer_id_t::kSize);
  n.public_ip = get_le32(in + 20);
  n.local_ip = get_le32(in + 24);
  n.tcp_port = get_le16(in + 28);
  n.udp_port = get_be16(in + 30);
  n.nat_type = get_le16(in + 32);
  n.unused = get_le16(in + 34);
  n.location = get_le32(in + 36);
  return n;
}

// The unused word is carried over the wire but left out here, so entries that differ in it alone
// compare equal.
bool operator==(const peer_node& a, const peer_node& b) {
  return a.id == b.id && a.public_ip == b.public_ip && a.local_ip == b.local_ip && a.tcp_port == b.tcp_port &&
         a.udp_port == b.udp_port && a.nat_type == b.nat_type && a.location == b.location;
}
