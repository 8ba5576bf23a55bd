#pragma once
// peer_node: a remote peer's identity and addresses as tracker peer lists and
// the peer-exchange message carry them, one 40-byte entry each:
//   0..19  peer id (traits id: bit 5 media server, bit 12 accepts reliable UDP)
//   20..23 public IPv4, 24..27 local IPv4, 28..29 TCP port (little-endian)
//   30..31 UDP port (big-endian)   32..33 NAT type (LE)   34..35 unused
//   36..39 location code (LE)
// The fields hold host values (an address 10.0.0.1 is 0x0A000001); the byte
// orders above are applied by to_wire()/from_wire() only.
//
// peer_info: a peer_node plus the link type and the four rates the remote
// announced (units as the announcing message gives them). Plain values.

#include <cstddef>
#include <cstdint>

#include "kernel/common/VmPeerId.h"

struct peer_node {
  static constexpr size_t kWireSize = 40;

  peer_id_t id; // default: no flags, mark word 40202
  uint32_t public_ip = 0;
  uint32_t local_ip = 0;
  uint16_t tcp_port = 0;
  uint16_t udp_port = 0;
  uint16_t nat_type = 0;
  uint16_t unused = 0;
  uint32_t location = 0;

  // REQUIRES: out holds kWireSize bytes.
  void to_wire(uint8_t* out) const;
  // REQUIRES: in holds kWireSize bytes.
  static peer_node from_wire(const uint8_t* in);

  bool is_super_node() const { return id.flag5(); }

  friend bool operator==(const peer_node& a, const peer_node& b);
};

struct peer_info : peer_node {
  peer_info() = default;
  // The node copied, the five figures zero.
  explicit peer_info(const peer_node& node) : peer_node(node) {}

  bool peer_is_super_node() const { return id.flag5(); }
  void set_peer_super_node(bool on) { id.set_flag5(on); }

  uint32_t link_type = 0; // 1 TCP, 3 reliable UDP
  uint32_t max_download_rate = 0;
  uint32_t download_rate = 0;
  uint32_t max_upload_rate = 0;
  uint32_t upload_rate = 0;
};
