#pragma once
// Requests for a task's two seed sub-files (0 the torrent metafile, 1 the JSON
// description) made to an ordinary peer out of its request budget. A
// sub-file request travels as an ordinary sub-piece request whose offset
// carries a base that tells the sub-file apart from media data; the base of
// the description depends on the peer's handshake version.
// Threads: kernel thread-pool thread only.

#include <cstdint>

class CVmMetaFile;
class CVmSpecifiedFileMgmt;
class IVmPeer;

namespace seed_subfiles {

constexpr int32_t kTorrent = 0;
constexpr int32_t kJson = 1;

// 800,000 for the metafile; 2,000,000 (version above 9) or 1,000,000 for
// the description.
uint32_t offset_base(int32_t type, bool version_above_9);
// The sub-file a request offset belongs to.
int32_t type_of_offset(uint32_t offset, bool version_above_9);
// Lets every sub-file being fetched that the peer may deliver take requests
// of the peer's budget (pieces, sub-pieces; lowered in place), the metafile
// first. A media server takes no budget: while the metafile is wanted it is
// asked for it through `meta` (when given). Returns 0.
int32_t allocate(CVmSpecifiedFileMgmt& files, CVmMetaFile* meta, IVmPeer& peer, int32_t& bits, int32_t& subbits,
                 int32_t timeout);

} // namespace seed_subfiles
