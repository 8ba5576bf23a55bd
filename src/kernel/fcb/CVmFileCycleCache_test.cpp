// Cycle caches: window sizes, recycling around the play position, rate
// requests; and the MP4 key-frame lookups.
#include "foundation/VmClock.h"
#include "kernel/fcb/CVmFileCycleCacheManager.h"
#include "kernel/fcb/CVmMp4ParserWorker.h"
#include "kernel/fcb/VmFcbTestSupport_test.h"

#include <chrono>
#include <future>
#include <thread>

namespace file_cycle_cache_test {

using FileSystem::CVmFileCycleCacheManager;
using fcbtest::FakeTasks;

constexpr uint64_t kMiB = 1 << 20;

class CycleCacheTest : public fcbtest::StorageTest {
protected:
  CVmFileCycleCacheManager& manager() { return CVmFileCycleCacheManager::instance(); }
  uint32_t window(const VM::peer& h) {
    return manager().with_cache(h, 0u, [](FileSystem::CVmFileCycleCache& c) { return c.window(); });
  }
  // Writes whole piece `key` of an on-demand cache.
  int32_t put(const VM::peer& h, uint64_t key) {
    return file_system_write_file(h, m_piece.data(), static_cast<uint32_t>(key), 0, 262144);
  }
  bool has(const VM::peer& h, uint64_t key) {
    return manager().with_cache(h, false, [&](FileSystem::CVmFileCycleCache& c) { return c.has_key(key); });
  }
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  std::string m_piece = std::string(262144, 'p');
  VM::peer m_a{"a", 1};
  VM::peer m_b{"b", 1};
};

TEST_F(CycleCacheTest, WindowFollowsTheMemorySize) {
  struct Case { uint64_t mem; int32_t rc; uint32_t window; };
  for (const Case c : {Case{1024 * kMiB, 0, 819}, Case{100 * kMiB, 0, 120},
                       Case{30 * kMiB - 1, -1, 0}}) {
    EXPECT_EQ(c.rc, file_system_start_vod_cycle_cache(m_a, L"", c.mem, 1 << 30, false));
    EXPECT_EQ(c.window, window(m_a));
  }
  // The too-small cache exists and refuses every write.
  EXPECT_TRUE(file_system_has_cycle_cache(m_a));
  EXPECT_EQ(-2, put(m_a, 0));
}

TEST_F(CycleCacheTest, APreloadCacheGrowsWhenItsSizeIsKnownAndOnlyOneOfEachKindLives) {
  ASSERT_EQ(0, file_system_start_vod_cycle_cache(m_a, L"", 1024 * kMiB, 1 << 30, true));
  EXPECT_EQ(120u, window(m_a));
  ASSERT_EQ(0, file_system_start_vod_cycle_cache(m_b, L"", 1024 * kMiB, 1 << 30, false));
  EXPECT_TRUE(file_system_has_cycle_cache(m_a));
  file_system_set_cycle_cache_total_size(m_a, 1000 * kMiB);
  EXPECT_EQ(800u, window(m_a));
  VM::peer c("c", 1);
  ASSERT_EQ(0, file_system_start_vod_cycle_cache(c, L"", 1024 * kMiB, 1 << 30, false));
  // m_a is an ordinary cache now: the new one replaces both.
  EXPECT_FALSE(file_system_has_cycle_cache(m_b));
  EXPECT_FALSE(file_system_has_cycle_cache(m_a));
}

TEST_F(CycleCacheTest, AFullWindowRecyclesBehindThePlayerOrRefusesAhead) {
  ASSERT_EQ(0, file_system_start_vod_cycle_cache(m_a, L"", 100 * kMiB, 1 << 30, false));
  for (uint64_t k = 0; k < 120; ++k) ASSERT_EQ(0, put(m_a, k));
  // Player at the window begin: a piece beyond the end is refused.
  EXPECT_EQ(-2, put(m_a, 120));
  // Player moved ahead: the oldest piece behind it is recycled and reported.
  file_system_set_cycle_cache_position(m_a, 10, 0);
  FakeTasks::get().reset();
  EXPECT_EQ(0, put(m_a, 120));
  EXPECT_FALSE(has(m_a, 0));
  EXPECT_TRUE(has(m_a, 120));
  ASSERT_FALSE(FakeTasks::get().written.empty());
  EXPECT_EQ(std::make_tuple(0, 2), FakeTasks::get().written.front());
  EXPECT_EQ(std::vector<int32_t>{0}, FakeTasks::get().erased);
  // Behind the player: refused.
  EXPECT_EQ(-1, put(m_a, 5));
  std::string out(100, '\0');
  EXPECT_EQ(0, file_system_read_file_for_player(m_a, L"", out.data(), 11 * 262144 + 5, 100));
  EXPECT_EQ(-1, file_system_read_file_for_player(m_a, L"", out.data(), 0, 100));
}

TEST_F(CycleCacheTest, RateRequestsFollowHowFarTheWindowIsFilledAhead) {
  ASSERT_EQ(0, file_system_start_vod_cycle_cache(m_a, L"", 100 * kMiB, 1 << 30, false));
  struct Case { uint64_t ahead; int resets; std::vector<int32_t> limits; };
  const Case cases[] = {{30, 0, {}}, {85, 0, {}}, {86, 0, {0}}, {116, 0, {0, 1}}, {10, 1, {}}};
  for (const auto& c : cases) {
    file_system_clear_media_cache(m_a);  // not a preload: stops the cache
    ASSERT_EQ(0, file_system_start_vod_cycle_cache(m_a, L"", 100 * kMiB, 1 << 30, false));
    for (uint64_t k = 0; k < c.ahead; ++k) ASSERT_EQ(0, put(m_a, k));
    FakeTasks::get().reset();
    m_clock.advance(5001);
    std::string out(1, '\0');
    file_system_read_file_for_player(m_a, L"", out.data(), 0, 1);
    EXPECT_EQ(c.resets, FakeTasks::get().rate_resets) << c.ahead;
    EXPECT_EQ(c.limits, FakeTasks::get().rate_limits) << c.ahead;
  }
}

// A write that finishes a piece decides on the rate as well, and the task
// container hears of it at once: no player read is needed (a preload is
// never read), and nothing piles up meanwhile.
TEST_F(CycleCacheTest, RateRequestsFromAWriteReachTheTaskContainerAtOnce) {
  ASSERT_EQ(0, file_system_start_vod_cycle_cache(m_a, L"", 100 * kMiB, 1 << 30, false));
  for (uint64_t k = 0; k < 85; ++k)
    ASSERT_EQ(0, put(m_a, k));
  FakeTasks::get().reset();
  m_clock.advance(5001);
  ASSERT_EQ(0, put(m_a, 85));
  EXPECT_EQ(std::vector<int32_t>{0}, FakeTasks::get().rate_limits);
  m_clock.advance(5001);
  ASSERT_EQ(0, put(m_a, 86));
  EXPECT_EQ((std::vector<int32_t>{0, 0}), FakeTasks::get().rate_limits);
  EXPECT_EQ(0, FakeTasks::get().rate_resets);
}

// The task container takes its own lock before the cache manager's (a task
// removed asks whether it has a cache), so a read tells it about the rate
// only once the manager's lock is released: another thread can use the
// manager meanwhile.
TEST_F(CycleCacheTest, RateRequestsReachTheTaskContainerWithoutTheCacheLockHeld) {
  ASSERT_EQ(0, file_system_start_vod_cycle_cache(m_a, L"", 100 * kMiB, 1 << 30, false));
  ASSERT_EQ(0, put(m_a, 0));
  FakeTasks::get().reset();
  std::thread other;
  bool free_while_told = false;
  FakeTasks::get().on_rate = [&] {
    std::promise<void> done;
    auto asked = done.get_future();
    other = std::thread([this, done = std::move(done)]() mutable {
      manager().has_cache(m_a);
      done.set_value();
    });
    free_while_told = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  m_clock.advance(5001);
  std::string out(1, '\0');
  file_system_read_file_for_player(m_a, L"", out.data(), 0, 1);
  if (other.joinable()) other.join();
  EXPECT_EQ(1, FakeTasks::get().rate_resets);
  EXPECT_TRUE(free_while_told);
}

TEST_F(CycleCacheTest, LiveNeighboursStepThroughKnownChunks) {
  ASSERT_EQ(0, file_system_start_live_cycle_cache(m_a, L"", 100 * kMiB));
  ChunkInfo c1, c2;
  c1.chunk_idx = 5;
  c1.chunk_size = 524288;
  c2.chunk_idx = 7;
  c2.chunk_size = 300000;
  file_system_update_chunk_info(m_a, {c1, c2});
  EXPECT_EQ(524288u, file_system_get_chunk_size(m_a, 5));
  for (uint32_t off = 0; off < 524288; off += 262144)
    ASSERT_EQ(0, file_system_write_live_file(m_a, m_piece.data(), 5, off, 262144));
  ASSERT_EQ(0, file_system_write_live_file(m_a, m_piece.data(), 7, 0, 262144));
  auto& cache = static_cast<FileSystem::CVmFileCycleCacheLive&>(
      *manager().with_cache(m_a, static_cast<FileSystem::CVmFileCycleCache*>(nullptr),
                            [](FileSystem::CVmFileCycleCache& c) { return &c; }));
  EXPECT_EQ(uint64_t{7}, cache.next_position((uint64_t{1} << 32) | 5));
  EXPECT_EQ((uint64_t{1} << 32) | 5, cache.prev_position(7));
  std::string out(100, '\0');
  // One read may not cross a piece; the live path splits it at the boundary.
  EXPECT_EQ(-1, manager().read(m_a, out.data(), (uint64_t{262144 - 44} << 32) | 5, 100));
  EXPECT_EQ(0, file_system_read_live_file(m_a, out.data(), 5, 262144 - 44, 100));
}

TEST(Mp4KeyFrameTest, LookupsPickTheKeyFrameAtOrBefore) {
  mp4_parser::mp4_file_info info;
  FileSystem::CVmMp4ParserWorker worker(info);
  worker.set_map({{0, 4096}, {2000, 900000}, {4000, 1800000}}, 6000);
  struct TimeCase { uint64_t time; uint64_t offset; uint64_t time_out; };
  for (const TimeCase c : {TimeCase{3000, 900000, 2000}, TimeCase{2000, 900000, 2000},
                           TimeCase{500, 4096, 0}, TimeCase{5000, 0, 5000}}) {
    uint64_t t = c.time;
    EXPECT_EQ(c.offset, worker.offset_for_time(t)) << c.time;
    EXPECT_EQ(c.time_out, t) << c.time;
  }
  struct OffsetCase { uint64_t offset; uint64_t time; bool last; };
  for (const OffsetCase c : {OffsetCase{1000000, 2000, false}, OffsetCase{1800000, 6000, true},
                             OffsetCase{2500000, 6000, true}}) {
    uint64_t o = c.offset;
    bool last = false;
    EXPECT_EQ(c.time, worker.time_for_offset(o, last)) << c.offset;
    EXPECT_EQ(c.last, last) << c.offset;
  }
}

} // namespace file_cycle_cache_test
