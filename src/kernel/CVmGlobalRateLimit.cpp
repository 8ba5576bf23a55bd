/*
 * Holds the registered arbiter in one process-wide atomic pointer and forwards the free functions
 * to it, doing nothing while the pointer is null.
 */
#include "kernel/CVmGlobalRateLimit.h"

#include <atomic>

namespace {
std::atomic<CVmGlobalRateLimit*> g_limit{nullptr};
}

void set_global_rate_limit(CVmGlobalRateLimit* limit) { g_limit.store(limit); }

CVmGlobalRateLimit* get_global_rate_limit() { return g_limit.load(); }

CVmGlobalRateLimit* global_rate_limit_instance() { return g_limit.load(); }

void refresh_task_rate_limits() {
  // A single load serves both test and call, so a concurrent clear cannot slip a null in between.
  if (CVmGlobalRateLimit* limit = g_limit.load()) limit->refresh_grid_tokens();
}

void decrease_download_rate_for_ad(uint32_t limit, int32_t& saved_rate, int32_t& io_type) {
  if (CVmGlobalRateLimit* arbiter = g_limit.load()) arbiter->decrease_download_rate(limit, saved_rate, io_type);
}

void restore_download_rate(int32_t rate, int32_t type) {
  if (CVmGlobalRateLimit* arbiter = g_limit.load()) arbiter->restore_download_rate(rate, type);
}
