/*
 * Keeps the remote's size answer for the sub-files named in the mask, and answers or clears the
 * two wanted flags.
 */
#include "kernel/Peer/CVmPeerPrefileMgmt.h"

#include "kernel/Protocol/CVmNode.h"

void CVmPeerPrefileMgmt::on_sizes(const CVmNode& node) {
  m_sizes_received = true;
  // Mask 256 has a zero low byte, so only the JSON size is taken; 257 takes both.
  if ((m_subfile_mask & 0xFF) != 0) m_torrent_size = static_cast<int32_t>(node.w(1));
  if (m_subfile_mask >= kJsonMask) m_json_size = static_cast<int32_t>(node.w(2));
}

bool CVmPeerPrefileMgmt::prefile_flag(int32_t which) const {
  if (which == 0) return m_torrent_wanted;
  if (which == 1) return m_json_wanted;
  return false;
}

void CVmPeerPrefileMgmt::clear_prefile_flag(int32_t which) {
  m_sizes_received = false;
  if (which == 0) m_torrent_wanted = false;
  if (which == 1) m_json_wanted = false;
}
