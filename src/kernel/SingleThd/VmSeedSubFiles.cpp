#include "kernel/SingleThd/VmSeedSubFiles.h"

#include "kernel/Peer/IVmPeer.h"
#include "kernel/Peer/req_parameter.h"
#include "kernel/SingleThd/CVmMetaFile.h"
#include "kernel/SingleThd/CVmSpecifiedFileMgmt.h"

namespace seed_subfiles {

uint32_t offset_base(int32_t type, bool version_above_9) {
  if (type == kTorrent) return 800000;
  return version_above_9 ? 2000000 : 1000000;
}

int32_t type_of_offset(uint32_t offset, bool version_above_9) {
  const uint32_t limit = version_above_9 ? 1999999 : 999999;
  return offset > limit ? kJson : kTorrent;
}

int32_t allocate(CVmSpecifiedFileMgmt& files, CVmMetaFile* meta, IVmPeer& peer, int32_t&, int32_t& subbits,
                 int32_t timeout) {
  if (peer.is_super_node() || peer.is_hm_peer()) {
    if (meta != nullptr && files.get_state(kTorrent) == 0) meta->request_metafile(peer);
    return 0;
  }
  // A sub-piece of a sub-file may be asked of up to three peers once its
  // first request is 3 s old: the files are small and wanted first.
  req_parameter p(1, 0, -1, timeout, true, false, 0, 0, 0, 3, 3000, 0, 0, 0, 0);
  for (int32_t type : {kTorrent, kJson}) {
    if (subbits < 1) break;
    CVmSpecifiedFile* file = files.file(type);
    if (file == nullptr || !peer.prefile_flag(type)) continue;
    p.base_offset = offset_base(type, peer.version_above_9());
    file->issue_requests(static_cast<IVmRequestPeer*>(&peer), nullptr, subbits, p);
  }
  return 0;
}

} // namespace seed_subfiles
