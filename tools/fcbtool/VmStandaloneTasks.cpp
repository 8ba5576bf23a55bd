// Storage's task callbacks for programs that run piece storage without the
// task layer (fcbtool, the storage benchmark): one implicit task whose head
// bitfield lives here; every other callback answers the no-task value, and
// pieces that fail their check are counted.
#include <atomic>
#include <mutex>

#include "kernel/fcb/VmTaskCalls.h"

std::atomic<int32_t> g_standalone_refetch{0};
std::atomic<int32_t> g_standalone_stored{0};

namespace {
std::mutex g_mutex;
CVpBitField g_head;  // guarded by g_mutex
} // namespace

int32_t task_notify_piece_written(const VM::peer&, int32_t, int32_t result) {
  if (result == 0) ++g_standalone_refetch;
  if (result == 1) ++g_standalone_stored;
  return 0;
}
int32_t task_notify_live_piece_written(const VM::peer&, int32_t, int32_t, int32_t) { return 0; }
int32_t task_erase_piece(const VM::peer&, int32_t) { return 0; }
int32_t task_set_download_progress(const VM::peer&, int16_t) { return 0; }
int32_t task_on_rebuild_done(const VM::peer&) { return 0; }
int32_t task_set_last_error(const VM::peer&, int32_t) { return 0; }
int32_t task_on_storage_error(const VM::peer&, int32_t) { return 0; }
int32_t task_set_position(const VM::peer&, uint64_t, const std::wstring&) { return -1; }
bool task_bitfield_has_piece(const VM::peer&, int32_t, int32_t) { return false; }
bool task_bitfield_has_range(const VM::peer&, int32_t, int32_t, uint64_t&) { return true; }
CVpBitField* task_get_head_bitfield(const VM::peer&) { return &g_head; }
CVpBitField task_copy_head_bitfield(const VM::peer&) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_head;
}
int32_t task_mark_head_piece(const VM::peer&, int32_t piece, bool flag) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_head.bit_total() <= static_cast<uint32_t>(piece)) {
    CVpBitField grown(static_cast<uint32_t>(piece) + 1024);
    for (uint32_t i = 0; i < g_head.bit_total(); ++i)
      if (g_head.test(i)) grown.Set(i);
    g_head = grown;
  }
  if (flag)
    g_head.Set(static_cast<uint32_t>(piece));
  else
    g_head.UnSet(static_cast<uint32_t>(piece));
  return 0;
}
int32_t task_free_chunk(const VM::peer&, int32_t) { return -1; }
int64_t task_get_subfile_length(const VM::peer&, int32_t) { return -1; }
int32_t task_container_reset_cycle_rate() { return 0; }
int32_t task_container_set_cycle_rate(const VM::peer&, int32_t, int32_t) { return -1; }
