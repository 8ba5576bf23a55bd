/*
 * Default bodies for three task operations. The cache check and the read-ahead go straight to
 * piece storage, while the histogram default only works out a bucket.
 */
#include "kernel/Peer/IVmPeerTask.h"

#include <algorithm>

#include "kernel/fcb/VmFileSystem.h"

namespace {

constexpr uint32_t kHistogramBuckets = 31;
constexpr uint32_t kHistogramStepMs = 300;

} // namespace

bool IVmPeerTask::piece_cache_full() { return file_system_piece_cache_full(); }

// Keeps no counters, only the bucket: 950 ms gives 3, and 9000 ms or more gives 30.
void IVmPeerTask::update_interval_histogram(uint32_t interval, uint32_t& bucket) {
  bucket = std::min(interval / kHistogramStepMs, kHistogramBuckets - 1);
}

void IVmPeerTask::read_ahead(int32_t kind, uint32_t index, uint32_t offset, uint32_t length, bool not_live,
                             int32_t head) {
  const VM::peer hash = info_hash();
  // Kind 3 reads by `head` and ignores `index`; every kind outside 1 to 3 is read as media data.
  switch (kind) {
  case 1: file_system_read_small_file_for_seed(hash, kSmallFileTorrent, index); break;
  case 2: file_system_read_small_file_for_seed(hash, kSmallFileJson, index); break;
  case 3: file_system_read_small_file_for_seed(hash, kSmallFileMp4Head, static_cast<uint32_t>(head)); break;
  default: file_system_read_file_for_seed(hash, index, offset, static_cast<int32_t>(length), not_live); break;
  }
}
