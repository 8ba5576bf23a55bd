// The net grid's side of the seed sub-file and heads exchange between
// ordinary peers: what this task can serve a remote (the size of its stored
// metafile, its heads list).
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/fcb/VmFileSystem.h"

int64_t CVmNetGrid::subfile_size(int32_t type, uint8_t*) {
  // A remote is only ever served the metafile this side holds whole.
  if (type != 0 || m_small_files.get_state(0) == 0) return -1;
  const std::wstring path = file_system_get_task_torrent(get_pairid());
  if (path.empty()) return -1;
  const int64_t size = file_system_get_file_size(path);
  return size > 0 && size <= kMaxSeedFileBytes ? size : -1;
}

void CVmNetGrid::fetch_heads(std::vector<MP4HeadInfo>& heads, bool& ok) {
  heads.clear();
  ok = true;
  if (!m_heads_settled) return;
  bool has_info = true;
  fetch_task_heads(heads, has_info);
  if (!heads.empty() && !check_heads_info(nullptr, heads)) heads.clear();
  // Settled without a list: the remote learns at once that there is none.
  if (heads.empty()) ok = false;
}
