// The task's rate buckets: the stored download rate, the saved rate of a code
// limit and the bucket the peers draw from, walked through one sequence of
// calls as a table, with the play position near or far from the download.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"

namespace {

constexpr uint64_t kUnlimited = 104857600;

// A grid whose play-position figure the test sets.
class CloseGrid : public CVmNetGrid {
public:
  CloseGrid(ITaskForNet* task, CVpTasksMgmt* manager) : CVmNetGrid(task, manager) {}
  bool playpos_approach_downloadpos(uint32_t) override { return close; }
  bool close = false;
};

class GridRates : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }
  void TearDown() override { global_info_reset(); }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  RecordingReports m_reports;
  CVpTasksMgmt m_mgmt;
  FakeNetTask m_task;
  CloseGrid m_grid{&m_task, &m_mgmt};
};

TEST_F(GridRates, FreshGridIsUnlimited) {
  EXPECT_EQ(kUnlimited, m_grid.stored_download_rate());
  EXPECT_EQ(kUnlimited, m_grid.saved_download_rate());
  EXPECT_EQ(2147483647u, m_grid.upload_rate());
  EXPECT_FALSE(m_grid.get_code_limit_flag());
  EXPECT_EQ(kUnlimited, m_grid.get_task_down_token());
  // Buckets refill whole thousands per second.
  EXPECT_EQ(104857000u, m_grid.get_download_bucket().get_rate());
  EXPECT_EQ(2147483000u, m_grid.get_upload_bucket().get_rate());
  EXPECT_EQ(kUnlimited, m_grid.get_spare_bucket().get_rate()); // never set
  // The peers' task link hands out the same buckets.
  EXPECT_EQ(&m_grid.get_download_bucket(), m_grid.download_bucket());
  EXPECT_EQ(&m_grid.get_upload_bucket(), m_grid.upload_bucket());
}

TEST_F(GridRates, CodeLimitSavedRateAndRecoveries) {
  enum class Op { kTaskToken, kRecoverForSmallFile, kRecovery, kTokenRate, kStop };
  struct Step {
    Op op;
    uint64_t rate;
    bool code_limit;
    bool close;
    uint64_t download;
    uint64_t saved;
    bool flag;
    uint64_t bucket;
  };
  const uint64_t speed_class = global_info().download_speed_class();
  const std::vector<Step> steps = {
      // A limit while the play position is far keeps its rate to return to.
      {Op::kTaskToken, 500000, true, false, 500000, 500000, true, 500000},
      // Near the play position the saved rate stays.
      {Op::kTaskToken, 200000, true, true, 200000, 500000, true, 200000},
      // Another task fetches a small file: near -> the speed class, flag kept.
      {Op::kRecoverForSmallFile, 0, false, true, speed_class, 500000, true, speed_class},
      // Far -> the saved rate.
      {Op::kRecoverForSmallFile, 0, false, false, 500000, 500000, true, 500000},
      {Op::kRecovery, 0, false, false, kUnlimited, kUnlimited, false, kUnlimited},
      // Without a code limit recovery changes nothing.
      {Op::kRecovery, 0, false, false, kUnlimited, kUnlimited, false, kUnlimited},
      // Below 1000 bytes/s the bucket refills nothing; stored rates stay.
      {Op::kTokenRate, 999, false, false, kUnlimited, kUnlimited, false, 0},
      {Op::kRecoverForSmallFile, 0, false, true, kUnlimited, kUnlimited, false, kUnlimited},
      // A token without code limit leaves the saved rate.
      {Op::kTaskToken, 300000, false, false, 300000, kUnlimited, false, 300000},
      {Op::kTaskToken, 40000, true, false, 40000, 40000, true, 40000},
      {Op::kStop, 0, false, false, kUnlimited, kUnlimited, false, kUnlimited},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    m_grid.close = s.close;
    switch (s.op) {
    case Op::kTaskToken:
      m_grid.set_task_token(s.rate, s.code_limit);
      break;
    case Op::kRecoverForSmallFile:
      m_grid.recover_rate_for_smallfile();
      break;
    case Op::kRecovery:
      m_grid.recovery_download_rate();
      break;
    case Op::kTokenRate:
      m_grid.set_download_token_rate(s.rate);
      break;
    case Op::kStop:
      m_grid.halt();
      break;
    }
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(s.download, m_grid.stored_download_rate());
    EXPECT_EQ(s.saved, m_grid.saved_download_rate());
    EXPECT_EQ(s.flag, m_grid.get_code_limit_flag());
    EXPECT_EQ(s.bucket / 1000 * 1000, m_grid.token_rate());
  }
}

TEST_F(GridRates, BucketPacesOnTheKernelClock) {
  m_grid.set_task_token(100000, false);
  CVPTokenBucket& bucket = m_grid.get_download_bucket();
  m_clock.advance(1000);
  // One period's worth is there (taken only while strictly more remains).
  EXPECT_EQ(60000u, bucket.consume(60000));
  EXPECT_EQ(0u, bucket.consume(60000));
  m_clock.advance(1000);
  EXPECT_EQ(60000u, bucket.consume(60000));
}

// The play position reads the peer rate on the MP4 parser thread while the
// pass feeds the same meter with received sub-pieces (ThreadSanitizer saw the
// two unguarded). Real clock: a manual clock's lock would order the threads.
TEST(GridPeerMeter, PlayPositionReadsThePeerRateWhileThePassFeedsIt) {
  global_info_reset();
  CVpTasksMgmt mgmt;
  FakeNetTask task;
  CVmNetGrid grid(&task, &mgmt);
  FakePeer peer;
  const std::string bytes(16384, 'x');
  constexpr int kRounds = 2000;
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) grid.get_peer_rate();
  });
  // Pieces the map does not hold: only the counting happens.
  for (int i = 0; i < kRounds; ++i)
    grid.write_subpiece(peer, reinterpret_cast<const uint8_t*>(bytes.data()), 7, 0, 16384);
  reader.join();
  global_info_reset();
}

// What a peer sends reaches the task's upload count (and through the task
// the kernel's upload meter, which get-flux reads), as received data reaches
// its download count.
TEST(GridFlux, SentAndReceivedBytesReachTheTask) {
  struct CountingTask : FakeNetTask {
    int32_t add_upload_bytes(uint64_t bytes, int32_t kind) override {
      uploaded[kind] += bytes;
      return 0;
    }
    int32_t add_download_bytes(uint64_t bytes, int32_t kind) override {
      downloaded[kind] += bytes;
      return 0;
    }
    std::map<int32_t, uint64_t> uploaded, downloaded;
  };
  global_info_reset();
  CVpTasksMgmt mgmt;
  CountingTask task;
  CVmNetGrid grid(&task, &mgmt);
  IVmPeerTask& face = grid;
  face.add_upload_bytes(16384, 2);
  face.add_upload_bytes(1000, 1);
  face.add_upload_bytes(16384, 2);
  FakePeer peer;
  const std::string bytes(16384, 'x');
  grid.write_subpiece(peer, reinterpret_cast<const uint8_t*>(bytes.data()), 7, 0, 16384);
  EXPECT_EQ(task.uploaded, (std::map<int32_t, uint64_t>{{1, 1000}, {2, 32768}}));
  EXPECT_EQ(task.downloaded.size(), 1u);
  global_info_reset();
}

} // namespace

namespace {

// What the peers' pacing rules ask the task: whether the download runs
// steadily, where the play buffer ends, and the task's own rate.
TEST_F(GridRates, PeersSeeTheContextsSteadinessBufferEndAndRate) {
  struct Step {
    uint32_t held;     // pieces 0 .. held-1 are stored
    int32_t playing;   // play status
    uint32_t position; // play position
    bool unstable;
    uint32_t buffer_end;
  };
  const Step steps[] = {
      {80, 0, 3, false, 80}, // far ahead of a paused player: steady
      {80, 1, 75, true, 80}, // playing close to the buffer end
      {90, 1, 75, true, 90},
  };
  for (const Step& s : steps) {
    for (uint32_t p = 0; p < s.held; ++p) m_task.bits.Set(p);
    m_grid.set_play_status(s.playing);
    m_grid.set_position(s.position, 0);
    EXPECT_EQ(s.unstable, static_cast<IVmPeerTask&>(m_grid).is_download_unstable(0)) << s.held << " " << s.position;
    EXPECT_EQ(s.buffer_end, static_cast<IVmPeerTask&>(m_grid).buffer_piece_index()) << s.held << " " << s.position;
  }
  EXPECT_EQ(kUnlimited, static_cast<IVmPeerTask&>(m_grid).rate_target());
}

} // namespace

namespace {

// Media servers are paced while the context allocates in large units: the
// download far ahead of the play position with the task's rate and the
// kernel's download limit both at least 409,600 bytes/s. Paced peers also
// draw on the spare bucket.
TEST_F(GridRates, PacingFollowsTheLargeAllocationUnit) {
  struct Step {
    uint32_t held;     // pieces 0 .. held-1 are stored
    int32_t playing;   // play status
    uint32_t position; // play position
    uint32_t limit;    // the kernel's download limit
    bool paced;
  };
  const Step steps[] = {
      {80, 0, 3, 1048576, true},   // far ahead of a paused player
      {80, 0, 3, 409599, false},   // the kernel's limit below 409,600
      {80, 1, 75, 1048576, false}, // playing close to the buffer end
      {95, 1, 50, 1048576, true},  // playing, far behind the download
  };
  IVmPeerTask& face = m_grid;
  for (const Step& s : steps) {
    VM::settings_reset();
    global_info().apply_download_limit(s.limit, CVpGlobalInfo::Keep::kOff);
    for (uint32_t p = 0; p < s.held; ++p) m_task.bits.Set(p);
    m_grid.set_play_status(s.playing);
    m_grid.set_position(s.position, 0);
    EXPECT_EQ(s.paced, face.pacing_mode_2()) << s.held << " " << s.position << " " << s.limit;
  }
  // The task's rate cut below 409,600 with no window update since (a task
  // restarted for a damaged piece): a paced batch of 16 sub-pieces would no
  // longer fit its bucket, so nothing is paced; and again once it is back.
  ASSERT_TRUE(face.pacing_mode_2());
  m_grid.set_task_token(112640, true);
  EXPECT_FALSE(face.pacing_mode_2());
  m_grid.set_task_token(1048576, false);
  EXPECT_TRUE(face.pacing_mode_2());
  VM::settings_reset();
  EXPECT_EQ(&m_grid.get_spare_bucket(), face.second_download_bucket());
}

} // namespace

namespace {

// The play rate the task reports reaches the data context, where the
// request strategy reads it as the stream's bit rate (kbit/s).
TEST_F(GridRates, PlayRateIsTheContextsStreamBitRate) {
  EXPECT_EQ(0, m_grid.context().stored_value());
  m_grid.set_play_rate(1200);
  EXPECT_EQ(1200, m_grid.context().stored_value());
  m_grid.set_play_rate(0);
  EXPECT_EQ(0, m_grid.context().stored_value());
}

} // namespace

namespace {

// A clip's place that a media server pushed reaches the task's network face.
TEST(GridClip, PushedPlaceGoesToTheTask) {
  struct ClipTask : FakeNetTask {
    int64_t set_small_video_offset_size(int64_t offset, uint64_t size) override {
      places.emplace_back(offset, size);
      return 0;
    }
    std::vector<std::pair<int64_t, uint64_t>> places;
  };
  global_info_reset();
  CVpTasksMgmt mgmt;
  ClipTask task;
  CVmNetGrid grid(&task, &mgmt);
  IVmPeerTask& face = grid;
  face.on_pushed_subfile(1310820, 700000);
  face.on_pushed_subfile(uint64_t{1} << 63, 1); // no place a task can hold
  EXPECT_EQ(task.places, (std::vector<std::pair<int64_t, uint64_t>>{{1310820, 700000}}));
  global_info_reset();
}

// The dispatch pass first stores the pool's active and candidate counts in
// the task's statistics record (its play-state pair); a finished task keeps
// 0 and 0 there.
class StatsNetTask : public FakeNetTask {
public:
  CVmTaskStatisticInfo stats;
  CVmTaskStatisticInfo* get_statistic_info() override { return &stats; }
};

TEST_F(GridRates, DispatchStoresThePoolCountsInTheTaskStatistics) {
  StatsNetTask task;
  CVmNetGrid grid(&task, &m_mgmt);
  auto a = std::make_shared<FakePeer>();
  auto b = std::make_shared<FakePeer>();
  grid.peers_pool().append_peer(a);
  grid.peers_pool().append_peer(b);
  grid.dispatch(task::task_status());
  task::task_info info;
  task.stats.fill_task_info(info);
  EXPECT_EQ(2, info.play_state);
  EXPECT_EQ(grid.peers_pool().candidate_count(), info.play_position);

  task.stats.set_progress(1000);
  grid.dispatch(task::task_status());
  task.stats.fill_task_info(info);
  EXPECT_EQ(0, info.play_state);
  EXPECT_EQ(0, info.play_position);
}

} // namespace
