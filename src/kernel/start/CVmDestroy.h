#pragma once
// The kernel's stop sequence: sends the final statistics records, stops the
// module threads, stops the pool and deletes the local servers, in a fixed
// order, then deletes the message pump. The listeners, connectors, NAT
// session manager and task management are left to end with the process.
//
// Runs on the caller's thread. REQUIRES: kernel_start() has completed; run at
// most once per process (kernel_stop() guarantees both).

#include <cstdint>
#include <string>

#include "kernel/CVmThreadResource.h"
#include "kernel/CVpGlobalInfo.h"

class CVmDestroy : public CVmThreadResource {
public:
  // The whole sequence; returns 0. Each step ignores the results of the
  // steps before it.
  int32_t run() override;
};

// The final statistics records: upload_stat (when seeding statistics ran),
// the TCP and reliable-UDP connection counters, udpt_ttl and the NAT traversal
// records, then after 200 ms (kernel clock) the TCP counters of the other mode.
void send_final_reports();

// The seeding statistics as the final report states them at `now` (32-bit
// kernel ms): seeding seconds up to now, and the time since the last change
// counted as "zero" when it was never counted or no upload runs any more.
// REQUIRES: seed.started.
CVpGlobalInfo::SeedStats complete_seed_stats(CVpGlobalInfo::SeedStats seed, int32_t now,
                                             int32_t upload_peer_count);
// "dt=upload_stat&st=..&mst=..&mup=..&mus=..&none=..&one=..&two=..&thr=..".
std::string upload_stat_record(const CVpGlobalInfo::SeedStats& seed, uint32_t max_upload_rate);
// "dt=udpt_ttl&acn=..&pcn=..&acsn=..&pcsn=..&nt=..&ot=..".
std::string udpt_ttl_record(uint32_t act_connect, uint32_t passive_connect,
                            uint32_t act_connect_succ, uint32_t passive_connect_succ,
                            int32_t nat_type, int64_t running_ms);
