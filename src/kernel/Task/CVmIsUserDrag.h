#pragma once
// Decides whether the player has just jumped within a file (the user dragged
// the play position): a jump of kThreshold pieces or more between two
// consecutive reads of one file starts a drag, which lasts until the reads
// have moved kThreshold pieces away from the jump point. A read of another
// file ends any drag. Owned by an on-demand stall report; no lock (its
// owner's readers are serialised by the task).

#include <cstdint>
#include <string>

class CVmIsUserDrag {
public:
  static constexpr uint32_t kThreshold = 10;

  bool is_user_drag() const { return m_dragging; }
  void update(const std::wstring& file_name, uint32_t piece);

private:
  uint32_t m_last_piece = 0;
  uint32_t m_jump_piece = 0;
  bool m_dragging = false;
  std::wstring m_file_name;
};
