/*
 * Checks the ranking rules, the have-range handling and the detail row on a real peer object wired
 * to a fake task and a loopback transport. The fixture builds each peer with chosen announced
 * rates and super-node trait; a test then sets flags, bitfields and request state directly or
 * feeds in a message. Expected marks are written as a base plus or minus its adjustment, so a
 * failing case points to the rule that produced it. The fixture's manual clock replaces the real
 * one for the length of each test.
 */
#include "kernel/Peer/CVmPeerWithStat.h"

#include <gtest/gtest.h>

#include "kernel/LocalIO/VmTaskRecords.h"
#include "kernel/Peer/CVmPeerImp.h"
#include "kernel/Peer/VmPeerTestSupport_test.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"

namespace peer_with_stat_test {

class RankedPeer : public CVmPeerImp {
public:
  // The using declaration makes set_flag callable from the tests, which can then put a peer into a
  // state without playing the messages that lead there.
  RankedPeer() : CVmPeerImp(IVmPeer::kModePassive) {}
  using CVmPeer::set_flag;
};

peer_id_t traits_id(bool super_node) {
  const uint8_t mac[6] = {3, 1, 4, 1, 5, 9};
  peer_id_t id;
  // The checksum is updated last, after the other fields of the id have been set.
  id.set_mac(mac, 6).apply_random(1000, 2000, true, super_node).set_flag4(true).set_version(12).update_checksum();
  return id;
}

class StatTest : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }

  // The peer is attached to the task by address, so the task has to outlive it; the tests declare
  // the task first, and locals are destroyed in reverse order.
  std::shared_ptr<RankedPeer> make(FakePeerTask& task, bool super_node, uint32_t down, uint32_t up) {
    auto peer = std::make_shared<RankedPeer>();
    VP_PEER_LINK_NODE node;
    node.peer.id = traits_id(super_node);
    node.peer.public_ip = 0x0A000002;
    node.peer.tcp_port = 6699;
    node.peer.udp_port = 7788;
    node.peer.download_rate = down;
    node.peer.upload_rate = up;
    peer->check_prefile(node);
    peer->attach(&task);
    peer->set_per_handle_pkt(m_wire.first);
    return peer;
  }

  // Declared before m_scoped, which is built from it; members are constructed in this order and
  // destroyed in reverse.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> m_wire = LoopTransport::make_pair();
};

TEST_F(StatTest, MarksValueAndTypeByRule) {
  constexpr uint32_t kBitfield = CVmPeer::kBitfieldArrived;
  constexpr uint32_t kUnchokedUs = CVmPeer::kRemoteUnchokedUs;
  struct Case {
    const char* name;
    bool live;
    bool super_node;
    uint32_t down, up; // announced, bytes/s
    uint32_t flags;
    int32_t queued;   // requests in the send queue
    int64_t interval; // last sub-piece interval, -1 none
    int32_t window;
    int32_t slot;       // the task's download-slot answer
    uint32_t ours, its; // set bits of the task and of the peer
    int32_t last_error;
    uint32_t marks;
    int32_t type; // 9: unchanged
  };
  // The rows follow the order of the rules in calc_marks_value. Rates divide differently: a live
  // peer at 5000 loses 5000 / 1000 = 5, a media server at 102400 loses 102400 / 1024 = 100, and
  // the other rate-based rules use the sum, such as (4000 + 4000) / 1000 = 8. The last row has a
  // lead of 15 - 10 = 5, which does not exceed the threshold and so falls back to the idle base.
  // Type 9 is expected wherever unchoked_score is not reached, as no other rule writes the type.
  const Case cases[] = {
      {"live", true, false, 5000, 9000, 0, 0, -1, 1, 1, 0, 0, 0, 0x8000 - 5, 9},
      {"media server", false, true, 102400, 0, kBitfield, 0, -1, 1, 1, 0, 0, 0, 0x12000 - 100, 9},
      {"no bitfield yet", false, false, 3000, 2000, 0, 0, -1, 1, 1, 0, 0, 0, 0xE000 - 5, 9},
      {"unchoked, slow, idle", false, false, 3000, 2000, kBitfield | kUnchokedUs, 0, 7000, 1, 1, 0, 0, 0,
       0x6000 + 70 - 5, 4},
      {"unchoked, quick, idle", false, false, 0, 0, kBitfield | kUnchokedUs, 0, 3000, 1, 1, 0, 0, 0, 0x6000 + 30, 5},
      {"unchoked, no slot", false, false, 0, 0, kBitfield | kUnchokedUs, 0, 3000, 1, 0, 0, 0, 0, 0x6000 + 300, 3},
      {"unchoked, nothing yet", false, false, 0, 0, kBitfield | kUnchokedUs, 0, -1, 1, 1, 0, 0, 0, 0x6000 + 1000, 2},
      {"unchoked, no window", false, false, 0, 0, kBitfield | kUnchokedUs, 0, -1, 0, 1, 0, 0, 0, 0x6000 + 300, 1},
      {"unchoked, asked, nothing yet", false, false, 0, 0, kBitfield | kUnchokedUs, 1, -1, 1, 1, 0, 0, 0,
       0x6000 + 30, 6},
      {"unchoked, asked, slow", false, false, 0, 0, kBitfield | kUnchokedUs, 1, 6000, 1, 1, 0, 0, 0, 0x6000 + 60, 7},
      {"unchoked, asked, quick", false, false, 0, 0, kBitfield | kUnchokedUs, 1, 1000, 1, 1, 0, 0, 0, 0x6000 + 10, 8},
      {"we unchoked it", false, false, 4000, 4000, kBitfield | CVmPeer::kWeUnchoked, 0, -1, 1, 1, 0, 0, 0,
       0x8000 - 8, 9},
      {"far behind us", false, false, 0, 0, kBitfield, 0, -1, 1, 1, 20, 10, 0, 0xC000 - 500 + 15, 9},
      {"far behind, waited", false, false, 0, 0, kBitfield | CVmPeer::kUnchokeWaited, 0, -1, 1, 1, 20, 10, 0,
       0xC000 - 800 + 15, 9},
      {"far behind, useless", false, false, 0, 0, kBitfield | CVmPeer::kWeNotInterested, 0, -1, 1, 1, 20, 10, 13,
       0xC000 - 1000 + 15, 9},
      {"far behind, other error", false, false, 0, 0, kBitfield | CVmPeer::kWeNotInterested, 0, -1, 1, 1, 20, 10, 7,
       0xC000 - 200 + 15, 9},
      {"far behind, nothing to get", false, false, 0, 0, kBitfield | CVmPeer::kWeNotInterested, 0, -1, 1, 1, 20, 10,
       14, 0xC000 - 800 + 15, 9},
      {"close to us", false, false, 1000, 1000, kBitfield, 0, -1, 1, 1, 15, 10, 0, 0xE000 - 2, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerTask task(64);
    // Any kind other than kKindLive would do for the second value; it makes the later rules
    // reachable.
    task.kind = c.live ? IVmPeerTask::kKindLive : 2;
    task.slot_answer = c.slot;
    task.bits.set_range(0, c.ours);
    auto peer = make(task, c.super_node, c.down, c.up);
    peer->set_flag(c.flags, true);
    if (!c.live) peer->get_bitfield()->set_range(0, c.its);
    // Outstanding requests are what separate types 6 to 8 from types 1 to 5, so they are created
    // by sending real request nodes.
    for (int32_t i = 0; i < c.queued; ++i) {
      CVmNode req(peer_msg::kRequest);
      req.set_w(0, 60);
      req.set_w(2, 16384);
      peer->send_node(std::move(req));
    }
    peer->req_mgmt().set_receive_interval(c.interval);
    // A window of 0 selects type 1 and a nonzero one type 2 when nothing was asked and nothing has
    // arrived.
    peer->set_slide_win_time_out(static_cast<uint32_t>(c.window), 12000);
    peer->last_error(c.last_error);
    EXPECT_EQ(peer->calc_marks_value(false), c.marks);
    EXPECT_EQ(peer->get_marks_value(), c.marks);
    EXPECT_EQ(peer->get_vmp_peer_type(), c.type);
  }
}

TEST_F(StatTest, HaveRangeSetsOnlyWhatFits) {
  FakePeerTask task(64);
  auto peer = make(task, false, 0, 0);
  CVmNode range(peer_msg::kHaveRange);
  range.set_w(0, 50000); // its download rate
  range.set_w(1, 70000); // its upload rate
  range.set_w(3, 10);
  range.set_w(4, 0);
  // A count of 0 carries rates alone: no bit is set and the bitfield does not count as arrived.
  // The peer therefore stays on the idle base, less (50000 + 70000) / 1000 = 120.
  peer->on_message(range);
  EXPECT_EQ(peer->get_bitfield()->set_count(), 0u);
  EXPECT_FALSE(peer->has_flag(CVmPeer::kBitfieldArrived));
  EXPECT_EQ(peer->get_address()->peer.download_rate, 50000u);
  EXPECT_EQ(peer->get_address()->peer.upload_rate, 70000u);
  EXPECT_EQ(peer->get_marks_value(), 0xE000u - 120); // recomputed

  // The range is refused, yet its nonzero count already marks the bitfield as arrived.
  range.set_w(4, 55); // 10 + 55 > 64
  peer->on_message(range);
  EXPECT_EQ(peer->get_bitfield()->set_count(), 0u);
  EXPECT_TRUE(peer->has_flag(CVmPeer::kBitfieldArrived));
  // 10 + 54 = 64 is exactly the bitfield size, so the range fits and its last piece is 63.
  range.set_w(4, 54);
  peer->on_message(range);
  EXPECT_EQ(peer->get_bitfield()->set_count(), 54u);
  EXPECT_TRUE(peer->if_has_piece(63));
}

// The message drops the announced download rate from 102400 to 0, which moves the marks from
// 0x12000 - 100 to 0x12000. Asking with keep then has to answer the new current value, not the
// first one.
TEST_F(StatTest, KeepSavesTheValueWithoutRecomputing) {
  FakePeerTask task(64);
  auto peer = make(task, true, 102400, 0);
  const uint32_t value = peer->calc_marks_value(false);
  CVmNode range(peer_msg::kHaveRange);
  range.set_w(0, 0);
  peer->on_message(range);
  EXPECT_NE(peer->get_marks_value(), value);
  EXPECT_EQ(peer->calc_marks_value(true), peer->get_marks_value());
}

TEST_F(StatTest, DetailRow) {
  FakePeerTask task(64);
  auto peer = make(task, true, 3, 4);
  peer->get_bitfield()->set_range(0, 16);
  peer->calc_marks_value(false);
  CVpPeerInfo row;
  EXPECT_EQ(peer->get_detail(row), 0);
  EXPECT_EQ(row.port, 6699); // a TCP link reports the TCP port
  EXPECT_EQ(row.ip, htonl(0x0A000002u));
  EXPECT_EQ(row.nat_type, 100 * m_wire.first->link + 500);
  // 16 of 64 pieces is a quarter, given in thousandths as 250.
  EXPECT_EQ(row.progress, 250u);
  EXPECT_EQ(row.masks, peer->get_marks_value());
  // The row holds eight times the announced rates: 3 becomes 24 and 4 becomes 32.
  EXPECT_EQ(row.peer_download_rate, 24u);
  EXPECT_EQ(row.peer_upload_rate, 32u);
  EXPECT_EQ(row.d_unchoke, 0u); // detail codes off by default

  // With a link type other than TCP the same peer reports its UDP port.
  m_wire.first->link = CVmPerHandlePkt::kLinkUdpt;
  peer->get_detail(row);
  EXPECT_EQ(row.port, 7788);
}

} // namespace peer_with_stat_test
