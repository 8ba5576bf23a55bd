// Per-task figures and their reports at a recording sink: the task-flux
// record at stop, the 300-second peer-information lines and the first-event
// times on the manual clock.
#include "kernel/SingleThd/CVmGridStatistics.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "kernel/VmKernelVersion.h"
#include "foundation/VmClock.h"

namespace grid_statistics_test {

// Only the first and last of the 20 bytes are set, so the hex text shows both the byte order and
// the full length.
VM::peer task_id() {
  uint8_t bytes[20] = {};
  bytes[0] = 0x12;
  bytes[19] = 0xEF;
  return VM::peer(bytes, 20);
}

const std::string kTaskHex = "12000000000000000000000000000000000000EF";

// Key and connect time vary; the fixed fields give each record the same tail in the report,
// +30+2+1+9+0.
peer_stat_info stat(uint32_t key, int32_t connect_ms) {
  peer_stat_info record;
  record.public_ip = key;
  record.connect_ms = connect_ms;
  record.rtt = 30;
  record.rtt_count = 2;
  record.handshake = 1;
  record.life_s = 9;
  record.hm = 0;
  return record;
}

class GridStatistics : public ::testing::Test {
protected:
  void SetUp() override {
    // The global figures outlive a single test, so they are reset before and after each one.
    global_info_reset();
    // The leading zero byte checks that the report pads each byte to two digits: 001A2BC3D4E5.
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xE5};
    global_info().set_mac_address(mac);
  }
  void TearDown() override { global_info_reset(); }

  // Member order matters: the manual clock must be in force before m_stats is built, because its
  // stopwatch measures the report period from then on.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  RecordingReports m_reports;
  CVmGridStatistics m_stats;
};

TEST_F(GridStatistics, TaskFluxSumsPerAddressAndLocationInKeyOrder) {
  m_stats.add_location_flux(0x0A000002, 7, 100, 2000);
  m_stats.add_location_flux(0x0A000001, 9, 5, 6);
  // Same address and location as the first call, so it adds to that entry: 100 + 1 up, 2000 - 3
  // down.
  m_stats.add_location_flux(0x0A000002, 7, 1, -3);
  m_stats.add_location_flux(0x0A000002, 3, 0, 1);
  m_stats.send_task_flux(task_id());
  ASSERT_EQ(1u, m_reports.records.size());
  // Entries come out in key order and not in call order: 167772161 is 0x0A000001, and within
  // 0x0A000002 location 3 precedes 7.
  EXPECT_EQ("dt=taskflux&taskid=" + kTaskHex +
                "&ip=167772161&location=9&uflux=5&dflux=6"
                "&ip=167772162&location=3&uflux=0&dflux=1"
                "&ip=167772162&location=7&uflux=101&dflux=1997",
            m_reports.records[0]);
  // The map is emptied: the next stop sends the bare record.
  m_stats.send_task_flux(task_id());
  ASSERT_EQ(2u, m_reports.records.size());
  EXPECT_EQ("dt=taskflux&taskid=" + kTaskHex, m_reports.records[1]);
}

TEST_F(GridStatistics, PeerReportEvery300SecondsFourRecordsARequest) {
  for (uint32_t key = 1; key <= 5; ++key) m_stats.add_peer_stat(stat(key, static_cast<int32_t>(key * 10)));
  // Dropped, so key 3 keeps its connect time of 30 in the line below.
  m_stats.add_peer_stat(stat(3, 999)); // a key seen before
  const uint32_t public_ip = inet_addr("203.0.113.9");

  // The period must be exceeded, not just reached, which is why one more millisecond makes the
  // report due.
  m_clock.advance(300000);
  m_stats.report_peer_stats(task_id(), public_ip); // 300 s exactly: not yet
  EXPECT_TRUE(m_reports.lines.empty());

  m_clock.advance(1);
  m_stats.report_peer_stats(task_id(), public_ip);
  // Five records fill one request of four and leave one for a second.
  ASSERT_EQ(2u, m_reports.lines.size());
  const std::string head = std::string("/PC/peer_info?rprotocol=1*_*cip=203.0.113.9*_*mac=001A2BC3D4E5*_*ver=") +
                           kernel_full_version() + "*_*ih=" + kTaskHex + "*_*value=";
  EXPECT_EQ(head + "1+10+30+2+1+9+0|2+20+30+2+1+9+0|3+30+30+2+1+9+0|4+40+30+2+1+9+0", m_reports.lines[0]);
  EXPECT_EQ(head + "5+50+30+2+1+9+0", m_reports.lines[1]);

  // A reported key stays known; the queue is empty until new peers come.
  m_stats.add_peer_stat(stat(1, 1));
  EXPECT_TRUE(m_stats.queued_peer_stats().empty());
  m_stats.add_peer_stat(stat(6, 60));
  // Counted from the last report that was sent: 299 s is too early, and the 2 s added below make
  // it 301 s.
  m_clock.advance(299000);
  m_stats.report_peer_stats(task_id(), public_ip);
  EXPECT_EQ(2u, m_reports.lines.size());
  m_clock.advance(2000);
  m_stats.report_peer_stats(task_id(), public_ip);
  ASSERT_EQ(3u, m_reports.lines.size());
  EXPECT_EQ(head + "6+60+30+2+1+9+0", m_reports.lines[2]);
}

TEST_F(GridStatistics, SeventeenRecordsTakeTwoRounds) {
  // One more than the 4 requests of 4 records that a single report can carry.
  for (uint32_t key = 1; key <= 17; ++key) m_stats.add_peer_stat(stat(key, 0));
  m_clock.advance(300001);
  m_stats.report_peer_stats(task_id(), 0);
  EXPECT_EQ(4u, m_reports.lines.size());
  EXPECT_EQ(1u, m_stats.queued_peer_stats().size());
  m_clock.advance(300001);
  m_stats.report_peer_stats(task_id(), 0);
  EXPECT_EQ(5u, m_reports.lines.size());
}

TEST_F(GridStatistics, FirstEventsTakenOncePerKind) {
  struct Case {
    int32_t task_type;
    int32_t expected1, expected2, expected3;
  };
  // Type 3 is the boot case, where each time is stored as 0 whatever the clock says. Kind 3 is
  // never marked in either case, so its expected value is 0 too.
  for (const Case& c : {Case{2, 100, 250, 0}, Case{3, 0, 0, 0}}) {
    CVmGridStatistics stats;
    const int64_t base = now_ms();
    m_clock.advance(100);
    stats.mark_first_event(1, c.task_type, base);
    m_clock.advance(150);
    stats.mark_first_event(2, c.task_type, base);
    // The clock is at 250 ms by now; the expected 100 shows that the first mark stands.
    stats.mark_first_event(1, c.task_type, base); // taken already
    stats.mark_first_event(0, c.task_type, base); // no such kind
    stats.mark_first_event(4, c.task_type, base);
    int32_t a = -1, b = -1, d = -1;
    stats.get_first_event_times(a, b, d);
    EXPECT_EQ(c.expected1, a) << c.task_type;
    EXPECT_EQ(c.expected2, b) << c.task_type;
    EXPECT_EQ(c.expected3, d) << c.task_type;
    // The same unseen kind that was read as 0 above is reported as -1 here.
    EXPECT_EQ(-1, stats.first_event_time(3));
  }
}

TEST_F(GridStatistics, KernelSnapshotFromGlobalFigures) {
  global_info().set_peer_pools(3);
  global_info().set_seeding_tasks(2);
  global_info().set_playing_tasks(1);
  global_info().set_total_peers(17);
  kernel_snapshot snapshot;
  CVmGridStatistics::get_kernel_snapshot(snapshot);
  // Positions 0 and 1 hold the two rates, which this test does not set. The seeding figure is
  // expected twice, at 3 and 5.
  EXPECT_EQ(3u, snapshot.values[2]);
  EXPECT_EQ(2u, snapshot.values[3]);
  EXPECT_EQ(1u, snapshot.values[4]);
  EXPECT_EQ(2u, snapshot.values[5]);
  EXPECT_EQ(17u, snapshot.values[6]);
}

// The grid takes its peers' traffic by link node and sends it at stop; a
// grid of a boot task records every first event at 0.
TEST_F(GridStatistics, GridSendsItsFluxAtStop) {
  CVpTasksMgmt mgmt;
  FakeNetTask task(2);
  CVmNetGrid grid(&task, &mgmt);
  VP_PEER_LINK_NODE node;
  // Written as a number this is 16909060, the form in which the record below shows it.
  node.peer.public_ip = 0x01020304;
  node.peer.location = 44;
  // Sent and received bytes arrive in separate calls for the same node and must end up in one
  // entry with both sums.
  grid.add_location_flux(node, 16384, 0);
  grid.add_location_flux(node, 0, 32768);
  // The grid takes its start time when it is built, so the event marked next is 40 ms old.
  m_clock.advance(40);
  grid.mark_first_event(2);
  int32_t first = -1, connected = -1, requested = -1;
  grid.get_first_event_times(first, connected, requested);
  EXPECT_EQ(0, first);
  EXPECT_EQ(40, connected);
  EXPECT_EQ(0, requested);
  // Stopping is what sends the traffic record. The check reads the last record, so others sent
  // before it do not disturb the test.
  grid.halt();
  ASSERT_FALSE(m_reports.records.empty());
  EXPECT_EQ("dt=taskflux&taskid=" + task.id.hash.to_hex() + "&ip=16909060&location=44&uflux=16384&dflux=32768",
            m_reports.records.back());

  FakeNetTask boot(3, 10, 9);
  CVmNetGrid boot_grid(&boot, &mgmt);
  m_clock.advance(500);
  // 500 ms have passed since this grid was built, yet the stored time is 0 because the task is a
  // boot task.
  boot_grid.mark_first_event(1);
  EXPECT_EQ(0, boot_grid.statistics().first_event_time(1));
}

} // namespace grid_statistics_test
