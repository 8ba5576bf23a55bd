// The net grid's side of the seed sub-file and heads exchange between
// ordinary peers: what this task can serve a remote (the size of its stored
// metafile, its heads list), the check of a metafile a remote assembled for
// us, and what happens once an awaited metafile is stored.
#include <cstring>

#include "VM/VmTorrentParser.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/fcb/VmFileSystem.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kNetGridSeedFilesDumpScheduling = 7;

} // namespace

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

bool CVmNetGrid::metafile_is_ours(const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return false;
  const VM::torrent_file metafile(data, length);
  const VM::peer own = get_pairid();
  const bool ours = metafile.is_valid() && std::memcmp(metafile.m_info_hash.data(), own.data(), VM::peer::kSize) == 0;
  if (!ours && dump_enabled(kNetGridSeedFilesDumpScheduling)) {
    dump_write(kNetGridSeedFilesDumpScheduling,
               VM::format("[kernel]peer metafile refused|hash=%1%|len=%2%|valid=%3%|", own.to_hex(),
                          length, metafile.is_valid() ? 1 : 0));
  }
  return ours;
}

void CVmNetGrid::check_metafile_arrival() {
  const int32_t state = m_small_files.get_state(0);
  if (state == 0) {
    m_metafile_awaited = true;
    return;
  }
  if (!m_metafile_awaited || state == CVmSpecifiedFileMgmt::kNoState) return;
  m_metafile_awaited = false;
  for (const auto& peer : m_pool->active_peers()) {
    if (peer != nullptr) peer->on_metafile_ready();
  }
}
