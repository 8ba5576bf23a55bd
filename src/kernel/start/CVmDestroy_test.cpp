#include "kernel/start/CVmDestroy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

CVpGlobalInfo::SeedStats seeding(int32_t start, int32_t last_change, uint32_t seconds,
                                 uint32_t most_unchoked) {
  CVpGlobalInfo::SeedStats s;
  s.started = true;
  s.start_time = start;
  s.last_change = last_change;
  s.seeding_seconds = seconds;
  s.most_unchoked = most_unchoked;
  s.zero = 100;
  return s;
}

TEST(FinalReports, SeedStatisticsAreCompletedAtTheStop) {
  struct Case {
    const char* what;
    CVpGlobalInfo::SeedStats seed;
    int32_t now;
    int32_t upload_peers;
    uint32_t zero;
    uint32_t seconds;
  };
  const Case cases[] = {
      // Never an unchoke change: the whole seeding time had no upload.
      {"never counted", seeding(1000, 1000, 0, 0), 61000, 0, 160, 60},
      // Counted before, uploads still running: only the total moves.
      {"uploading", seeding(1000, 31000, 30, 2), 61000, 2, 100, 60},
      // Counted before, no upload since the last change: that time had none.
      {"idle since change", seeding(1000, 31000, 30, 2), 61000, 0, 130, 60},
      // Both rules at once.
      {"both", seeding(1000, 21000, 0, 1), 61000, 0, 200, 60},
      // The 32-bit kernel clock wrapped during the run.
      {"clock wrapped", seeding(INT32_MAX - 4999, INT32_MAX - 4999, 5, 0), INT32_MIN + 5000, 1, 100,
       10},
  };
  for (const Case& c : cases) {
    const auto done = complete_seed_stats(c.seed, c.now, c.upload_peers);
    EXPECT_EQ(done.zero, c.zero) << c.what;
    EXPECT_EQ(done.seeding_seconds, c.seconds) << c.what;
  }
}

TEST(FinalReports, RecordTexts) {
  CVpGlobalInfo::SeedStats s;
  s.seeding_seconds = 4294967295u;
  s.seeding_tasks = 3;
  s.most_unchoked = 4;
  s.zero = 5;
  s.one = 6;
  s.two = 7;
  s.three = 8;
  EXPECT_EQ(upload_stat_record(s, 51200),
            "dt=upload_stat&st=4294967295&mst=3&mup=4&mus=51200&none=5&one=6&two=7&thr=8");
  EXPECT_EQ(udpt_ttl_record(1, 2, 3, 4294967295u, -1, 86400000123LL),
            "dt=udpt_ttl&acn=1&pcn=2&acsn=3&pcsn=4294967295&nt=-1&ot=86400000123");
}

} // namespace
