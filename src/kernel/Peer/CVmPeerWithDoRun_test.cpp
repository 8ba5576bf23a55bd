#include "kernel/Peer/CVmPeerWithDoRun.h"

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "kernel/Peer/CVmPeerImp.h"
#include "kernel/Peer/VmPeerTestSupport_test.h"
#include "kernel/Protocol/CVmPeerExchangeMsg.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "kernel/common/VmPeerId.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace {

using PeerWithDoRunState = CVmPeer::State;

peer_id_t peer_with_do_run_traits_id(uint16_t version, bool super_node) {
  const uint8_t mac[6] = {6, 5, 4, 3, 2, 1};
  peer_id_t id;
  id.set_mac(mac, 6).apply_random(1000, 2000, true, super_node).set_flag4(true).set_version(version).update_checksum();
  return id;
}

std::vector<uint8_t> peer_with_do_run_remote_handshake(uint8_t version, bool super_node = false) {
  vmp_handshake hs;
  const peer_id_t id = peer_with_do_run_traits_id(12, super_node);
  const uint8_t hash[20] = {};
  hs.build(hash, 20, id.data(), 20, true, 0, 0, 7, version);
  return {hs.data(), hs.data() + hs.size()};
}

class WorkStepTest : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }

  std::shared_ptr<CVmPeerImp> make(int32_t mode, FakePeerTask& task, bool super_node = false,
                                   std::shared_ptr<LoopTransport> wire = nullptr) {
    auto peer = std::make_shared<CVmPeerImp>(mode);
    VP_PEER_LINK_NODE node;
    node.peer.id = peer_with_do_run_traits_id(12, super_node);
    node.peer.public_ip = 0x7F000001;
    peer->check_prefile(node);
    peer->attach(&task);
    peer->set_per_handle_pkt(wire ? wire : m_wire.first);
    return peer;
  }
  static int32_t receive(CVmPeerImp& peer, int32_t type, uint32_t w0 = 0) {
    CVmNode node(type);
    node.set_w(0, w0);
    return peer.on_message(node);
  }
  static int count_type(const std::list<CVmNode>& q, int32_t type) {
    int n = 0;
    for (const CVmNode& node : q) n += node.type == type ? 1 : 0;
    return n;
  }
  // A peer whose handshakes are exchanged (state 3).
  std::shared_ptr<CVmPeerImp> handshaked(FakePeerTask& task, bool super_node = false) {
    auto peer = make(IVmPeer::kModePassive, task, super_node);
    const auto bytes = peer_with_do_run_remote_handshake(10, super_node);
    EXPECT_EQ(peer->on_handshake_received(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    return peer;
  }

  // A fetching peer (active) and a seeding one (passive, with nothing to
  // get from the fetcher) on one in-memory link; four pieces to fetch.
  struct SeedLink {
    FakePeerTask leecher_task{4};
    FakePeerTask seeder_task{4, true};
    std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> wire = LoopTransport::make_pair();
    std::shared_ptr<CVmPeerImp> leecher;
    std::shared_ptr<CVmPeerImp> seeder;
  };
  std::unique_ptr<SeedLink> seed_link() {
    global_info_reset();
    auto link = std::make_unique<SeedLink>();
    link->seeder_task.decision = -2;
    link->leecher = make(IVmPeer::kModeActive, link->leecher_task, false, link->wire.first);
    link->seeder = make(IVmPeer::kModePassive, link->seeder_task, false, link->wire.second);
    return link;
  }
  // Work steps of both ends, 10 ms apart, until done() or `passes` steps.
  void run(SeedLink& link, int passes, const std::function<bool()>& done) {
    for (int pass = 0; pass < passes && !done(); ++pass) {
      ASSERT_EQ(link.leecher->do_run(nullptr, 0), 0);
      ASSERT_EQ(link.seeder->do_run(nullptr, 0), 0);
      m_clock.advance(10);
    }
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> m_wire = LoopTransport::make_pair();
  FakePeerTask m_task{1000};
};

TEST_F(WorkStepTest, OnlyTheActiveSideSendsItsHandshakeFirst) {
  auto passive = make(IVmPeer::kModePassive, m_task);
  EXPECT_EQ(passive->do_run(nullptr, 0), 0);
  EXPECT_EQ(passive->get_download_state(), PeerWithDoRunState::kConnected);
  EXPECT_TRUE(m_wire.first->sent_types.empty());

  auto active = make(IVmPeer::kModeActive, m_task);
  EXPECT_EQ(active->do_run(nullptr, 0), 0);
  EXPECT_EQ(active->get_download_state(), PeerWithDoRunState::kHandshakeSent);
  EXPECT_TRUE(active->has_flag(CVmPeer::kHandshakeSentFlag));
  ASSERT_EQ(m_wire.first->sent_types.size(), 1u);
  EXPECT_EQ(m_wire.first->sent_types[0], peer_msg::kHandshake);
}

TEST_F(WorkStepTest, MissingHandshakeClosesThePeerAfterFifteenSeconds) {
  auto active = make(IVmPeer::kModeActive, m_task);
  EXPECT_EQ(active->do_run(nullptr, 0), 0);
  m_clock.advance(14999);
  EXPECT_EQ(active->do_run(nullptr, 0), 0);
  m_clock.advance(1);
  int32_t counters[32] = {};
  EXPECT_EQ(active->do_run(counters, 32), -1);
  EXPECT_EQ(active->get_download_state(), PeerWithDoRunState::kClosed);
  EXPECT_EQ(active->last_error(), 28);
  int32_t after[32] = {};
  EXPECT_EQ(active->do_run(after, 32), -1);
  for (int32_t c : after) EXPECT_EQ(c, 0);
}

// A media server that never answers the handshake still reports how its
// connection went, with the handshake word 0.
TEST_F(WorkStepTest, MediaServerClosedByTheHandshakeTimeOutLeavesItsRecord) {
  auto server = make(IVmPeer::kModeActive, m_task, true);
  EXPECT_EQ(server->do_run(nullptr, 0), 0);
  m_clock.advance(15000);
  EXPECT_EQ(server->do_run(nullptr, 0), -1);
  ASSERT_EQ(m_task.stats.size(), 1u);
  EXPECT_EQ(m_task.stats[0].handshake, 0);
  EXPECT_GE(m_task.stats[0].life_s, 15u);
}

TEST_F(WorkStepTest, TransportFailureClosesWithReasonEighteen) {
  auto peer = handshaked(m_task);
  m_wire.first->execute_result = -1;
  EXPECT_EQ(peer->do_run(nullptr, 0), -2);
  EXPECT_EQ(peer->last_error(), 18);
  EXPECT_EQ(peer->get_download_state(), PeerWithDoRunState::kClosed);
}

TEST_F(WorkStepTest, KeepAliveOnlyWhenIdle) {
  auto peer = handshaked(m_task);
  peer->do_run(nullptr, 0);
  m_wire.first->sent_types.clear();
  m_clock.advance(5000);
  peer->do_run(nullptr, 0);
  auto sent = [&] {
    int n = 0;
    for (int32_t t : m_wire.first->sent_types) n += t == peer_msg::kKeepAlive ? 1 : 0;
    return n;
  };
  EXPECT_EQ(sent(), 0); // exactly 5 s is not past the idle time
  m_clock.advance(1);
  peer->do_run(nullptr, 0);
  EXPECT_EQ(sent(), 1);
  peer->do_run(nullptr, 0);
  EXPECT_EQ(sent(), 1); // stopwatch restarted
}

TEST_F(WorkStepTest, CountersTakeFlagBitsAndUrgency) {
  auto peer = handshaked(m_task);
  m_task.key_pieces = {9};
  peer->on_unchoke();
  CVmNode req(peer_msg::kRequest);
  req.set_w(0, 9);
  req.set_w(2, 16384);
  peer->send_node(std::move(req));
  // The remote asks while unchoked: the serving-waits bit is set this pass.
  peer->unchoke_remote();
  m_task.bits.Set(3);
  m_task.read_fails = true; // the piece cannot be read, so the request waits
  peer->rcv_request(3, 0, 16384, peer_msg::kRequest);
  int32_t counters[32] = {};
  EXPECT_EQ(peer->do_run(counters, 32), 0);
  EXPECT_TRUE(peer->has_flag(CVmPeer::kServingWaits));
  EXPECT_EQ(counters[2], 1);  // remote unchoked us
  EXPECT_EQ(counters[5], 1);  // handshake arrived
  EXPECT_EQ(counters[10], 1); // we unchoked the remote
  EXPECT_EQ(counters[12], 1);
  EXPECT_TRUE(peer->urgent_download());
  EXPECT_EQ(counters[6], 1); // urgent download
}

// Our download from a peer is paced at the set rate once it unchokes us;
// an unset or unusable setting keeps 10,000,000 B/s.
TEST_F(WorkStepTest, TheUnchokePacesOurDownloadAtTheSetRate) {
  const struct {
    const char* setting;
    uint32_t rate;
  } cases[] = {{"", 10000000}, {"50000000", 50000000}, {"4294967295", 4294967295u},
               {"0", 10000000}, {"4294967296", 10000000}, {"fast", 10000000}};
  for (const auto& c : cases) {
    VM::settings_set("peer_unchoke_download_rate", c.setting);
    auto peer = handshaked(m_task);
    peer->do_command(4, 0);
    receive(*peer, peer_msg::kUnchoke);
    ASSERT_EQ(peer->get_download_state(), PeerWithDoRunState::kUnchoked) << c.setting;
    EXPECT_EQ(peer->get_upload_rate(), c.rate) << c.setting;
    EXPECT_EQ(peer->download_bucket().get_rate(), c.rate / 1000 * 1000) << c.setting; // whole thousands
  }
  VM::settings_set("peer_unchoke_download_rate", "");
}

// Which message types run a handler in which connection state.
TEST_F(WorkStepTest, DispatchByState) {
  struct Case {
    int32_t state;
    int32_t type;
    bool handled;
  };
  const Case cases[] = {
      {PeerWithDoRunState::kConnected, peer_msg::kHave, true},
      {PeerWithDoRunState::kHandshakeSent, peer_msg::kRequest, false},
      {PeerWithDoRunState::kConnected, peer_msg::kInterested, false},
      {PeerWithDoRunState::kHandshaked, peer_msg::kInterested, true},
      {PeerWithDoRunState::kUnchoked, peer_msg::kRequest, true},
      {PeerWithDoRunState::kClosed, peer_msg::kInterested, false},
      {PeerWithDoRunState::kClosed, peer_msg::kHave, true},
      {PeerWithDoRunState::kHandshaked, peer_msg::kKeepAlive, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state << " type " << c.type);
    FakePeerTask task(100);
    auto peer = make(IVmPeer::kModePassive, task);
    peer->unchoke_remote(); // so a request would be taken
    peer->transfer_download_state(c.state);
    CVmNode node(c.type);
    node.set_w(0, 7);
    node.set_w(2, 16384);
    const int32_t result = peer->on_message(node);
    EXPECT_EQ(result, c.state == PeerWithDoRunState::kClosed ? -1 : 0);
    bool handled = false;
    if (c.type == peer_msg::kHave) handled = peer->if_has_piece(7);
    if (c.type == peer_msg::kInterested) handled = peer->has_flag(CVmPeer::kRemoteInterested);
    if (c.type == peer_msg::kRequest) handled = !peer->response_queue().empty();
    EXPECT_EQ(handled, c.handled);
  }
}

TEST_F(WorkStepTest, UnchokeNeedsInterestAndASlot) {
  auto peer = handshaked(m_task);
  receive(*peer, peer_msg::kUnchoke);
  EXPECT_EQ(peer->get_download_state(), PeerWithDoRunState::kHandshaked); // not interested: nothing

  peer->do_command(4, 0);
  m_task.slots = false;
  receive(*peer, peer_msg::kUnchoke);
  EXPECT_TRUE(peer->has_flag(CVmPeer::kUnchokeWaited));
  EXPECT_EQ(peer->get_download_state(), PeerWithDoRunState::kHandshaked);
  receive(*peer, peer_msg::kChoke); // only clears the waited unchoke
  EXPECT_FALSE(peer->has_flag(CVmPeer::kUnchokeWaited | CVmPeer::kWeInterested | CVmPeer::kRemoteChokedUs));
  EXPECT_EQ(peer->get_download_state(), PeerWithDoRunState::kHandshaked);

  m_task.slots = true;
  m_clock.advance(30001);
  peer->do_command(4, 0);
  receive(*peer, peer_msg::kUnchoke);
  EXPECT_EQ(peer->get_download_state(), PeerWithDoRunState::kUnchoked);
  EXPECT_EQ(m_task.download_peers, 1);
  EXPECT_EQ(peer->get_upload_level(), 50);
  EXPECT_EQ(peer->req_mgmt().window(), 1);
  EXPECT_EQ(peer->req_mgmt().get_time_out(), 12000);
  peer->transfer_download_state(PeerWithDoRunState::kUnchoked);
  EXPECT_EQ(m_task.download_peers, 1); // counted once

  CVmNode req(peer_msg::kRequest);
  req.set_w(0, 4);
  req.set_w(2, 16384);
  peer->send_node(std::move(req));
  receive(*peer, peer_msg::kChoke);
  EXPECT_EQ(peer->get_download_state(), PeerWithDoRunState::kHandshaked);
  EXPECT_EQ(m_task.download_peers, 0);
  EXPECT_EQ(m_task.returned.size(), 1u);
  EXPECT_TRUE(peer->send_queue().empty() || count_type(peer->send_queue(), peer_msg::kRequest) == 0);
}

// A second unchoke (the answer to an interest that crossed the first) is
// taken as the first was: the request window and time-out start again from
// items 41 and 42, the level is 50 and the sub-files are chosen again.
TEST_F(WorkStepTest, ASecondUnchokeStartsTheDownloadPeerAgain) {
  m_task.kind = 5;
  m_task.mask = 0x0101;
  auto peer = handshaked(m_task);
  peer->do_command(4, 0);
  CVmNode sizes(peer_msg::kSubfileSizeResponse);
  sizes.set_w(0, 0x0101);
  sizes.set_w(1, 5000);
  sizes.set_w(2, 700);
  ASSERT_EQ(peer->on_message(sizes), 0);
  receive(*peer, peer_msg::kUnchoke);
  ASSERT_EQ(peer->get_download_state(), PeerWithDoRunState::kUnchoked);
  peer->req_mgmt().set_window(9);
  peer->req_mgmt().set_time_out(3000);
  receive(*peer, peer_msg::kUnchoke);
  EXPECT_EQ(peer->get_download_state(), PeerWithDoRunState::kUnchoked);
  EXPECT_EQ(m_task.download_peers, 1); // counted once
  EXPECT_EQ(peer->req_mgmt().window(), 1);
  EXPECT_EQ(peer->req_mgmt().get_time_out(), 12000);
  EXPECT_EQ(peer->get_upload_level(), 50);
  EXPECT_EQ(m_task.chosen_sizes.size(), 2u);
}

TEST_F(WorkStepTest, InterestAndUploadSlots) {
  auto peer = handshaked(m_task);
  m_task.evaluation = 1; // keep it choked
  receive(*peer, peer_msg::kInterested);
  receive(*peer, peer_msg::kInterested);
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kChoke), 1); // the second finds bit 11 set
  EXPECT_EQ(m_task.upload_peers, 0);

  m_task.evaluation = 0;
  receive(*peer, peer_msg::kNotInterested);
  peer->do_command(2, 0);
  EXPECT_TRUE(peer->has_flag(CVmPeer::kWeUnchoked));
  EXPECT_FALSE(peer->has_flag(CVmPeer::kWeChoked));
  EXPECT_EQ(m_task.upload_peers, 1);
  EXPECT_EQ(global_info().upload_peer_count(), 1);
  const uint32_t before = peer->flags();
  receive(*peer, peer_msg::kInterested); // already unchoked: only bits 8 and 9
  EXPECT_EQ(peer->flags() ^ before, CVmPeer::kRemoteInterested | CVmPeer::kRemoteNotInterested);

  peer->on_closed(); // gives the upload slot back
  EXPECT_EQ(m_task.upload_peers, 0);
  EXPECT_EQ(global_info().upload_peer_count(), 0);
  EXPECT_EQ(peer->task(), nullptr);
  EXPECT_EQ(m_wire.first->closes, 1);
}

TEST_F(WorkStepTest, HandshakeJudgement) {
  // A plain BitTorrent handshake is refused.
  auto bt = make(IVmPeer::kModePassive, m_task);
  std::vector<uint8_t> plain(68, 0);
  plain[0] = 19;
  std::memcpy(plain.data() + 1, "BitTorrent protocol", 19);
  EXPECT_EQ(bt->on_handshake_received(plain.data(), 68), -1);
  EXPECT_EQ(bt->last_error(), 2311);

  // A passive side answers with its own handshake, then its bitfield.
  auto passive = handshaked(m_task);
  EXPECT_EQ(passive->get_download_state(), PeerWithDoRunState::kHandshaked);
  EXPECT_TRUE(passive->has_flag(CVmPeer::kHandshakeArrived));
  EXPECT_TRUE(passive->instant_info_mark());
  const auto& q = passive->send_queue();
  ASSERT_GE(q.size(), 3u);
  EXPECT_EQ(q.front().type, peer_msg::kHandshake);
  EXPECT_EQ(count_type(q, peer_msg::kInstantInfo), 1);
  EXPECT_EQ(q.back().type, peer_msg::kBitfield);
  EXPECT_EQ(passive->stat_record().handshake, 1);

  // A super node gets no instant information even at version 10.
  auto server = make(IVmPeer::kModeActive, m_task, true);
  const auto bytes = peer_with_do_run_remote_handshake(10, true);
  EXPECT_EQ(server->on_handshake_received(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  EXPECT_FALSE(server->instant_info_mark());
  EXPECT_EQ(count_type(server->send_queue(), peer_msg::kHandshake), 0); // active: no second handshake
  EXPECT_EQ(count_type(server->send_queue(), peer_msg::kInstantInfo), 0);
}

// The address under which the remote saw us goes to the NAT detector, from
// handshakes of version 6 or more that arrive on our own reliable-UDP
// connections and carry an address.
TEST_F(WorkStepTest, ObservedAddressReachesTheNatDetector) {
  struct Case {
    const char* what;
    int32_t mode;
    int32_t link;
    uint8_t version;
    uint32_t ip;
    uint16_t port; // as the link node holds it: host order
    bool reported;
  };
  const uint16_t port = 8080;
  const Case cases[] = {
      {"active, reliable UDP", IVmPeer::kModeActive, CVmPerHandlePkt::kLinkUdpt, 10, 0x0A000005, port, true},
      {"version 6 is enough", IVmPeer::kModeActive, CVmPerHandlePkt::kLinkUdpt, 6, 0x0A000005, port, true},
      {"version 5 is not", IVmPeer::kModeActive, CVmPerHandlePkt::kLinkUdpt, 5, 0x0A000005, port, false},
      {"passive side", IVmPeer::kModePassive, CVmPerHandlePkt::kLinkUdpt, 10, 0x0A000005, port, false},
      {"TCP link", IVmPeer::kModeActive, CVmPerHandlePkt::kLinkTcp, 10, 0x0A000005, port, false},
      {"address unknown", IVmPeer::kModeActive, CVmPerHandlePkt::kLinkUdpt, 10, 0xFFFFFFFF, port, false},
      {"port unknown", IVmPeer::kModeActive, CVmPerHandlePkt::kLinkUdpt, 10, 0x0A000005, 0xFFFF, false},
      {"no address carried", IVmPeer::kModeActive, CVmPerHandlePkt::kLinkUdpt, 10, 0, 0, false},
  };
  std::vector<std::pair<uint32_t, uint16_t>> seen;
  CVmPeerImp::set_observed_address_sink([&](uint32_t a, uint16_t p) { seen.emplace_back(a, p); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    auto wire = LoopTransport::make_pair();
    wire.first->link = c.link;
    auto peer = make(c.mode, m_task, false, wire.first);
    vmp_handshake hs;
    const peer_id_t id = peer_with_do_run_traits_id(12, false);
    const uint8_t hash[20] = {};
    hs.build(hash, 20, id.data(), 20, true, c.ip, c.port, 7, c.version);
    ASSERT_EQ(peer->on_handshake_received(hs.data(), static_cast<int32_t>(hs.size())), 0);
    if (c.reported) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].first, htonl(c.ip));
      EXPECT_EQ(seen[0].second, htons(port));
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }

  // What a sender writes for a peer of link kind 2 (the candidate's source)
  // is what the receiver reports: the address and port the sender holds.
  // The HTTP sources' immediate flag has no say.
  for (const auto& [source, flag, reported] : {std::tuple{2, 0u, true}, std::tuple{0, 2u, false}}) {
    SCOPED_TRACE(source);
    seen.clear();
    auto sender = std::make_shared<CVmPeerImp>(IVmPeer::kModePassive);
    VP_PEER_LINK_NODE node;
    node.peer.id = peer_with_do_run_traits_id(12, false);
    node.peer.public_ip = 0xC0A80A07; // 192.168.10.7
    node.peer.udp_port = 40123;
    node.source = source;
    node.flag = flag;
    sender->check_prefile(node);
    sender->attach(&m_task);
    sender->set_per_handle_pkt(m_wire.first);
    sender->send_handshake();
    const CVmNode& sent = sender->send_queue().front();
    ASSERT_EQ(sent.type, peer_msg::kHandshake);
    auto wire = LoopTransport::make_pair();
    wire.first->link = CVmPerHandlePkt::kLinkUdpt;
    auto receiver = make(IVmPeer::kModeActive, m_task, false, wire.first);
    ASSERT_EQ(receiver->on_handshake_received(sent.payload_data(), static_cast<int32_t>(sent.payload().size())), 0);
    ASSERT_EQ(seen.size(), reported ? 1u : 0u);
    if (reported) {
      EXPECT_EQ(seen[0].first, htonl(0xC0A80A07));
      EXPECT_EQ(seen[0].second, htons(40123));
    }
  }
  CVmPeerImp::set_observed_address_sink(nullptr);
}

TEST_F(WorkStepTest, BitfieldLengthAndInterest) {
  auto peer = handshaked(m_task);
  std::vector<uint8_t> bits(125, 0xFF);
  EXPECT_EQ(peer->on_bitfield(bits.data(), 124), -1);
  EXPECT_EQ(peer->last_error(), 1287);
  EXPECT_EQ(peer->on_bitfield(bits.data(), 125), 0);
  EXPECT_EQ(peer->get_bitfield()->set_count(), 1000u);
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kInterested), 1);
  m_clock.advance(30000);
  peer->send_interest();
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kInterested), 1);
  m_clock.advance(1);
  peer->send_interest();
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kInterested), 2);
}

// A peer given up as useless (the request strategy's cancel, reason 15,
// sends not-interested) that later announces a piece we lack: the have is
// recorded, and our interest waits for the peer review (its 100 s rule).
TEST_F(WorkStepTest, AHaveIsRecordedAndSendsNoInterest) {
  struct Case {
    const char* name;
    int32_t type;
    uint32_t first;
    uint32_t count; // have-range only
  };
  const Case cases[] = {
      {"have of a lacked piece", peer_msg::kHave, 5, 0},
      {"have-range with lacked pieces", peer_msg::kHaveRange, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerTask task(100);
    auto peer = handshaked(task);
    std::vector<uint8_t> none(13, 0);
    ASSERT_EQ(peer->on_bitfield(none.data(), 13), 0);
    ASSERT_EQ(count_type(peer->send_queue(), peer_msg::kInterested), 1);
    peer->do_command(3, 15);
    ASSERT_TRUE(peer->has_flag(CVmPeer::kWeNotInterested));
    m_clock.advance(1000);
    CVmNode have(c.type);
    have.set_w(0, c.first);
    if (c.type == peer_msg::kHaveRange) {
      have.set_w(0, 0);
      have.set_w(3, c.first);
      have.set_w(4, c.count);
    }
    peer->on_message(have);
    EXPECT_TRUE(peer->if_has_piece(c.first));
    EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kInterested), 1);
    EXPECT_FALSE(peer->has_flag(CVmPeer::kWeInterested));
    EXPECT_TRUE(peer->has_flag(CVmPeer::kWeNotInterested));
  }
}

// Every fourth peer object (suppliers_top_n 4 / enable_peer_track 1) passes
// on a list of peers after the remote's bitfield: the second list to a
// remote that has more than we do, else the first. The receiving codec
// consumes the message and delivers no node, so the other task gains no
// candidate from it.
TEST_F(WorkStepTest, PeerExchangeAfterABitfieldIsSentAndConsumedUnread) {
  peer_node known;
  known.public_ip = 0x0A000009;
  known.tcp_port = 8123;
  // A link makes two peers: a spare peer object between tries moves the
  // leecher's serial on by three, so within four tries it is a multiple of 4.
  std::unique_ptr<SeedLink> link = seed_link();
  for (int tries = 1; link->leecher->serial() % 4 != 0; ++tries) {
    ASSERT_LT(tries, 4);
    auto spare = std::make_shared<CVmPeerImp>(IVmPeer::kModeActive);
    link = seed_link();
  }
  link->leecher_task.exchange_block = CVmPeerExchangeMsg(std::vector<peer_node>{known}).take_bytes();
  run(*link, 50, [&] { return !link->seeder_task.exchanged.empty(); });
  ASSERT_FALSE(link->leecher_task.exchange_asks.empty());
  EXPECT_TRUE(link->leecher_task.exchange_asks[0]); // the seeder has more
  EXPECT_TRUE(link->seeder_task.exchanged.empty());

  // Of four peers in a row exactly one asks; with a remote that has less
  // than we do, for the first list.
  FakePeerTask holder(1000, true);
  std::vector<uint8_t> none(125, 0);
  for (int i = 0; i < 4; ++i) handshaked(holder)->on_bitfield(none.data(), 125);
  EXPECT_EQ(holder.exchange_asks, std::vector<bool>{false});
}

// A bare-hash task (kind 8) has no size until a media server's bitfield
// arrives: it takes a clear bitfield of that size, sends its own, and then
// the clip's name as a type 238 message. Other remotes get none of this.
TEST_F(WorkStepTest, BareHashTaskTellsTheMediaServerWhichClipItWants) {
  struct Case {
    const char* what;
    bool super_node;
    bool takes;
    size_t offers;
    bool bitfield_sent;
    bool text_sent;
  };
  const Case cases[] = {
      {"media server", true, true, 1, true, true},
      {"task refuses the size", true, false, 1, true, false},
      {"ordinary peer", false, true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeerTask task(0);
    task.kind = IVmPeerTask::kKindSubfilesOnly;
    task.takes_bitfield = c.takes;
    task.request_text = L"clip \u00e9.mp4";
    auto peer = handshaked(task, c.super_node);
    const std::vector<uint8_t> bits = {0xFF, 0x0F, 0x00};
    EXPECT_EQ(peer->on_bitfield(bits.data(), 3), 0);
    EXPECT_EQ(peer->get_bitfield()->bit_total(), 24u);
    ASSERT_EQ(task.bitfield_offers.size(), c.offers);
    if (c.offers > 0) {
      EXPECT_EQ(task.bitfield_offers[0], 24u);
    }
    const CVmNode* bitfield = nullptr;
    const CVmNode* text = nullptr;
    for (const CVmNode& node : peer->send_queue()) {
      if (node.type == peer_msg::kBitfield) bitfield = &node;
      if (node.type == peer_msg::kMediaServerText) text = &node;
    }
    EXPECT_EQ(bitfield != nullptr, c.bitfield_sent);
    if (bitfield != nullptr && c.takes) {
      EXPECT_EQ(bitfield->payload(), std::vector<uint8_t>(3, 0));
    }
    ASSERT_EQ(text != nullptr, c.text_sent);
    if (text != nullptr) {
      const std::string name = "clip \xC3\xA9.mp4";
      EXPECT_EQ(text->payload(), std::vector<uint8_t>(name.begin(), name.end()));
    }
  }
}

// The media server answers the clip's name with its place in the film
// (type 239); the place goes on to the task.
TEST_F(WorkStepTest, TheClipsPlaceAMediaServerPushesReachesTheTask) {
  FakePeerTask task(24);
  task.kind = IVmPeerTask::kKindSubfilesOnly;
  auto peer = handshaked(task, true);
  CVmNode notice(peer_msg::kPushSubfile);
  notice.set_w64(0, 5 * 262144 + 100);
  notice.set_w64(2, 700000);
  peer->on_message(notice);
  EXPECT_EQ(task.pushed_subfiles, (std::vector<std::pair<uint64_t, uint64_t>>{{5 * 262144 + 100, 700000}}));
}

TEST_F(WorkStepTest, UselessPeersAreClosedAfterTheirBitfield) {
  std::vector<uint8_t> all(125, 0xFF);
  FakePeerTask refusing(1000);
  refusing.decision = -1;
  auto server = handshaked(refusing, true);
  server->on_bitfield(all.data(), 125);
  EXPECT_EQ(server->get_download_state(), PeerWithDoRunState::kClosed);
  EXPECT_EQ(server->last_error(), 21);

  FakePeerTask complete(1000, true);
  complete.decision = -2;
  auto seed = handshaked(complete);
  EXPECT_EQ(seed->on_bitfield(all.data(), 125), -1);
  EXPECT_EQ(seed->last_error(), 22);
}

TEST_F(WorkStepTest, AnnounceHaveWaitsForOurHandshake) {
  auto peer = make(IVmPeer::kModeActive, m_task);
  peer->announce_have(3, 0, 0, 0);
  EXPECT_TRUE(peer->send_queue().empty());
  peer->do_run(nullptr, 0); // sends our handshake
  peer->get_bitfield()->Set(3);
  peer->announce_have(3, 0, 0, 0); // the remote has it
  peer->announce_have(4, 0, 0, 0);
  peer->announce_have(10, 50, 0, 9);
  ASSERT_EQ(peer->send_queue().size(), 2u);
  EXPECT_EQ(peer->send_queue().front().type, peer_msg::kHave);
  EXPECT_EQ(peer->send_queue().back().type, peer_msg::kHaveRange);
  EXPECT_EQ(peer->send_queue().back().w(4), 50u);
}

// Two peers back to back: handshake, bitfield, interest, unchoke, requests
// and pieces, all through the own dialect's bytes.
TEST_F(WorkStepTest, TwoPeersExchangeAPiece) {
  FakePeerTask leecher_task(1);
  FakePeerTask seeder_task(1, true);
  seeder_task.decision = -2; // nothing to get from the leecher
  auto wire = LoopTransport::make_pair();
  auto leecher = make(IVmPeer::kModeActive, leecher_task, false, wire.first);
  auto seeder = make(IVmPeer::kModePassive, seeder_task, false, wire.second);

  for (int pass = 0; pass < 80 && leecher_task.written.size() < 16; ++pass) {
    ASSERT_EQ(leecher->do_run(nullptr, 0), 0);
    ASSERT_EQ(seeder->do_run(nullptr, 0), 0);
    m_clock.advance(10);
  }
  EXPECT_EQ(leecher->get_download_state(), PeerWithDoRunState::kUnchoked);
  EXPECT_EQ(seeder->get_download_state(), PeerWithDoRunState::kHandshaked);
  EXPECT_TRUE(seeder->has_flag(CVmPeer::kWeUnchoked));
  ASSERT_EQ(leecher_task.written.size(), 16u); // piece 0 whole, sub-piece by sub-piece
  for (const auto& [key, data] : leecher_task.written) {
    EXPECT_EQ(key.first, 0u);
    ASSERT_EQ(data.size(), 16384u);
    EXPECT_EQ(data[100], fake_piece_byte(0, key.second + 100));
  }
  EXPECT_EQ(leecher->get_req(), 0);
  EXPECT_EQ(leecher->requests_sent(), 16u);
  EXPECT_GT(leecher->req_mgmt().receive_interval(), -1);
  EXPECT_EQ(leecher_task.milestones.front(), 3);
}

} // namespace

namespace {

// The task's fast-peer list names peers by address, and a rebuild lists
// peers without marking them fast: the release takes the peer out whatever
// its mark, so the list never holds a peer that is gone.
TEST_F(WorkStepTest, ReleaseTakesThePeerOffTheFastPeerList) {
  auto peer = handshaked(m_task);
  ASSERT_FALSE(peer->is_fast_peer());
  peer->on_closed();
  EXPECT_EQ(m_task.fast_removals, 1);
  EXPECT_EQ(peer->task(), nullptr);
}

// A connection that ends (a media server that closed mid-piece) gives every
// request it still owed back to the task, sent or not yet sent, so that
// another source is asked for them; the task no longer names the peer.
TEST_F(WorkStepTest, AClosedPeerGivesItsUnansweredRequestsBack) {
  auto peer = handshaked(m_task, true);
  peer->on_unchoke();
  for (uint32_t offset : {0u, 16384u, 32768u}) {
    CVmNode req(peer_msg::kRequest);
    req.set_w(0, 2);
    req.set_w(1, offset);
    req.set_w(2, 16384);
    peer->send_node(std::move(req));
  }
  EXPECT_EQ(peer->do_run(nullptr, 0), 0); // some go out on the wire
  m_wire.first->execute_result = -1;      // the server closes
  EXPECT_EQ(peer->do_run(nullptr, 0), -2);
  peer->on_closed();
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {2, 16384}, {2, 32768}}), m_task.returned);
  EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kRequest), 0);
  EXPECT_EQ(peer->task(), nullptr);
}

} // namespace

namespace {

// A media server answers the metafile request with the whole file (203):
// the peer hands it to its task; a refusal code hands nothing on.
TEST_F(WorkStepTest, APushedMetafileReachesTheTask) {
  auto peer = handshaked(m_task, true);
  CVmNode refused(peer_msg::kPushMeta);
  refused.set_w(0, 1);
  EXPECT_EQ(peer->on_message(refused), 0);
  EXPECT_TRUE(m_task.pushed_metafiles.empty());

  const std::string metafile = "d4:infod6:lengthi1eee";
  CVmNode pushed(peer_msg::kPushMeta);
  pushed.set_w(0, 0);
  pushed.set_w(1, static_cast<uint32_t>(metafile.size()));
  pushed.set_payload(reinterpret_cast<const uint8_t*>(metafile.data()), metafile.size());
  EXPECT_EQ(peer->on_message(pushed), 0);
  EXPECT_EQ(std::vector<std::string>{metafile}, m_task.pushed_metafiles);
}

} // namespace

namespace {

// A fresh task asks an ordinary peer for its metafile's size and for the
// heads list: the seed answers both from its task; the size reaches the
// fresh task's choice of sub-files once the seed unchokes it, the heads
// list reaches it whole. A seed that does not know its list yet answers
// when it does (send_mp4_heads), not before.
TEST_F(WorkStepTest, TwoPeersExchangeMetafileSizeAndHeads) {
  FakePeerTask fresh_task(1);
  FakePeerTask seed_task(1, true);
  fresh_task.kind = 5;
  fresh_task.mask = 0x0001;
  fresh_task.heads = true;
  seed_task.decision = -2;
  seed_task.metafile_size = 1234;
  seed_task.own_heads_ok = true; // ok with no list yet: the answer waits
  auto wire = LoopTransport::make_pair();
  auto fresh = make(IVmPeer::kModeActive, fresh_task, false, wire.first);
  auto seed = make(IVmPeer::kModePassive, seed_task, false, wire.second);

  for (int pass = 0; pass < 40 && fresh_task.chosen_sizes.empty(); ++pass) {
    ASSERT_EQ(fresh->do_run(nullptr, 0), 0);
    ASSERT_EQ(seed->do_run(nullptr, 0), 0);
    m_clock.advance(10);
  }
  ASSERT_EQ(fresh_task.chosen_sizes.size(), 1u);
  EXPECT_EQ(fresh_task.chosen_sizes[0].first, 1234);
  EXPECT_TRUE(fresh_task.heads_answers.empty());

  const std::vector<MP4HeadInfo> heads{{400, 1000, 0}, {900, 2000, 1000}};
  EXPECT_EQ(seed->send_mp4_heads(heads), 0);
  EXPECT_EQ(seed->send_mp4_heads(heads), -1); // answered once
  for (int pass = 0; pass < 10 && fresh_task.heads_answers.empty(); ++pass) {
    ASSERT_EQ(seed->do_run(nullptr, 0), 0);
    ASSERT_EQ(fresh->do_run(nullptr, 0), 0);
    m_clock.advance(10);
  }
  ASSERT_EQ(fresh_task.heads_answers.size(), 1u);
  EXPECT_TRUE(fresh_task.heads_answers[0].second);
  EXPECT_EQ(fresh_task.heads_answers[0].first, heads);
}

// The remote's sub-file sizes reach the task's choice of sub-files when the
// remote unchokes us. A size answer that comes after the unchoke is only
// recorded: the task is not asked to choose, the description is not marked
// wanted and nothing goes out for it; the sizes wait for the next unchoke.
TEST_F(WorkStepTest, SubFileSizesAreChosenFromAtTheUnchokeNotWhenTheyComeAfterIt) {
  for (const bool sizes_first : {true, false}) {
    SCOPED_TRACE(sizes_first ? "sizes, then the unchoke" : "the unchoke, then sizes");
    FakePeerTask task(1);
    task.kind = 5;
    task.mask = 0x0101;
    task.chosen_mask = 0x0101;
    auto peer = handshaked(task);
    ASSERT_EQ(peer->prefile().get_subfile_mask(), 0x0101); // asked with the handshake
    peer->do_command(4, 0);
    CVmNode sizes(peer_msg::kSubfileSizeResponse);
    sizes.set_w(0, 0x0101);
    sizes.set_w(1, 5000);
    sizes.set_w(2, 700);
    if (sizes_first) {
      ASSERT_EQ(peer->on_message(sizes), 0);
    }
    receive(*peer, peer_msg::kUnchoke);
    ASSERT_EQ(peer->get_download_state(), PeerWithDoRunState::kUnchoked);
    const size_t queued = peer->send_queue().size();
    if (!sizes_first) {
      ASSERT_EQ(peer->on_message(sizes), 0);
    }
    EXPECT_TRUE(peer->prefile().sizes_received());
    EXPECT_EQ(peer->prefile().torrent_size(), 5000);
    EXPECT_EQ(peer->prefile().json_size(), 700);
    if (sizes_first) {
      EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{5000, 700}}), task.chosen_sizes);
    } else {
      EXPECT_TRUE(task.chosen_sizes.empty());
    }
    EXPECT_EQ(peer->prefile().prefile_flag(1), sizes_first);
    EXPECT_EQ(peer->send_queue().size(), queued);
  }
}

// A seed with no metafile does not answer the size request; one without
// heads information answers the heads request with "none" at once.
TEST_F(WorkStepTest, APeerWithoutSeedFilesAnswersOnlyTheHeadsRequest) {
  FakePeerTask fresh_task(1);
  FakePeerTask other_task(1);
  fresh_task.kind = 5;
  fresh_task.mask = 0x0001;
  fresh_task.heads = true;
  auto wire = LoopTransport::make_pair();
  auto fresh = make(IVmPeer::kModeActive, fresh_task, false, wire.first);
  auto other = make(IVmPeer::kModePassive, other_task, false, wire.second);
  for (int pass = 0; pass < 40 && fresh_task.heads_answers.empty(); ++pass) {
    ASSERT_EQ(fresh->do_run(nullptr, 0), 0);
    ASSERT_EQ(other->do_run(nullptr, 0), 0);
    m_clock.advance(10);
  }
  ASSERT_EQ(fresh_task.heads_answers.size(), 1u);
  EXPECT_FALSE(fresh_task.heads_answers[0].second);
  EXPECT_TRUE(fresh_task.heads_answers[0].first.empty());
  EXPECT_FALSE(fresh->prefile().sizes_received());
}

} // namespace

namespace {

// Two kernels interested in each other: the remote's interest and its
// unchoke arrive in one receive step; we answer the interest with an
// unchoke, take the remote as a download peer and, in the same step, give
// that download up (our strategy finds nothing to fetch from it) or are
// choked by it. Emptying the send queue gives our requests back but must
// not take the unchoke with them: the remote would never be unchoked on a
// link this side counts as an upload.
TEST_F(WorkStepTest, GivingUpOurDownloadKeepsOurUnchokeForTheRemote) {
  enum class End { kCancelled, kChoked };
  for (const End end : {End::kCancelled, End::kChoked}) {
    SCOPED_TRACE(end == End::kCancelled ? "cancelled" : "choked");
    global_info_reset();
    FakePeerTask task(100);
    auto wire = LoopTransport::make_pair();
    auto peer = make(IVmPeer::kModePassive, task, false, wire.first);
    const auto bytes = peer_with_do_run_remote_handshake(10);
    ASSERT_EQ(peer->on_handshake_received(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    peer->do_command(4, 0); // our interest leaves with the next send step
    peer->do_run(nullptr, 0);
    wire.first->sent_types.clear();

    receive(*peer, peer_msg::kInterested);
    receive(*peer, peer_msg::kUnchoke);
    ASSERT_EQ(peer->get_download_state(), PeerWithDoRunState::kUnchoked);
    CVmNode req(peer_msg::kRequest);
    req.set_w(0, 4);
    req.set_w(2, 16384);
    ASSERT_GT(peer->send_node(std::move(req)), 0);
    if (end == End::kCancelled) {
      peer->do_command(3, 15);
    } else {
      receive(*peer, peer_msg::kChoke);
    }
    EXPECT_EQ(peer->get_download_state(), PeerWithDoRunState::kHandshaked);
    EXPECT_EQ(task.returned.size(), 1u);
    EXPECT_EQ(count_type(peer->send_queue(), peer_msg::kRequest), 0);

    peer->do_run(nullptr, 0);
    const auto& sent = wire.first->sent_types;
    EXPECT_EQ(std::count(sent.begin(), sent.end(), peer_msg::kUnchoke), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), peer_msg::kNotInterested), end == End::kCancelled ? 1 : 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), peer_msg::kRequest), 0);
    EXPECT_TRUE(peer->has_flag(CVmPeer::kWeUnchoked));
    EXPECT_EQ(task.upload_peers, 1);
  }
}

// Choke, unchoke and interest each set a state by one message that nothing
// repeats. A leecher that missed the seed's unchoke (a choke the seed sent on
// the leecher's not-interested crossed the leecher's new interest, so the
// leecher's choke handler withdrew that interest and it ignored the unchoke
// behind it; or the unchoke never arrived) holds a link that the seed counts
// as an upload and that carries nothing. Its next interest must find the
// unchoke again, and a download peer that gets a repeated unchoke takes it
// as the first: its request window starts again from items 41 and 42.
TEST_F(WorkStepTest, ARepeatedInterestGetsTheUnchokeItMissed) {
  enum class Miss { kCrossedChoke, kLostUnchoke };
  for (const Miss miss : {Miss::kCrossedChoke, Miss::kLostUnchoke}) {
    SCOPED_TRACE(miss == Miss::kCrossedChoke ? "crossed choke" : "lost unchoke");
    const auto link = seed_link();
    auto& [leecher_task, seeder_task, wire, leecher, seeder] = *link;
    auto fetch = [&, &fetcher = leecher_task](int passes, size_t until) {
      run(*link, passes, [&] { return fetcher.written.size() >= until; });
    };

    if (miss == Miss::kCrossedChoke) {
      fetch(80, 1);
      ASSERT_EQ(leecher->get_download_state(), PeerWithDoRunState::kUnchoked);
      // One review of the leecher's strategy gives the link up and asks
      // for it again: not-interested and interested leave back to back.
      leecher->do_command(3, 14);
      leecher->do_command(4, 0);
    } else {
      wire.second->lose_next = peer_msg::kUnchoke;
    }
    fetch(20, 64);
    EXPECT_TRUE(seeder->has_flag(CVmPeer::kWeUnchoked));
    EXPECT_EQ(seeder_task.upload_peers, 1);
    ASSERT_EQ(leecher->get_download_state(), PeerWithDoRunState::kHandshaked);
    ASSERT_LT(leecher_task.written.size(), 64u);

    // The leecher asks again: at once after its interest was withdrawn, or
    // when a standing interest is due to be repeated.
    if (miss == Miss::kLostUnchoke) m_clock.advance(30001);
    leecher->do_command(4, 0);
    fetch(400, 64);
    EXPECT_EQ(leecher->get_download_state(), PeerWithDoRunState::kUnchoked);
    EXPECT_EQ(leecher_task.download_peers, 1);
    EXPECT_EQ(seeder_task.upload_peers, 1);
    EXPECT_EQ(leecher_task.written.size(), 64u);

    leecher->set_slide_win_time_out(8, 20000); // as the strategy widens it
    receive(*leecher, peer_msg::kUnchoke);
    EXPECT_EQ(leecher->req_mgmt().window(), 1);
    EXPECT_EQ(leecher->req_mgmt().get_time_out(), 12000);
    EXPECT_EQ(leecher_task.download_peers, 1);
  }
}

// A sub-piece the seed serves waits in its send queue until its next work
// step. When the fetcher's choke (its answer to the seed's not-interested)
// arrives in that step, or the seed gives its own download up then, the
// queue is emptied of the seed's requests; the sub-piece belongs to the
// fetcher's download and must still leave. Taken with the requests, it left
// the fetcher's only request unanswered until its time-out (on reliable UDP
// the link then carried nothing until the fetcher's strategy closed it).
TEST_F(WorkStepTest, AServedSubPieceLeavesWhenOurOwnDownloadEnds) {
  enum class End { kChoked, kCancelled };
  for (const End end : {End::kChoked, End::kCancelled}) {
    SCOPED_TRACE(end == End::kChoked ? "choked" : "cancelled");
    const auto link = seed_link();
    auto& [leecher_task, seeder_task, wire, leecher, seeder] = *link;
    run(*link, 80, [&, &seed = seeder] { return count_type(seed->send_queue(), peer_msg::kPiece) != 0; });
    ASSERT_EQ(count_type(seeder->send_queue(), peer_msg::kPiece), 1);
    ASSERT_TRUE(leecher_task.written.empty());
    if (end == End::kChoked) {
      receive(*seeder, peer_msg::kChoke);
    } else {
      seeder->do_command(3, 15);
    }
    EXPECT_EQ(count_type(seeder->send_queue(), peer_msg::kPiece), 1);

    // Well inside the leecher's request time-out.
    run(*link, 400, [&, &fetcher = leecher_task] { return fetcher.written.size() >= 64; });
    EXPECT_EQ(leecher_task.written.size(), 64u);
    EXPECT_EQ(leecher->get_download_state(), PeerWithDoRunState::kUnchoked);
    EXPECT_TRUE(seeder->has_flag(CVmPeer::kWeUnchoked));
  }
}

} // namespace

namespace {

// The handshake's records 45 (refused), 12 (accepted), 14 (sub-file sizes
// asked) and 80 (heads asked) go to the log channel under those ids.
TEST_F(WorkStepTest, HandshakeRecordsAreLogRecords) {
  ScopedTempHome home;
  config_set_int(240, 7);
  ASSERT_EQ(0, CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual));
  m_task.heads = true;
  m_task.mask = 0x0101;
  auto bt = make(IVmPeer::kModePassive, m_task);
  std::vector<uint8_t> plain(68, 0);
  plain[0] = 19;
  std::memcpy(plain.data() + 1, "BitTorrent protocol", 19);
  EXPECT_EQ(bt->on_handshake_received(plain.data(), 68), -1);
  handshaked(m_task);
  CVmLogManager::instance().runnable()->run_pass();
  std::vector<std::string> ids;
  for (const std::string& line :
       vmtest::read_lines(kernel_home_dir_narrow() + "/VelmorinService.log")) {
    const std::string id = line.substr(0, line.find('|'));
    if (id == "45" || id == "12" || id == "14" || id == "80") ids.push_back(id);
  }
  CVmLogManager::destroy_instance();
  config_set_int(240, 3);
  EXPECT_EQ((std::vector<std::string>{"45", "12", "14", "80"}), ids);
}

// Log record 707 of a closed media server writes its address in network
// order, as the peer keeps it (127.0.0.1 is 16777343 read as a number).
TEST_F(WorkStepTest, MediaServerLogRecordKeepsTheAddressInNetworkOrder) {
  ScopedTempHome home;
  config_set_int(240, 7);
  ASSERT_EQ(0, CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual));
  auto server = make(IVmPeer::kModeActive, m_task, true);
  EXPECT_EQ(server->do_run(nullptr, 0), 0);
  server->on_closed();
  CVmLogManager::instance().runnable()->run_pass();
  std::vector<std::string> addresses;
  for (const std::string& line :
       vmtest::read_lines(kernel_home_dir_narrow() + "/VelmorinService.log")) {
    if (line.rfind("707|", 0) != 0) continue;
    const size_t hash_end = line.find('|', 4);
    addresses.push_back(line.substr(hash_end + 1, line.find('|', hash_end + 1) - hash_end - 1));
  }
  CVmLogManager::destroy_instance();
  config_set_int(240, 3);
  EXPECT_EQ(std::vector<std::string>{"16777343"}, addresses);
}

// The instant information carries the task's second peer figure and its
// flag in bytes 19 and 20, as the task gives them.
TEST_F(WorkStepTest, InstantInfoCarriesTheTasksFigureAndFlag) {
  m_task.instant_figure = 3;
  m_task.instant_flag = 1;
  auto passive = handshaked(m_task);
  const CVmNode* info = nullptr;
  for (const CVmNode& node : passive->send_queue())
    if (node.type == peer_msg::kInstantInfo) info = &node;
  ASSERT_NE(info, nullptr);
  ASSERT_GE(info->payload().size(), 21u);
  EXPECT_EQ(info->payload()[19], 3);
  EXPECT_EQ(info->payload()[20], 1);
}

} // namespace
