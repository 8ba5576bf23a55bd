#include "kernel/Peer/CVmPeerWithStat.h"

uint32_t CVmPeerWithStat::calc_marks_value(bool keep) {
  if (keep) {
    m_saved_marks_value = m_marks_value;
    return static_cast<uint32_t>(m_saved_marks_value);
  }
  m_marks_value = download_rate();
  return static_cast<uint32_t>(m_marks_value);
}

int32_t CVmPeerWithStat::on_have(CVmNode& node) {
  const uint32_t piece = node.w(0);
  if (piece < m_bitfield.bit_total()) m_bitfield.Set(piece);
  return 0;
}

int32_t CVmPeerWithStat::on_have_range(CVmNode& node) {
  // w3 first piece, w4 count; clipped to the remote's bitfield.
  const uint32_t first = node.w(3);
  const uint32_t count = node.w(4);
  if (first < m_bitfield.bit_total()) {
    const uint64_t end = uint64_t{first} + count;
    m_bitfield.set_range(first, static_cast<uint32_t>(std::min<uint64_t>(end, m_bitfield.bit_total())));
  }
  return 0;
}

int32_t CVmPeerWithStat::on_peer_exchange(const uint8_t*, int32_t) { return 0; }
