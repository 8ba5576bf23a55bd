#pragma once
// CVmPeerExchangeMsg: the peer-exchange message (type 183), one block of
// 8 + n * 40 bytes sent unchanged: a header (BE length field n * 40 + 4, the
// id 183, three zero bytes) and n peer_node entries in their wire form.
// A plain value owning its block.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/Protocol/peer_node.h"

class CVmPeerExchangeMsg {
public:
  static constexpr size_t kHeaderBytes = 8;
  static constexpr uint8_t kType = 183;

  // Header and n default entries.
  explicit CVmPeerExchangeMsg(uint32_t n = 0);
  explicit CVmPeerExchangeMsg(const std::vector<peer_node>& peers);

  // REQUIRES: i < entry_count() (for both).
  peer_node entry(uint32_t i) const;
  void set_entry(uint32_t i, const peer_node& node);
  uint32_t entry_count() const { return entry_count(m_block.data(), m_block.size()); }
  const std::vector<uint8_t>& bytes() const { return m_block; }
  std::vector<uint8_t> take_bytes() { return std::move(m_block); }

  // True when `length` is the header's length field + 4 (and at least a
  // header is there).
  static bool is_complete(const uint8_t* msg, size_t length);
  // (length field - 4) / 40, never more entries than `length` holds.
  static uint32_t entry_count(const uint8_t* msg, size_t length);
  // Length field + 4: the size the header announces; 0 without a header.
  static uint64_t wire_size(const uint8_t* msg, size_t length);
  // The entries of a received message; empty unless it is complete and
  // holds whole entries only.
  static std::vector<peer_node> parse(const uint8_t* msg, size_t length);

private:
  std::vector<uint8_t> m_block;
};
