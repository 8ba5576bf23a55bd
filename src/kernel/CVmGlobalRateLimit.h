#pragma once
// The kernel-wide rate arbiter: every byte a peer downloads or uploads must
// fit the kernel bucket of its direction (held by CVpGlobalInfo), the task's
// bucket and the peer's own bucket, all or nothing. Its one implementation is
// the task dispatcher of the download-scheduling module; the start sequence
// creates that object and registers it here with set_global_rate_limit before
// any task exists. The registration is not owned: the object lives until the
// process ends.

#include <cstdint>

class CVPTokenBucket;

class CVmGlobalRateLimit {
public:
  virtual ~CVmGlobalRateLimit() = default;

  // Takes `bytes` from the kernel bucket, the task bucket and the peer
  // bucket in that order; `bytes` when all three granted, else 0 with every
  // token already taken given back.
  virtual uint64_t consume_download(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) = 0;
  // Gives `bytes` back to the peer, task and kernel download buckets.
  virtual void refund_download(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) = 0;
  virtual uint64_t consume_upload(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) = 0;
  // Gives `bytes` back to the kernel upload, task and peer buckets.
  virtual void refund_upload(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) = 0;
  // Caps the kernel rates while an advertisement plays.
  virtual void limit_rates_for_ad() = 0;
  // Makes every registered task recompute its download-rate tokens (the
  // task dispatcher does; an arbiter without tasks has nothing to do).
  virtual void refresh_grid_tokens() {}
  // The task container's lowering of the download limit while a cycle
  // cache fills: saved_rate := the limit in force; the speed-limit type
  // becomes io_type and io_type receives the type it replaces; the limit
  // becomes `limit`. The task dispatcher keeps the speed-limit type; an
  // arbiter without one changes nothing.
  virtual void decrease_download_rate(uint32_t /*limit*/, int32_t& /*saved_rate*/, int32_t& /*io_type*/) {}
  // Puts back a limit (0: unlimited) and speed-limit type saved above.
  virtual void restore_download_rate(int32_t /*rate*/, int32_t /*type*/) {}
};

// Registers the kernel's one arbiter (start sequence); nullptr clears it.
void set_global_rate_limit(CVmGlobalRateLimit* limit);
// The registered arbiter, or null before the start sequence registered one.
// Two names for the same lookup.
CVmGlobalRateLimit* get_global_rate_limit();
CVmGlobalRateLimit* global_rate_limit_instance();
// After a boot request ends: every registered task recomputes its download
// tokens through the registered arbiter (nothing before one is registered).
void refresh_task_rate_limits();
// The task container's lowering and restoring of the download limit, run on
// the registered arbiter; nothing before one is registered.
void decrease_download_rate_for_ad(uint32_t limit, int32_t& saved_rate, int32_t& io_type);
void restore_download_rate(int32_t rate, int32_t type);
