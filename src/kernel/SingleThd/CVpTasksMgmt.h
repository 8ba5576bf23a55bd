#pragma once
// The kernel's task dispatcher and, as such, its global rate arbiter. The
// start sequence creates exactly one and registers it with
// set_global_rate_limit; it lives until the process ends.
// Placeholder: grants every request in full and schedules nothing; the
// module's real code replaces it.

#include <cstdint>

#include "kernel/CVmGlobalRateLimit.h"

class CVpTasksMgmt : public CVmGlobalRateLimit {
public:
  uint64_t consume_download(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) override;
  void refund_download(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) override;
  uint64_t consume_upload(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) override;
  void refund_upload(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) override;
  void limit_rates_for_ad() override;
};
