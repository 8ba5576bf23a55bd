/*
 * Builds and reads the peer-exchange message as one contiguous block that can be sent as it is.
 * The constructors write the header and then place entries through set_entry(), the list form
 * delegating to the count form first. The static functions work on received bytes, and parse()
 * applies is_complete() before it touches an entry.
 */
#include "kernel/Protocol/CVmPeerExchangeMsg.h"

#include "kernel/Protocol/VmWireBytes.h"

using namespace VM::wire;

CVmPeerExchangeMsg::CVmPeerExchangeMsg(uint32_t n) : m_block(kHeaderBytes + size_t{n} * peer_node::kWireSize, 0) {
  // One entry gives 40 + 4 = 44, which with the length field itself makes 48 bytes.
  put_be32(m_block.data(), static_cast<uint32_t>(size_t{n} * peer_node::kWireSize + 4));
  m_block[4] = kType;
  const peer_node blank;
  for (uint32_t i = 0; i < n; ++i) set_entry(i, blank);
}

CVmPeerExchangeMsg::CVmPeerExchangeMsg(const std::vector<peer_node>& peers)
    : CVmPeerExchangeMsg(static_cast<uint32_t>(peers.size())) {
  for (uint32_t i = 0; i < peers.size(); ++i) set_entry(i, peers[i]);
}

peer_node CVmPeerExchangeMsg::entry(uint32_t i) const {
  return peer_node::from_wire(m_block.data() + kHeaderBytes + size_t{i} * peer_node::kWireSize);
}

void CVmPeerExchangeMsg::set_entry(uint32_t i, const peer_node& node) {
  node.to_wire(m_block.data() + kHeaderBytes + size_t{i} * peer_node::kWireSize);
}

bool CVmPeerExchangeMsg::is_complete(const uint8_t* msg, size_t length) {
  return msg != nullptr && length >= kHeaderBytes && wire_size(msg, length) == length;
}

uint32_t CVmPeerExchangeMsg::entry_count(const uint8_t* msg, size_t length) {
  if (msg == nullptr || length < kHeaderBytes) return 0;
  const uint32_t field = get_be32(msg);
  // A field below 4 would wrap in the unsigned subtraction and announce a huge count.
  const uint64_t announced = field < 4 ? 0 : (field - 4) / peer_node::kWireSize;
  const uint64_t held = (length - kHeaderBytes) / peer_node::kWireSize;
  return static_cast<uint32_t>(announced < held ? announced : held);
}

uint64_t CVmPeerExchangeMsg::wire_size(const uint8_t* msg, size_t length) {
  if (msg == nullptr || length < 4) return 0;
  return uint64_t{get_be32(msg)} + 4;
}

std::vector<peer_node> CVmPeerExchangeMsg::parse(const uint8_t* msg, size_t length) {
  std::vector<peer_node> peers;
  // Only whole, exactly sized messages of whole entries are taken.
  if (!is_complete(msg, length) || (length - kHeaderBytes) % peer_node::kWireSize != 0) return peers;
  const uint32_t n = entry_count(msg, length);
  peers.reserve(n);
  for (uint32_t i = 0; i < n; ++i)
    peers.push_back(peer_node::from_wire(msg + kHeaderBytes + size_t{i} * peer_node::kWireSize));
  return peers;
}
