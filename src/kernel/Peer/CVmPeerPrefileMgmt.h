#pragma once
// CVmPeerPrefileMgmt: one client peer's state of the seed sub-file exchange:
// which sub-files we asked the remote about (the mask: low byte the torrent
// metafile, 256 and above the JSON description), the sizes it announced, and
// whether the metafile may be and the JSON description is wanted from it.
// A member of every client peer; used on the peer's work-step thread.

#include <cstdint>

class CVmNode;

class CVmPeerPrefileMgmt {
public:
  static constexpr uint16_t kJsonMask = 256;

  uint16_t get_subfile_mask() const { return m_subfile_mask; }
  void set_subfile_mask(uint16_t mask) { m_subfile_mask = mask; }
  // The remote's size answer: the torrent size from the node's offset word
  // (w1) when the torrent was asked, the JSON size from its length word (w2)
  // when the JSON description was asked.
  void on_sizes(const CVmNode& node);
  // 0 torrent wanted, 1 JSON wanted, anything else false.
  bool prefile_flag(int32_t which) const;
  // Forgets the size answer, then clears flag 0 or 1.
  void clear_prefile_flag(int32_t which);
  void set_json_wanted() { m_json_wanted = true; }
  bool json_size_known() const { return m_sizes_received && m_subfile_mask >= kJsonMask; }
  bool sizes_received() const { return m_sizes_received; }
  int32_t torrent_size() const { return m_torrent_size; }
  int32_t json_size() const { return m_json_size; }

private:
  uint16_t m_subfile_mask = 0;
  int32_t m_torrent_size = 0;
  int32_t m_json_size = 0;
  bool m_torrent_wanted = true;
  bool m_json_wanted = false;
  bool m_sizes_received = false;
};
