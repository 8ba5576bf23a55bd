/*
 * Drives a client peer through its queueing, timing and handshake behaviour with a fake task, a
 * loop transport and a clock moved by hand. A peer gets its candidate record, its task and one end
 * of the transport pair; requests then enter through send_node and leave through
 * process_req_queue. Results are read back from the peer's counters and state and from what the
 * fake task recorded, such as returned requests and statistics. Time-out checks depend on order:
 * queue, send, advance the clock, then process the queue again.
 */
#include "kernel/Peer/CVmPeerImp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/Peer/VmPeerTestSupport_test.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/VmConfig.h"

namespace peer_imp_test {

using State = CVmPeer::State;

// A traits id of the given version (media server with flag 5).
peer_id_t traits_id(uint16_t version, bool super_node) {
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  peer_id_t id;
  // The checksum is updated last, after every other change to the id has been made.
  id.set_mac(mac, 6).apply_random(1000, 2000, true, super_node).set_flag4(true).set_version(version).update_checksum();
  return id;
}

VP_PEER_LINK_NODE candidate(bool super_node, uint16_t version = 12) {
  VP_PEER_LINK_NODE node;
  node.peer.id = traits_id(version, super_node);
  node.peer.public_ip = 0x0A000001;
  node.peer.tcp_port = 6699;
  node.last_post_ms = static_cast<int32_t>(now_ms());
  return node;
}

// A handshake record as a remote of `version` would send it.
std::vector<uint8_t> remote_handshake(uint8_t version, uint16_t id_version = 12) {
  // Two versions are in play: `version` goes into the handshake record, `id_version` into the peer
  // id it carries. The bytes are copied out because the record is local to this function.
  vmp_handshake hs;
  const peer_id_t id = traits_id(id_version, false);
  const uint8_t hash[20] = {};
  hs.build(hash, 20, id.data(), 20, true, 0, 0, 7, version);
  return {hs.data(), hs.data() + hs.size()};
}

class PeerTest : public ::testing::Test {
protected:
  // Global state outlives a single test, so it is reset before each one.
  void SetUp() override { global_info_reset(); }

  // Follows the set-up order of candidate, task, transport. The peer is given the task's address,
  // so a test with its own task declares it before the peer, which makes the peer go first at
  // scope end.
  std::shared_ptr<CVmPeerImp> make(int32_t mode, FakePeerTask& task, bool super_node = false) {
    auto peer = std::make_shared<CVmPeerImp>(mode);
    peer->check_prefile(candidate(super_node));
    peer->attach(&task);
    peer->set_per_handle_pkt(m_wire.first);
    return peer;
  }
  // Drives the peer into state 3 (handshakes exchanged) as a passive side.
  void handshake(CVmPeerImp& peer) {
    // A failed ASSERT in a helper leaves just the helper; the calling test carries on.
    const auto bytes = remote_handshake(10);
    ASSERT_EQ(peer.on_handshake_received(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  }
  static int count_type(const std::list<CVmNode>& queue, int32_t type) {
    int n = 0;
    for (const CVmNode& node : queue) n += node.type == type ? 1 : 0;
    return n;
  }
  // Words 0, 1 and 2 hold index, offset and length; two requests with the same index and offset
  // therefore count as duplicates here.
  static CVmNode request(uint32_t index, uint32_t offset, uint32_t length = 16384) {
    CVmNode node(peer_msg::kRequest);
    node.set_w(0, index);
    node.set_w(1, offset);
    node.set_w(2, length);
    return node;
  }

  // Declared before m_scoped, which refers to it: members are built in this order and destroyed in
  // reverse, so the clock outlives its installation.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  // Holding the pair keeps the far end alive too, although peers are handed just the first end.
  std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> m_wire = LoopTransport::make_pair();
  FakePeerTask m_task{1000};
};

// --- peer base ---

TEST_F(PeerTest, DuplicateRequestIsRefusedWithoutTouchingCounters) {
  auto peer = make(IVmPeer::kModeActive, m_task);
  EXPECT_EQ(peer->send_node(request(5, 0)), 1);
  EXPECT_EQ(peer->send_node(request(5, 0)), -1);
  EXPECT_EQ(peer->get_req(), 1);
  EXPECT_EQ(peer->req_counter(), 1u);
  CVmNode other(peer_msg::kKeepAlive);
  EXPECT_EQ(peer->send_node(std::move(other)), 1); // not a request: nothing queued
  EXPECT_EQ(peer->send_queue().size(), 1u);
}

// Queueing a request adjusts the peer's time-out according to index, offset and the value already
// set.
TEST_F(PeerTest, RequestTimeOutRules) {
  struct Case {
    uint32_t index;
    uint32_t offset;
    int64_t preset;
    int64_t expected;
    int high_offsets;
  };
  // At index 21 a preset of 12000 is raised to 15000, while 16000 stays. At index 5, 10999 becomes
  // 10000 but 11000 is kept. Offset 800000 is reported to the task as a high offset; 1000000 is
  // not, though both give 5000.
  const Case cases[] = {
      {5, 0, 0, CVmPeerReqMgmt::kUnset, 0}, // an unset time-out is above every bound
      {21, 0, 0, CVmPeerReqMgmt::kUnset, 0},
      {0, 0, 0, 10000, 0},
      {1, 16384, 0, 10000, 0},
      {2, 0, 0, CVmPeerReqMgmt::kUnset, 0},
      {21, 0, 12000, 15000, 0},
      {21, 0, 16000, 16000, 0},
      {5, 0, 10999, 10000, 0},
      {5, 0, 11000, 11000, 0},
      {5, 1000000, 0, 5000, 0},
      {5, 800000, 0, 5000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << "/" << c.offset);
    // A fresh task per row keeps high_offsets from adding up across rows.
    FakePeerTask task(1000);
    auto peer = make(IVmPeer::kModeActive, task);
    if (c.preset > 0) peer->set_time_out(static_cast<uint64_t>(c.preset));
    peer->send_node(request(c.index, c.offset));
    EXPECT_EQ(peer->req_mgmt().get_time_out(), c.expected);
    EXPECT_EQ(task.high_offsets, c.high_offsets);
  }
}

TEST_F(PeerTest, DropQueuedReturnsRequestsAndResets) {
  auto peer = make(IVmPeer::kModeActive, m_task);
  peer->set_slide_win_time_out(4, 9000);
  peer->send_node(request(3, 0));
  peer->send_node(request(3, 16384));
  CVmNode chunk(peer_msg::kChunkInfoRequest);
  chunk.set_w(0, 40);
  peer->send_node(std::move(chunk));

  // Dropping one type leaves the two requests queued, yet the window of 4 set above still falls to
  // 1.
  peer->drop_queued(peer_msg::kChunkInfoRequest, 0);
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kChunkInfoRequest), 0);
  EXPECT_EQ(peer->req_mgmt().window(), 1); // reset whatever the type
  EXPECT_EQ(peer->get_req(), 2);           // the kept requests stay counted
  EXPECT_TRUE(m_task.returned.empty());

  // Type -1 matches every type; both requests go back to the task and the counters return to zero.
  peer->drop_queued(-1, 0);
  EXPECT_TRUE(peer->send_queue().empty());
  EXPECT_EQ(m_task.returned.size(), 2u);
  EXPECT_EQ(peer->get_req(), 0);
  EXPECT_EQ(peer->req_counter(), 0u);
}

// For an ordinary peer the cancel removes the queued request and its count; for a media server
// both stay at 1.
TEST_F(PeerTest, CancelRequestLeavesMediaServerQueueAlone) {
  for (bool super_node : {false, true}) {
    FakePeerTask task(100);
    auto peer = make(IVmPeer::kModeActive, task, super_node);
    peer->send_node(request(7, 0));
    peer->cancel_request(peer_msg::kRequest, 7, 0, 16384, 0);
    EXPECT_EQ(peer->send_queue().size(), super_node ? 1u : 0u);
    EXPECT_EQ(peer->get_req(), super_node ? 1 : 0);
  }
}

TEST_F(PeerTest, UploadAndDownloadPacing) {
  auto server = make(IVmPeer::kModeActive, m_task, true);
  // The same rate of 200000 gives a media server a bucket of 307200, but an ordinary peer one
  // equal to the rate. A later rate of 0 is ignored.
  server->set_upload_rate(200000);
  EXPECT_EQ(server->download_bucket().get_rate(), 200000u);
  EXPECT_EQ(server->download_bucket().capacity(), 307200u);
  auto other = make(IVmPeer::kModeActive, m_task, false);
  other->set_upload_rate(200000);
  EXPECT_EQ(other->download_bucket().capacity(), 200000u);
  other->set_upload_rate(0);
  EXPECT_EQ(other->get_upload_rate(), 200000u);

  // 30 of 1000 pieces = 30 per mille, below the threshold of 40: doubled.
  for (uint32_t i = 0; i < 30; ++i) other->get_bitfield()->Set(i);
  other->update_upload_rate(50000);
  EXPECT_EQ(other->upload_bucket().get_rate(), 100000u);
}

TEST_F(PeerTest, DescriptionsWithAndWithoutTransport) {
  // Built without make(), which would attach a transport, so that the -1 link type and socket can
  // be seen first.
  auto peer = std::make_shared<CVmPeerImp>(IVmPeer::kModeActive);
  peer->check_prefile(candidate(true));
  EXPECT_EQ(peer->link_type(), -1);
  EXPECT_EQ(peer->to_text(), "ip:10.0.0.1,tcp port:6699,udp port:0,ms:1,hm:0,sock:-1");
  EXPECT_EQ(peer->to_short_text(), "167772161,0,-1");
  peer->set_per_handle_pkt(m_wire.first);
  EXPECT_EQ(peer->link_type(), 1);
  EXPECT_EQ(peer->peer_category(), 1);
  EXPECT_EQ(peer->link_category(), 3);
}

// --- connection layer ---

TEST_F(PeerTest, RequestTimeOutGivesRequestsBackAndPauses) {
  auto peer = make(IVmPeer::kModeActive, m_task);
  handshake(*peer);
  peer->on_unchoke();
  // The time-out of 12000 survives queueing at index 5, so the 12001 ms advance further down just
  // passes it.
  peer->set_slide_win_time_out(2, 12000);
  peer->send_node(request(5, 0));
  peer->send_node(request(5, 16384));
  m_clock.advance(10); // the peer's download bucket fills
  peer->process_req_queue(); // sends both
  EXPECT_EQ(peer->req_mgmt().in_flight(), 2);
  CVmNode chunk(peer_msg::kChunkInfoRequest);
  peer->send_node(std::move(chunk));
  m_clock.advance(12001);
  peer->process_req_queue();
  EXPECT_EQ(m_task.returned.size(), 2u);
  EXPECT_EQ(peer->req_mgmt().window(), 1);
  EXPECT_EQ(peer->get_req(), 0);
  EXPECT_EQ(peer->last_error(), 11);
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kChunkInfoRequest), 1);
  EXPECT_EQ(peer->get_download_state(), State::kUnchoked); // an ordinary peer is paused, not closed
  EXPECT_EQ(peer->free_request_slots(), 0);
  // The pause lasts 15000 ms; one more millisecond opens a single slot, matching the window of 1.
  m_clock.advance(15001);
  EXPECT_EQ(peer->free_request_slots(), 1);
}

TEST_F(PeerTest, MediaServerIsClosedOnRequestTimeOut) {
  auto peer = make(IVmPeer::kModeActive, m_task, true);
  peer->send_node(request(5, 0));
  // Set after send_node, because queueing would replace so short a time-out.
  peer->set_time_out(1000);
  peer->process_req_queue(); // sent
  m_clock.advance(1001);
  peer->process_req_queue(); // timed out
  EXPECT_EQ(peer->get_download_state(), State::kClosed);
  EXPECT_EQ(peer->last_error(), 11);
  ASSERT_EQ(m_task.stats.size(), 1u);
  EXPECT_EQ(m_task.stats[0].rtt, 0); // closed before any answer
}

TEST_F(PeerTest, PauseInterval) {
  auto peer = make(IVmPeer::kModeActive, m_task);
  EXPECT_TRUE(peer->interval_elapsed());
  // The largest unsigned value acts as an open-ended pause: 10000000 ms do not end it.
  peer->set_time_interval(static_cast<uint32_t>(-1));
  m_clock.advance(10000000);
  EXPECT_FALSE(peer->interval_elapsed());
  // The interval runs from this call, not from the earlier advance, and must be exceeded: 8000 ms
  // is not enough, 8001 is.
  peer->set_time_interval(8000);
  m_clock.advance(8000);
  EXPECT_FALSE(peer->interval_elapsed());
  m_clock.advance(1);
  EXPECT_TRUE(peer->interval_elapsed());
}

TEST_F(PeerTest, PrefileFlags) {
  CVmPeerPrefileMgmt prefile;
  prefile.set_subfile_mask(0x0101);
  CVmNode sizes(peer_msg::kSubfileSizeResponse);
  sizes.set_w(1, 5000);
  sizes.set_w(2, 700);
  prefile.on_sizes(sizes);
  EXPECT_TRUE(prefile.json_size_known());
  EXPECT_EQ(prefile.torrent_size(), 5000);
  EXPECT_EQ(prefile.json_size(), 700);
  prefile.set_json_wanted();
  // Clearing flag 1 also forgets that the sizes arrived, while flag 0 from the mask stays set.
  prefile.clear_prefile_flag(1);
  EXPECT_FALSE(prefile.sizes_received());
  EXPECT_FALSE(prefile.json_size_known());
  EXPECT_FALSE(prefile.prefile_flag(1));
  EXPECT_TRUE(prefile.prefile_flag(0));
  EXPECT_FALSE(prefile.prefile_flag(2));
}

// check_prefile alone decides this from the version inside the peer id, with no task or transport.
// Versions 12 and 16 lie on either side of the limit; its exact place is not pinned here.
TEST_F(PeerTest, OldPeerCannotServePrefile) {
  auto old_peer = std::make_shared<CVmPeerImp>(IVmPeer::kModeActive);
  old_peer->check_prefile(candidate(false, 12));
  EXPECT_FALSE(old_peer->prefile_flag(0));
  auto new_peer = std::make_shared<CVmPeerImp>(IVmPeer::kModeActive);
  new_peer->check_prefile(candidate(false, 16));
  EXPECT_TRUE(new_peer->prefile_flag(0));
}

// The instant-info record we send is logged with the same fields as one we
// receive, so that both sides of an exchange can be read from the dump.
TEST_F(PeerTest, InstantInfoSentAfterTheHandshakeIsLogged) {
  // The item is switched on before the dump starts and back to 0 at the end, so later tests do not
  // inherit it.
  config_set_int(CVmConditionDump::kFirstItem + 2, 1);
  ASSERT_EQ(CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual), 0);
  auto peer = make(IVmPeer::kModePassive, m_task);
  testing::internal::CaptureStdout();
  // Accepting the remote's handshake is what makes the peer send its instant info, so the capture
  // surrounds just this call.
  handshake(*peer);
  const std::string out = testing::internal::GetCapturedStdout();
  CVmConditionDump::destroy_instance();
  config_set_int(CVmConditionDump::kFirstItem + 2, 0);
  EXPECT_NE(out.find("[peer]send instant info to peer first time|"), std::string::npos) << out;
  EXPECT_NE(out.find("|send peer instant info|peer="), std::string::npos) << out;
  EXPECT_NE(out.find("|task_d_rate="), std::string::npos) << out;
}

} // namespace peer_imp_test
