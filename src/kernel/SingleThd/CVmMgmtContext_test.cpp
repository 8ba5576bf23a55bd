// The on-demand data context over a scripted task face: the window follows
// the play position, the download status drives the allocation unit and the
// task's token rate, key data is counted, and a peer's interest is measured.
#include "kernel/SingleThd/CVmMgmtContext.h"

#include <gtest/gtest.h>

#include "foundation/VmSettings.h"

#include <string>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "kernel/fcb/CVpBitField.h"

namespace {

// A task of `n` pieces whose held pieces are given as a string ("1" held).
class FakeTaskFace : public IForTask {
public:
  explicit FakeTaskFace(const std::string& held) { set(held); }
  void set(const std::string& held) {
    bits.init(static_cast<uint32_t>(held.size()));
    for (size_t i = 0; i < held.size(); ++i)
      if (held[i] == '1') bits.Set(static_cast<uint32_t>(i));
  }

  uint32_t get_piece_count() override { return bits.bit_total(); }
  uint32_t first_missing_from(uint32_t index) override { return bits.first_unset_from(index); }
  uint32_t get_download_progress() override {
    return bits.bit_total() == 0 ? 0 : bits.set_count() * 1000 / bits.bit_total();
  }
  bool task_has_piece(uint32_t piece) override { return bits.test(piece); }
  void get_key_data_range(uint32_t, uint32_t& last, uint32_t& count) override {
    last = next_key_last;
    count = next_key_count;
  }
  VM::peer get_pairid() override { return VM::peer(); }
  uint64_t get_peer_rate() override { return 0; }
  uint64_t get_task_down_token() override { return token; }
  void set_download_token_rate(uint64_t rate) override {
    token = rate;
    rates.push_back(rate);
  }
  void recovery_download_rate() override { ++recoveries; }
  IPiece* get_piece() override { return nullptr; }
  bool is_urgent_piece(uint32_t, bool) override { return false; }

  CVpBitField bits;
  uint64_t token = 104857600;
  std::vector<uint64_t> rates;
  int recoveries = 0;
  uint32_t next_key_last = 0;
  uint32_t next_key_count = 0;
};

std::string held_prefix(size_t held, size_t total) { return std::string(held, '1') + std::string(total - held, '0'); }

class MgmtContextTest : public ::testing::Test {
protected:
  void SetUp() override { CVmMgmtContext::reload_settings(); }
};

} // namespace

TEST_F(MgmtContextTest, TheWindowFollowsTheMovedPlayPosition) {
  // 200 pieces; pieces 0..39 and 100..179 are held.
  std::string held = held_prefix(40, 200);
  for (size_t i = 100; i < 180; ++i) held[i] = '1';
  struct Case {
    int32_t playing;
    uint32_t play_at;
    uint32_t window_start;
    bool stable;
    int32_t status;
  };
  const Case cases[] = {
      // Not playing: the window starts at the first missing piece.
      {0, 0, 40, false, 2},
      // Playing from 0: 40 pieces ahead (between 32 and 64): window stays at 40.
      {1, 0, 40, false, 6},
      // Play moves into the hole at 45: only 0 ahead, the window jumps there.
      {1, 45, 45, false, 3},
      // Play at 100: 80 ahead is more than the jitter buffer, so the backward
      // start (first missing from 40) takes over and the download is stable.
      {1, 100, 40, true, 6},
      // Play at 181: nothing ahead, the window moves to the play position.
      {1, 181, 181, false, 3},
  };
  for (const Case& c : cases) {
    FakeTaskFace task(held);
    CVmMgmtContext ctx;
    ctx.set_task(&task);
    ctx.set_play_status(c.playing);
    ctx.set_playing_idx(c.play_at);
    ctx.update_slide_window_start(ctx.window_start());
    EXPECT_EQ(c.window_start, ctx.window_start()) << c.play_at;
    EXPECT_EQ(c.stable, ctx.is_downloading_stable()) << c.play_at;
    EXPECT_EQ(c.status, ctx.download_status()) << c.play_at;
    EXPECT_EQ(128u, ctx.window_length());
  }
}

TEST_F(MgmtContextTest, AReadFailureMovesTheWindowToThePlayPositionAndACompleteTaskToItsEnd) {
  FakeTaskFace task(held_prefix(60, 100));
  CVmMgmtContext ctx;
  ctx.set_task(&task);
  ctx.set_play_status(1);
  ctx.set_playing_idx(10); // 50 ahead: window stays at the first missing piece
  EXPECT_EQ(60u, ctx.window_start());
  ctx.set_read_fail_range(12, 14);
  ctx.update_slide_window_start(0);
  EXPECT_EQ(60u, ctx.window_start()); // first missing from the play position
  EXPECT_TRUE(ctx.is_urgent_piece(13));
  EXPECT_FALSE(ctx.is_urgent_piece(20));

  task.set(std::string(100, '1'));
  ctx.update_slide_window_start(0);
  EXPECT_EQ(100u, ctx.window_start());
  EXPECT_TRUE(ctx.is_downloading_stable());
  EXPECT_EQ(IContext::kNoInterest, ctx.peer_interest(nullptr));
}

TEST_F(MgmtContextTest, ThrottleRatesAreSettings) {
  VM::settings_set("ondemand_far_ahead_rate", "60000000");
  VM::settings_set("ondemand_near_rate", "not a number"); // keeps the default
  FakeTaskFace task(held_prefix(0, 400));
  CVmMgmtContext ctx;
  ctx.set_task(&task);
  task.set(held_prefix(20, 400));
  ctx.on_piece_downloaded(19);
  ctx.set_play_status(1);
  ctx.update_slide_window_start(ctx.window_start());
  VM::settings_reset();
  EXPECT_EQ((std::vector<uint64_t>{60000000, CVmMgmtContext::kFreedRate}), task.rates);
}

TEST_F(MgmtContextTest, StatusSetsTheAllocationUnitThrottlesOnceAndLiftsTheStartLimitOnce) {
  FakeTaskFace task(held_prefix(0, 400));
  CVmMgmtContext ctx;
  ctx.set_task(&task);
  // Not playing, window at 0 (no held piece): status 1, unit 1.
  EXPECT_EQ(1, ctx.download_status());
  EXPECT_EQ(1u, ctx.alloc_unit());
  // 20 pieces arrive: the window moves 20 ahead of the play position.
  task.set(held_prefix(20, 400));
  ctx.on_piece_downloaded(19);
  EXPECT_EQ(20u, ctx.window_start());
  EXPECT_EQ(2, ctx.download_status());
  EXPECT_EQ(2u, ctx.alloc_unit()); // chosen before the throttle cut the token
  EXPECT_EQ((std::vector<uint64_t>{CVmMgmtContext::kThrottledRate}), task.rates);
  EXPECT_EQ(1, task.recoveries); // window start passed 12
  // Playing: 20 ahead is status 3 at once; the unit and the throttle follow
  // at the next window update.
  ctx.set_play_status(1);
  EXPECT_EQ(3, ctx.download_status());
  EXPECT_EQ(2u, ctx.alloc_unit());
  EXPECT_EQ((std::vector<uint64_t>{CVmMgmtContext::kThrottledRate}), task.rates);
  ctx.update_slide_window_start(ctx.window_start());
  EXPECT_EQ(3, ctx.download_status());
  EXPECT_EQ(1u, ctx.alloc_unit());
  EXPECT_EQ((std::vector<uint64_t>{CVmMgmtContext::kThrottledRate, CVmMgmtContext::kFreedRate}), task.rates);
  // A distance of 24 after status 3 is 4; after status 1 it would stay.
  task.set(held_prefix(24, 400));
  ctx.on_piece_downloaded(23);
  EXPECT_EQ(4, ctx.download_status());
  EXPECT_EQ(1, task.recoveries);
}

TEST_F(MgmtContextTest, KeyDataIsCountedAndAPeerIsInterestingForWhatItHas) {
  std::string held = held_prefix(0, 300);
  held[9] = held[10] = '1';
  FakeTaskFace task(held);
  CVmMgmtContext ctx;
  ctx.set_task(&task);
  EXPECT_EQ(0, ctx.set_key_data(9, 3)); // too low: ignored
  EXPECT_FALSE(ctx.is_key_data_piece(9));
  ctx.set_key_data(10, 3);
  key_data_record key;
  ctx.key_data_info(key);
  EXPECT_EQ(8u, key.first);
  EXPECT_EQ(11u, key.end);
  EXPECT_EQ(1u, key.missing);

  task.set(held_prefix(0, 300));
  ctx.set_key_data(299, 4);
  FakePeer peer;
  peer.pieces = {0, 297, 298};
  // Two missing key pieces it has, plus the first window piece it has.
  EXPECT_EQ(3u, ctx.peer_interest(&peer));
  ctx.on_piece_downloaded(298);
  ctx.key_data_info(key);
  EXPECT_EQ(3u, key.missing);
  FakePeer nothing;
  EXPECT_EQ(IContext::kNoInterest, ctx.peer_interest(&nothing));
}

// A peer is worth asking for the wanted pieces of the window only, whether
// the task plays or not; the window's length is the task's knob.
TEST_F(MgmtContextTest, APeerIsInterestingOnlyForPiecesInTheWindow) {
  struct Case {
    const char* name;
    int32_t playing;
    uint32_t piece; // the only piece the peer has
    bool media_server;
    bool interesting;
  };
  // Pieces 0 to 199 held: the window is [200, 328).
  const Case cases[] = {
      {"in the window", 0, 250, false, true},
      {"the window's last piece", 0, 327, false, true},
      {"just past the window, nobody plays", 0, 328, false, false},
      {"past the window, playing", 1, 400, false, false},
      {"past the window, a media server", 0, 400, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTaskFace task(held_prefix(200, 1000));
    CVmMgmtContext ctx;
    ctx.set_task(&task);
    ctx.set_play_status(c.playing);
    ctx.update_slide_window_start(0);
    ASSERT_EQ(200u, ctx.window_start());
    ASSERT_EQ(128u, ctx.window_length());
    FakePeer peer;
    peer.pieces = {c.piece};
    peer.super_node = c.media_server;
    EXPECT_EQ(c.interesting ? 1u : IContext::kNoInterest, ctx.peer_interest(&peer));
  }
}

TEST_F(MgmtContextTest, FarPiecesWaitOnSlowNetworksInSlowStatuses) {
  FakeTaskFace task(held_prefix(0, 100));
  CVmMgmtContext ctx;
  ctx.set_task(&task);
  ASSERT_EQ(1, ctx.download_status());
  struct Case {
    uint32_t net_type;
    uint32_t piece;
    bool allowed;
  };
  for (const Case& c : {Case{1, 32, false}, Case{1, 31, true}, Case{2, 32, true}, Case{1, 0, true}}) {
    global_info().set_net_type(c.net_type);
    EXPECT_EQ(c.allowed, ctx.may_request_piece(c.piece)) << c.net_type << " " << c.piece;
  }
  global_info().set_net_type(0);
}
