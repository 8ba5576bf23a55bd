#include "kernel/CVmGlobalRateLimit.h"

#include <atomic>

namespace {
std::atomic<CVmGlobalRateLimit*> g_limit{nullptr};
}

void set_global_rate_limit(CVmGlobalRateLimit* limit) { g_limit.store(limit); }

CVmGlobalRateLimit* get_global_rate_limit() { return g_limit.load(); }

CVmGlobalRateLimit* global_rate_limit_instance() { return g_limit.load(); }

void refresh_task_rate_limits() {
  if (CVmGlobalRateLimit* limit = g_limit.load()) limit->refresh_grid_tokens();
}
