/*
 * Checks the kernel's information object against fixed numbers: limit rules, speed classes,
 * statistics, saved configuration items and the layout of the own peer id. Most tests run under a
 * manual clock that moves when a test advances it, which makes rates, elapsed seconds and random
 * draws repeatable. Persisted state travels through numbered configuration items: a test stores
 * them, calls load_persisted() on an object, then reads the object or the items it wrote back.
 * Items outlive the objects, so a test has to store the ones it depends on before loading.
 */
#include "kernel/CVpGlobalInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "kernel/VmKernelVersion.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace {

using Keep = CVpGlobalInfo::Keep;

class GlobalInfoTest : public ::testing::Test {
protected:
  // The last argument is wall-clock time in milliseconds; 1700000000000 becomes the 1700000000
  // seconds expected in item 160.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 10000, 1700000000000LL};
  // Must stay below m_clock: members are built in declaration order and destroyed in reverse, so
  // the clock exists for as long as this uses it.
  VM::ScopedClock m_scoped{m_clock};
};

// Without load_persisted() these are the constructor's values alone, so the peer id is still zero.
// The version text equals the full kernel version tested near the end, so a version change touches
// both.
TEST_F(GlobalInfoTest, Defaults) {
  CVpGlobalInfo info;
  EXPECT_EQ(info.max_upload_rate(), 43008u);
  EXPECT_EQ(info.download_rate_limit(), 1048576u);
  EXPECT_EQ(info.listen_port(), 6699);
  EXPECT_EQ(info.max_upload_peer_count(), 20u);
  EXPECT_EQ(info.max_task_peers(), 100u);
  EXPECT_EQ(info.min_new_links(), 6u);
  EXPECT_EQ(info.max_download_tasks(), 2u);
  EXPECT_TRUE(info.auto_start_tasks());
  EXPECT_EQ(info.client_type(), 136u);
  EXPECT_EQ(info.ui_version(), "2.8.8.124Beta");
  EXPECT_TRUE(info.local_peer_id().is_zero());
  VM::saved_ms_info ms;
  EXPECT_EQ(info.get_saved_ms_info(ms), -1);
}

TEST_F(GlobalInfoTest, UploadLimitRules) {
  struct Case {
    uint32_t rate;
    Keep keep;
    uint32_t maximum;
  };
  // Without keep, 20480 becomes (20480 + 43008) / 2 = 31744, while for 50000 the mean of 46504 is
  // below the rate, so 50000 stands. UINT32_MAX is the -1 that gives 0 with or without keep,
  // whereas a plain 0 means unlimited.
  const Case cases[] = {
      {20480, Keep::kOff, 31744}, {50000, Keep::kOff, 50000},  {0, Keep::kOff, 2147483647},
      {0, Keep::kOn, 2147483647}, {UINT32_MAX, Keep::kOff, 0}, {UINT32_MAX, Keep::kOn, 0},
      {10000, Keep::kOn, 10000},  {10000, Keep::kOff, 26504},  {43008, Keep::kOff, 43008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << (c.keep == Keep::kOn ? " keep" : ""));
    CVpGlobalInfo info;
    info.set_global_max_uprate(c.rate, c.keep);
    EXPECT_EQ(info.max_upload_rate(), c.maximum);
    EXPECT_EQ(info.available_max_uprate(), c.maximum);
    // The bucket rounds the limit down to a multiple of 1000, so 31744 runs at 31000.
    EXPECT_EQ(info.upload_bucket_state().rate, c.maximum / 1000 * 1000);
  }
}

// The share is a whole-number third: 31744 / 3 = 10581 leaves 21163, which the bucket rounds to
// 21000. A second call must not take another third off the remainder.
TEST_F(GlobalInfoTest, ReserveShareIsTakenOnceAndFollowsTheMaximum) {
  CVpGlobalInfo info;
  info.set_global_max_uprate(20480, Keep::kOff);
  ASSERT_EQ(info.max_upload_rate(), 31744u);
  EXPECT_EQ(info.reserve_upload_share(), 10581u);
  EXPECT_EQ(info.available_max_uprate(), 21163u);
  EXPECT_EQ(info.upload_bucket_state().rate, 21000u);
  EXPECT_EQ(info.reserve_upload_share(), 10581u);
  EXPECT_EQ(info.available_max_uprate(), 21163u);
  info.set_global_max_uprate(90000, Keep::kOn); // a new maximum re-splits
  EXPECT_EQ(info.reserved_upload_share(), 30000u);
  EXPECT_EQ(info.available_max_uprate(), 60000u);
  EXPECT_EQ(info.upload_bucket_state().rate, 60000u);
}

TEST_F(GlobalInfoTest, DownloadLimitRules) {
  struct Case {
    uint32_t rate;
    Keep keep;
    uint32_t limit;
  };
  // Keep decides what zero means: a limit of 0 with it, 104857600 without it. UINT32_MAX counts as
  // 0 and follows the same rule, unlike on the upload side. Nothing is averaged here, so 30720
  // stays as given.
  const Case cases[] = {
      {0, Keep::kOff, 104857600}, {0, Keep::kOn, 0},          {UINT32_MAX, Keep::kOff, 104857600},
      {UINT32_MAX, Keep::kOn, 0}, {30720, Keep::kOff, 30720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    CVpGlobalInfo info;
    info.apply_download_limit(c.rate, c.keep);
    EXPECT_EQ(info.download_rate_limit(), c.limit);
    EXPECT_EQ(info.download_bucket_state().rate, c.limit / 1000 * 1000);
  }
  CVpGlobalInfo info;
  info.set_artificial_download_limit(51200, 2);
  EXPECT_TRUE(info.artificial_limit_on());
  EXPECT_EQ(info.get_speed_limit_type(), 2);
  EXPECT_EQ(info.download_rate_limit(), 51200u);
  // Rate 0 lifts the artificial limit, and the download limit then becomes unlimited instead of
  // staying at 51200.
  info.set_artificial_download_limit(0, 1);
  EXPECT_FALSE(info.artificial_limit_on());
  EXPECT_EQ(info.download_rate_limit(), 104857600u);
}

TEST_F(GlobalInfoTest, SpeedClassFeedsBackTheStoredClass) {
  // Stored class 358400 (from item 173 at load) with a meter that never ran
  // falls one step per recomputation.
  config_set_int(173, 400000);
  CVpGlobalInfo idle;
  idle.load_persisted();
  // The first query drops the class from 358400 to 225280; the second must stay there, because
  // recomputing from 225280 gives 225280 again.
  EXPECT_EQ(idle.download_speed_class(), 225280u);
  EXPECT_EQ(idle.download_speed_class(), 225280u);

  // A meter whose highest rate is 400000 holds the class at 358400.
  config_set_int(173, 0);
  CVpGlobalInfo busy;
  busy.load_persisted();
  // Item 173 is 0, so only the meter can raise the class. 400000 bytes over one second read as
  // 400000, which is asserted first because the class checks rest on it.
  busy.add_download_bytes(400000, 0);
  m_clock.advance(1000);
  ASSERT_EQ(busy.download_rate(), 400000u);
  ASSERT_EQ(busy.download_max_rate(), 400000u);
  EXPECT_EQ(busy.download_speed_class(), 358400u);
  EXPECT_EQ(busy.download_speed_class(), 358400u);

  // Item 173 sets the class at load; the first query feeds it back once.
  struct Case {
    int item;
    uint32_t cls;
  };
  // The cases straddle two thresholds, 215040 and 501760, where one more unit changes the result.
  // The expected values are those after the first query, not the class set at load: 400000 loads
  // as 358400 yet reads 225280.
  for (const Case c : {Case{0, 112640}, Case{215040, 112640}, Case{215041, 225280},
                       Case{501760, 225280}, Case{501761, 512000}}) {
    SCOPED_TRACE(c.item);
    config_set_int(173, c.item);
    CVpGlobalInfo info;
    info.load_persisted();
    EXPECT_EQ(info.download_speed_class(), c.cls);
  }
}

TEST_F(GlobalInfoTest, PeakSpeedsAreSavedOnlyAfterOneMegabyte) {
  // 7 is a marker: finding it afterwards shows that the item was not rewritten.
  config_set_int(172, 7);
  config_set_int(173, 7);
  CVpGlobalInfo info;
  info.add_download_bytes(1048576, 0);
  info.add_upload_bytes(2000000, 0);
  m_clock.advance(1000);
  info.add_upload_bytes(1, 0);
  // Touches the download meter after the second has passed without moving its total off 1048576,
  // the amount that has to be exceeded.
  info.add_download_bytes(0, 0);
  info.save_peak_speeds();
  EXPECT_EQ(config_get_int(173, 0), 7); // exactly 1 MiB: kept
  EXPECT_EQ(config_get_int(172, 0), static_cast<int>(info.upload_max_rate())); // more: saved
  EXPECT_GT(config_get_int(172, 0), 0);
  // Saving the peaks does not consume the totals: 2000000 + 1 bytes are still there to take.
  EXPECT_EQ(info.take_upload_total(0), 2000001u);
}

// A current rate of 0 is below both the history of 80000 and the ceiling of 102400, so the history
// is returned; 200000 is above both.
TEST_F(GlobalInfoTest, HistoryUploadRateStandsInForALowCurrentRate) {
  config_set_int(172, 80000);
  config_set_int(173, 0);
  CVpGlobalInfo info;
  info.load_persisted();
  EXPECT_EQ(info.get_max_upload_rate(), 80000u); // nothing uploaded yet
  info.add_upload_bytes(200000, 0);
  m_clock.advance(1000);
  EXPECT_EQ(info.get_max_upload_rate(), 200000u); // above the ceiling: the real rate
}

TEST_F(GlobalInfoTest, LocationFluxTopN) {
  CVpGlobalInfo info;
  for (uint16_t loc = 1; loc <= 12; ++loc)
    info.add_download_location_flux(loc, loc * 100u);
  info.add_download_location_flux(1, 50); // adds up
  std::map<uint16_t, uint32_t> out;
  // Location 1 holds 100 + 50 = 150 bytes and location 2 holds 200, the two smallest of twelve.
  // They are discarded, not kept for the next call, as the empty second take shows.
  info.take_location_flux(out, 10);
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(out.count(1), 0u); // 150 bytes
  EXPECT_EQ(out.count(2), 0u); // 200 bytes
  EXPECT_EQ(out.at(12), 1200u);
  EXPECT_EQ(out.at(3), 300u);
  std::map<uint16_t, uint32_t> again;
  info.take_location_flux(again, 10);
  EXPECT_TRUE(again.empty());

  for (uint16_t loc = 1; loc <= 7; ++loc)
    info.add_download_location_flux(loc, 1);
  std::map<uint16_t, uint32_t> seven;
  info.take_location_flux(seven, 10);
  EXPECT_EQ(seven.size(), 7u);
  info.take_location_flux(again, 10);
  EXPECT_TRUE(again.empty());
}

TEST_F(GlobalInfoTest, PeersPortsAndSmallSetters) {
  CVpGlobalInfo info;
  info.add_upload_peer_count(3);
  // 3 - 5 stops at 0, so the following +4 gives 4 and leaves 20 - 4 = 16 places. At 34 peers the
  // spare count must stop at 0 too, since an unsigned 20 - 34 would wrap to a huge number.
  info.add_upload_peer_count(-5);
  EXPECT_EQ(info.upload_peer_count(), 0);
  info.add_upload_peer_count(4);
  EXPECT_EQ(info.spare_upload_peer_count(), 16u);
  info.add_upload_peer_count(30);
  EXPECT_EQ(info.spare_upload_peer_count(), 0u);

  for (uint32_t t : {0u, 1u, 3u, 4u, 2u})
    info.set_net_type(t);
  EXPECT_EQ(info.net_type(), 2u);

  info.add_tcp_active_connect();
  info.add_tcp_active_connect_succ();
  info.add_tcp_passive_connect_succ();
  EXPECT_EQ(info.tcp_act_connect(), 1u);
  EXPECT_EQ(info.tcp_act_connect_succ(), 1u);
  EXPECT_EQ(info.tcp_passive_connect_succ(), 1u);
  EXPECT_EQ(info.tcp_act_connect_sli(), 0u);

  const std::string long_version(40, 'v');
  info.set_ui_version(long_version);
  EXPECT_EQ(info.ui_version(), std::string(31, 'v'));
  // The setter copies 32 bytes whatever the text length, so the source has to be a full-size
  // array.
  char raw[32] = "3.1";
  info.set_ui_version_bytes(raw);
  EXPECT_EQ(info.ui_version(), "3.1");
  char full[32];
  std::fill(std::begin(full), std::end(full), 'x'); // no terminator within the field
  info.set_ui_version_bytes(full);
  EXPECT_EQ(info.ui_version(), std::string(32, 'x'));
}

TEST_F(GlobalInfoTest, SeedingStatistics) {
  CVpGlobalInfo info;
  info.stat_seed_upload_on_unchoke(0, 0); // not seeding, nothing unchoked: ignored
  EXPECT_FALSE(info.seed_stats().started);
  info.update_seeding_flag(2);
  EXPECT_TRUE(info.seed_stats().started);
  EXPECT_EQ(info.seed_stats().seeding_tasks, 2u);

  struct Step {
    int64_t wait_ms;
    uint32_t before, after;
    uint32_t zero, one, two, three;
  };
  // The last four columns are running totals. In these steps a rise credits the elapsed time to
  // one less than the new count and a fall to one more: 1 to 3 adds 2 seconds to two, 2 to 0 adds
  // 5 seconds to one.
  const Step steps[] = {
      {3000, 0, 1, 3, 0, 0, 0}, // 3 s with none unchoked
      {2000, 1, 2, 3, 2, 0, 0}, // 2 s with one
      {4000, 2, 3, 3, 2, 4, 0}, // 4 s with two
      {1000, 3, 2, 3, 2, 4, 1}, // falling from three
      {5000, 2, 0, 3, 7, 4, 1}, // falling to none counts as time with one
      {1500, 0, 1, 4, 7, 4, 1}, // whole seconds only
      {2000, 1, 3, 4, 7, 6, 1}, // rising to three counts as time with two
  };
  for (const Step& s : steps) {
    m_clock.advance(s.wait_ms);
    info.stat_seed_upload_on_unchoke(s.before, s.after);
    const auto st = info.seed_stats();
    EXPECT_EQ(st.zero, s.zero);
    EXPECT_EQ(st.one, s.one);
    EXPECT_EQ(st.two, s.two);
    EXPECT_EQ(st.three, s.three);
  }
  EXPECT_EQ(info.seed_stats().most_unchoked, 3u);
  // The waits add up to 18.5 seconds, reported as 18, which is also the sum of the four columns, 4
  // + 7 + 6 + 1.
  EXPECT_EQ(info.seed_stats().seeding_seconds, 18u);
}

// Leaves m_info prepared but not loaded, so a test can still change items before it calls
// load_persisted().
class LoadPersistedTest : public GlobalInfoTest {
protected:
  void SetUp() override {
    const uint8_t mac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    m_info.set_mac_address(mac);
    m_info.set_client_type(198);
    m_info.set_ui_version("4.2.0");
    config_set_int(156, 0x13); // last NAT type
    config_set_int(8, 12);     // max upload peers
    config_set_int(182, 101);  // port offset
    config_set_int(135, 1);    // traits
    config_set_int(134, 0x27); // region
    config_set_int(136, 1);    // peer track
    config_set_int(172, 0);
    config_set_int(173, 0);
    config_set_int(160, 1000); // last start
    config_set_int(158, 1600); // last clean exit
    config_set_int(159, 50);
    config_set_int(164, 4);
    config_set_int(189, 0);
  }
  CVpGlobalInfo m_info;
};

TEST_F(LoadPersistedTest, WritesIdentityAndCountsTheRun) {
  m_info.load_persisted();
  EXPECT_EQ(config_get_wstring(249), L"0A1B2C3D4E5F");
  EXPECT_EQ(config_get_wstring(252), L"ipad");
  EXPECT_EQ(m_info.platform_name(), "ipad");
  EXPECT_EQ(config_get_wstring(253), L"4.2.0");
  // 50 + (1600 - 1000) = 650: the previous run's length is added at the next start. Loading also
  // overwrites item 160, so the old start time has to be read before that.
  EXPECT_EQ(config_get_int(159, 0), 650);
  EXPECT_EQ(config_get_int(160, 0), 1700000000); // wall clock seconds now
  EXPECT_EQ(config_get_int(164, 0), 5);
  EXPECT_EQ(m_info.max_upload_peer_count(), 12u);
  EXPECT_EQ(m_info.last_nat_type(), 0x13u);
  // The start-up rate of 20480 goes through the averaging rule, hence 31744.
  EXPECT_EQ(m_info.max_upload_rate(), 31744u);
  EXPECT_EQ(config_get_wstring(242), m_info.local_peer_id().to_hex_wide());
  m_info.set_listen_port(6699);
  EXPECT_EQ(m_info.listen_port(), 6800);
  m_info.set_listen_port(65500);
  // 65500 + 101 = 65601 wraps past 65535 to port 65.
  EXPECT_EQ(m_info.listen_port(), (65500 + 101) & 0xFFFF);

  // A run that did not end cleanly (start after the last exit) adds nothing.
  config_set_int(158, 10);
  CVpGlobalInfo next;
  next.load_persisted();
  EXPECT_EQ(config_get_int(159, 0), 650);
  EXPECT_EQ(config_get_int(164, 0), 6);
}

TEST_F(LoadPersistedTest, BuildsTheOwnPeerId) {
  m_info.load_persisted();
  const VM::peer own = m_info.local_peer_id();
  const peer_id_t id(own.data(), own.size());
  EXPECT_EQ(id.kind(), 11);
  EXPECT_EQ(id.version(), 18);
  EXPECT_TRUE(id.flag4());
  EXPECT_FALSE(id.flag5());
  EXPECT_TRUE(id.flag11());
  EXPECT_TRUE(id.flag12());
  EXPECT_EQ(id.nat_type(), 0x13u);
  // The stored region 0x27 reads back as 0x7; the 0x20 bit does not come through ip_region().
  EXPECT_EQ(id.ip_region(), 0x7u);
  EXPECT_EQ(own.data()[5], 101);
  EXPECT_EQ(own.data()[10], 0x0A);
  EXPECT_EQ(own.data()[19], 0x5F);
  // The word at byte 8 is the XOR of the other words from byte 6 to the end, so changing any of
  // those bytes means recomputing it. Bytes 0 to 5, including the port offset at 5, are not
  // covered.
  EXPECT_EQ(id.word_at(8), id.word_at(6) ^ id.word_at(10) ^ id.word_at(12) ^ id.word_at(14) ^
                               id.word_at(16) ^ id.word_at(18));

  config_set_int(135, 0);
  config_set_int(136, 0);
  // This object keeps the default client type and is given no MAC, so it differs from m_info in
  // more than items 135 and 136.
  CVpGlobalInfo plain;
  plain.load_persisted();
  const VM::peer p = plain.local_peer_id();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()), 4), "exbc");
  EXPECT_EQ(peer_id_t(p.data(), 20).kind(), 1);
}

// With no listening-port offset and no region stored, both are drawn from a
// generator seeded with the kernel clock: two first starts at the same
// clock reading build the same peer id, a start a millisecond later
// another.
TEST_F(GlobalInfoTest, RandomDrawsFollowTheKernelClock) {
  const auto draw = [] {
    ScopedTempHome home; // a fresh profile: nothing stored
    CVpGlobalInfo info;
    const uint8_t mac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    info.set_mac_address(mac);
    info.load_persisted();
    return std::make_pair(info.port_offset(), info.local_peer_id());
  };
  const auto first = draw();
  EXPECT_EQ(draw(), first);
  m_clock.advance(1);
  const auto later = draw();
  // The seeds come from the manual clock, so these inequalities give the same outcome on every run
  // and do not depend on luck.
  EXPECT_NE(later.first, first.first);
  EXPECT_NE(later.second, first.second);
}

TEST_F(LoadPersistedTest, SavedMediaServerOnlyWhenEnabled) {
  config_set_string(184, L"10.1.2.3");
  config_set_int(185, 8080);
  config_set_int(186, 9090);
  m_info.load_persisted();
  VM::saved_ms_info ms;
  // The address and ports are already stored; item 189 at 0 alone keeps the server from being
  // remembered.
  EXPECT_EQ(m_info.get_saved_ms_info(ms), -1);

  config_set_int(189, 1);
  CVpGlobalInfo enabled;
  enabled.load_persisted();
  ASSERT_EQ(enabled.get_saved_ms_info(ms), 1);
  EXPECT_EQ(ms.ip, 0x0A010203u);
  EXPECT_EQ(ms.tcp_port, 8080);
  EXPECT_EQ(ms.udp_port, 9090);
  EXPECT_EQ(ms.nat_type, 3u);

  config_set_string(184, L"not an address");
  CVpGlobalInfo bad;
  bad.load_persisted();
  // An unreadable address leaves no server, so only the return value counts here; ms still holds
  // the earlier result.
  EXPECT_EQ(bad.get_saved_ms_info(ms), -1);
}

TEST(VmKernelVersion, TextsAndPlatformNames) {
  EXPECT_STREQ(kernel_version(), "2.8.8.124");
  EXPECT_EQ(kernel_full_version_wide(), L"2.8.8.124Beta");
  const std::pair<uint32_t, const char*> names[] = {
      {136, "PC"},     {197, "iphone"}, {198, "ipad"}, {199, "aphone"}, {200, "apad"},
      {201, "wphone"}, {202, "wpad"},   {203, "tv"},   {150, ""},       {0, ""},
  };
  for (const auto& [type, name] : names)
    EXPECT_EQ(platform_name(type), name) << type;
}

TEST(GlobalInfoInstance, ResetGivesFreshDefaults) {
  global_info().set_net_type(3);
  EXPECT_EQ(global_info().net_type(), 3u);
  // Destroys the object behind earlier references, so the next check calls global_info() again. It
  // also leaves defaults for whatever test runs later.
  global_info_reset();
  EXPECT_EQ(global_info().net_type(), 0u);
}

} // namespace
