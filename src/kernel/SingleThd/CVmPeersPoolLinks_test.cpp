#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmPeerAddInterface.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/udpt/CVpUdpt.h"
#include "kernel/udpt/CVpUdpts.h"
#include "foundation/VmClock.h"
#include "plugin/Dump/ScopedTempHome.h"

namespace peers_pool_links_test {

class FakeHandler : public CVmPerHandlePkt {
public:
  explicit FakeHandler(int32_t link) : m_link(link) {}
  int32_t execute() override { return 0; }
  int32_t status() override { return 0; }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t recv_pkt(Units&) override { return 0; }
  void close() override { ++closes; }
  int32_t link_type() override { return m_link; }
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt>) override { return -1; }
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return m_link; }

  int closes = 0;

private:
  int32_t m_link;
};

std::shared_ptr<CVmPerHandlePkt> tcp() { return std::make_shared<FakeHandler>(CVmPerHandlePkt::kLinkTcp); }
std::shared_ptr<CVmPerHandlePkt> udpt() { return std::make_shared<FakeHandler>(CVmPerHandlePkt::kLinkUdpt); }

// The candidate node of 10.0.0.<n>.
VP_PEER_LINK_NODE link_of(uint8_t n, bool server = false) {
  VP_PEER_LINK_NODE node;
  node.peer.public_ip = 0x0A000000u | n;
  node.peer.tcp_port = 7000;
  node.peer.udp_port = 9000;
  node.peer.nat_type = 1;
  node.peer.set_peer_super_node(server);
  return node;
}

class PoolLinksTest : public ::testing::Test {
protected:
  void SetUp() override {
    global_info_reset();
    CVmPeerNodeMgmt::reload_settings();
    for (PeerFamily family : {PeerFamily::kHttp, PeerFamily::kLiveServer, PeerFamily::kSmallVideoServer,
                              PeerFamily::kClient}) {
      set_peer_maker(family, [this](int32_t argument) {
        auto peer = std::make_shared<FakePeer>();
        peer->mode = argument;
        peer->super_node = m_next_super_node;
        peer->journal = &m_journal;
        peer->name = "p" + std::to_string(m_made.size());
        m_made.push_back(peer);
        return peer;
      });
    }
    set_task_report_sink([this](TaskReportChannel, const std::string& text) { m_reports.push_back(text); });
  }
  void TearDown() override {
    for (PeerFamily family : {PeerFamily::kHttp, PeerFamily::kLiveServer, PeerFamily::kSmallVideoServer,
                              PeerFamily::kClient}) {
      set_peer_maker(family, nullptr);
    }
    set_task_report_sink(nullptr);
    global_info_reset();
  }

  // Stores a candidate and posts it, so that its link result finds it.
  VP_PEER_LINK_NODE posted(uint8_t n, bool server = false, int32_t priority = 0) {
    VP_PEER_LINK_NODE node = link_of(n, server);
    m_pool.add_temp_peer(node.peer, 0, priority);
    m_pool.connect_candidates(1, server ? 1 : 0);
    node = m_posts.back().node;
    return node;
  }
  FakePeer& peer(size_t i) { return *m_made.at(i); }

  ScopedTempHome m_home;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 10'000'000};
  VM::ScopedClock m_scoped{m_clock};
  CVpTasksMgmt m_mgmt;
  FakeGrid m_grid{1, 2};
  std::vector<link_node_with_ih> m_posts;
  CVmPeersPool m_pool{m_grid, &m_mgmt, [this](const link_node_with_ih& r) {
                        m_posts.push_back(r);
                        return 0;
                      }};
  std::vector<std::shared_ptr<FakePeer>> m_made;
  std::vector<std::string> m_journal;
  std::vector<std::string> m_reports;
  bool m_next_super_node = false;
};

TEST_F(PoolLinksTest, WorkingLinkBecomesAPeerInOrder) {
  const VP_PEER_LINK_NODE node = posted(1);
  EXPECT_EQ(1, m_pool.posted_connect_count());
  auto handler = tcp();
  EXPECT_EQ(0, m_pool.add_act_peer(node, handler, CVmPeersPool::kLinkActive));
  ASSERT_EQ(1u, m_made.size());
  EXPECT_EQ(IVmPeer::kModeActive, peer(0).mode);
  EXPECT_TRUE(peer(0).has_address);
  EXPECT_EQ(node.peer.public_ip, peer(0).address.peer.public_ip);
  EXPECT_EQ(&m_grid, peer(0).task);
  EXPECT_EQ(handler, peer(0).handler);
  EXPECT_EQ(1, m_grid.peer_connects);
  EXPECT_EQ((std::vector<int32_t>{1, 2}), m_grid.first_events);
  EXPECT_EQ(1, m_pool.active_peer_count());
  EXPECT_EQ(0, m_pool.posted_connect_count());
  // A failed connect never takes the posted connects below 0.
  EXPECT_EQ(-1, m_pool.add_act_peer(link_of(2), nullptr, CVmPeersPool::kLinkFailed));
  EXPECT_EQ(0, m_pool.posted_connect_count());
}

TEST_F(PoolLinksTest, DuplicateOverTheSameTransportIsRefusedTheOtherReplaces) {
  const VP_PEER_LINK_NODE node = posted(1);
  ASSERT_EQ(0, m_pool.add_act_peer(node, tcp(), CVmPeersPool::kLinkActive));
  EXPECT_EQ(-1, m_pool.add_act_peer(node, tcp(), CVmPeersPool::kLinkPassive));
  EXPECT_EQ(1u, m_made.size());

  peer(0).link = IVmPeer::kLinkTcp;
  EXPECT_EQ(0, m_pool.add_act_peer(node, udpt(), CVmPeersPool::kLinkPassive));
  ASSERT_EQ(2u, m_made.size());
  EXPECT_EQ(1, peer(0).closed);
  ASSERT_EQ(1, m_pool.active_peer_count());
  EXPECT_EQ(m_made[1], m_pool.active_peers().front());
}

// The kernel's counts of current TCP and reliable-UDP connections follow the
// active peers: up at admission, down at every kind of release.
TEST_F(PoolLinksTest, CurrentConnectionCountsFollowTheActivePeers) {
  CVpGlobalInfo& info = global_info();
  ASSERT_EQ(0, m_pool.add_act_peer(link_of(1), tcp(), CVmPeersPool::kLinkPassive));
  ASSERT_EQ(0, m_pool.add_act_peer(link_of(2), udpt(), CVmPeersPool::kLinkPassive));
  ASSERT_EQ(0, m_pool.add_act_peer(link_of(3), tcp(), CVmPeersPool::kLinkPassive));
  EXPECT_EQ(2, info.tcp_cur_connect_succ());
  EXPECT_EQ(1, info.udpt_cur_connect_succ());

  // The same remote over the other transport replaces the first link.
  peer(0).link = IVmPeer::kLinkTcp;
  ASSERT_EQ(0, m_pool.add_act_peer(link_of(1), udpt(), CVmPeersPool::kLinkPassive));
  EXPECT_EQ(1, info.tcp_cur_connect_succ());
  EXPECT_EQ(2, info.udpt_cur_connect_succ());

  // A finished peer leaves in the network pass.
  peer(1).run_result = -1;
  m_pool.net_pass();
  EXPECT_EQ(1, info.udpt_cur_connect_succ());

  EXPECT_TRUE(m_pool.remove_peer(m_made[2].get()));
  EXPECT_EQ(0, info.tcp_cur_connect_succ());
  EXPECT_EQ(0, m_pool.clear());
  EXPECT_EQ(0, info.tcp_cur_connect_succ());
  EXPECT_EQ(0, info.udpt_cur_connect_succ());

  // A pool that goes with peers still held gives their connections back.
  {
    FakeGrid grid{50, 2};
    CVmPeersPool pool(grid, &m_mgmt, [](const link_node_with_ih&) { return 0; });
    ASSERT_EQ(0, pool.add_act_peer(link_of(5), udpt(), CVmPeersPool::kLinkPassive));
    EXPECT_EQ(1, info.udpt_cur_connect_succ());
  }
  EXPECT_EQ(0, info.udpt_cur_connect_succ());
}

TEST_F(PoolLinksTest, TwoMediaServersOnOneHostAreTwoPeers) {
  // Media servers share one id; on one address only their ports differ.
  m_next_super_node = true;
  VP_PEER_LINK_NODE first = link_of(1, true);
  VP_PEER_LINK_NODE second = first;
  second.peer.tcp_port = 7001;
  ASSERT_EQ(0, m_pool.add_act_peer(first, tcp(), CVmPeersPool::kLinkActive));
  EXPECT_EQ(0, m_pool.add_act_peer(second, tcp(), CVmPeersPool::kLinkActive));
  EXPECT_EQ(2, m_pool.active_peer_count());
  EXPECT_EQ(-1, m_pool.add_act_peer(second, tcp(), CVmPeersPool::kLinkActive)) << "the same server twice";
  EXPECT_EQ(2, m_pool.active_peer_count());
}

TEST_F(PoolLinksTest, AdmissionRefusals) {
  // The kernel itself.
  VP_PEER_LINK_NODE self = link_of(1);
  const VM::peer own = global_info().GetGlobalPeerId();
  self.peer.id = peer_id_t(own.data(), 20);
  EXPECT_EQ(-1, m_pool.add_act_peer(self, tcp(), CVmPeersPool::kLinkPassive));

  // A boot link for an entity task is refused and its node made eligible.
  VP_PEER_LINK_NODE boot = link_of(2);
  boot.peer.id.set_version(20);
  boot.peer.nat_type = 3;
  m_pool.add_temp_peer(boot.peer, 0, 0);
  ASSERT_EQ(1, m_pool.connect_candidates(1, CVmPeerNodeMgmt::kDestBoot));
  boot = m_posts.back().node;
  EXPECT_EQ(-1, m_pool.add_act_peer(boot, tcp(), CVmPeersPool::kLinkActive));
  EXPECT_EQ(1u, m_pool.candidates().find(boot.peer.public_ip, 7000)->state);

  // No maker for the family.
  set_peer_maker(PeerFamily::kClient, nullptr);
  EXPECT_EQ(-1, m_pool.add_act_peer(link_of(3), tcp(), CVmPeersPool::kLinkPassive));
  EXPECT_TRUE(m_made.empty());
  EXPECT_EQ(0, m_pool.active_peer_count());
}

TEST_F(PoolLinksTest, BootLinkOfABootTaskBecomesAPeer) {
  FakeGrid boot_grid{2, 3};
  CVmPeersPool pool(boot_grid, &m_mgmt);
  VP_PEER_LINK_NODE node = link_of(2);
  node.peer_type = CVmPeerNodeMgmt::kDestBoot;
  EXPECT_EQ(0, pool.add_act_peer(node, tcp(), CVmPeersPool::kLinkActive));
  EXPECT_EQ(1, pool.active_peer_count());
  pool.close_boot_tcp_peers();
  EXPECT_EQ(0, pool.active_peer_count());
  EXPECT_EQ(1, peer(0).syncs);
  EXPECT_EQ(1, peer(0).closed);
}

TEST_F(PoolLinksTest, MediaServerModeFollowsTheTaskType) {
  struct Case {
    int32_t task_type;
    bool server;
    int32_t link_mode;
    int32_t expect_mode;
  };
  const Case cases[] = {
      {4, true, 1, IVmPeer::kModeLiveServer}, {7, true, 1, IVmPeer::kModeSmallVideoServer},
      {2, true, 1, IVmPeer::kModeActive},     {4, false, 2, IVmPeer::kModePassive},
      {7, true, 2, IVmPeer::kModeSmallVideoServer},
  };
  uint8_t hash = 10;
  for (const Case& c : cases) {
    FakeGrid grid{hash++, c.task_type};
    CVmPeersPool pool(grid, &m_mgmt);
    m_next_super_node = c.server;
    ASSERT_EQ(0, pool.add_act_peer(link_of(5, c.server), tcp(), c.link_mode)) << c.task_type;
    EXPECT_EQ(c.expect_mode, m_made.back()->mode) << c.task_type << " " << c.server;
    EXPECT_EQ(c.server ? 1 : 0, pool.super_node_count());
    pool.close_all_peers();
  }
}

// Every media server the locator names speaks the media-server dialect to
// an on-demand task: posted with the strategy's destination (a wire
// protocol on the connection) and admitted as an ordinary peer; only small
// videos and live channels read it over HTTP.
TEST_F(PoolLinksTest, LocatorMediaServerSpeaksTheDialectToAnOnDemandTask) {
  struct Case {
    const char* name;
    int32_t task_type;
    uint32_t destination;
    uint32_t expect_link_kind;
    int32_t expect_mode;
  };
  const Case cases[] = {
      {"on-demand", 5, 1, 1, IVmPeer::kModeActive},
      {"small video", 7, 7, 7, IVmPeer::kModeSmallVideoServer},
      {"live", 4, 7, 7, IVmPeer::kModeLiveServer},
  };
  uint8_t hash = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGrid grid{hash++, c.task_type};
    std::vector<link_node_with_ih> posts;
    CVmPeersPool pool(grid, &m_mgmt, [&posts](const link_node_with_ih& r) {
      posts.push_back(r);
      return 0;
    });
    pool.add_temp_peer(link_of(5, true).peer, 1, 15);
    ASSERT_EQ(1, pool.connect_candidates(1, c.destination));
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ(c.expect_link_kind, posts[0].link_kind);
    m_next_super_node = true;
    ASSERT_EQ(0, pool.add_act_peer(posts[0].node, tcp(), CVmPeersPool::kLinkActive));
    EXPECT_EQ(c.expect_mode, m_made.back()->mode);
    pool.close_all_peers();
  }
}

TEST_F(PoolLinksTest, FailedConnectHandsTheNodeBackWithACreditTaken) {
  const VP_PEER_LINK_NODE node = posted(1);
  EXPECT_EQ(0, m_pool.add_act_peer(node, nullptr, CVmPeersPool::kLinkFailed));
  const VP_PEER_LINK_NODE* stored = m_pool.candidates().find(node.peer.public_ip, 7000);
  EXPECT_EQ(1u, stored->state);
  EXPECT_EQ(3, stored->attempts);
  EXPECT_EQ(0, m_pool.posted_connect_count());
  // An unknown node cannot be handed back.
  EXPECT_EQ(-1, m_pool.add_act_peer(link_of(9), nullptr, CVmPeersPool::kLinkFailed));
}

// Reliable UDP holds one connection per remote, serving one task. A sibling
// task's connection to the peer makes our connect fail at once, before any
// datagram leaves: the candidate keeps its credit and is dialled again after
// the retry wait, however often that happens. Once the sibling's connection
// has failed its set-up, or is gone, a failed connect is the peer's again.
TEST_F(PoolLinksTest, ConnectRefusedForASiblingTasksLinkKeepsTheCandidatesCredit) {
  CVpUdpts::destroy();
  CVpUdpts& transport = *CVpUdpts::instance();
  const uint32_t address = htonl(0x0A000001);
  const uint16_t port = htons(9000);
  CVpUdpt* sibling = transport.create_udpt(address, port, udpt::kSynSent, 0);
  ASSERT_NE(nullptr, sibling);

  VP_PEER_LINK_NODE node = posted(1);
  for (int turn = 0; turn < 8; ++turn) {
    ASSERT_EQ(0, m_pool.add_act_peer(node, nullptr, CVmPeersPool::kLinkFailed)) << turn;
    EXPECT_EQ(4, m_pool.candidates().find(node.peer.public_ip, 7000)->attempts) << turn;
    m_clock.advance(CVmPeerNodeMgmt::kShortRetryWaitMs);
    m_posts.clear();
    ASSERT_EQ(1, m_pool.connect_candidates(1, 0)) << turn;
    node = m_posts.back().node;
  }

  // The sibling's set-up fails (three SYNs unanswered): no longer a link.
  for (int i = 0; i < 8 && sibling->state() != udpt::kFailed; ++i) {
    transport.run_pass();
    m_clock.advance(2000);
  }
  ASSERT_EQ(udpt::kFailed, sibling->state());
  EXPECT_EQ(0, m_pool.add_act_peer(node, nullptr, CVmPeersPool::kLinkFailed));
  EXPECT_EQ(3, m_pool.candidates().find(node.peer.public_ip, 7000)->attempts);

  transport.remove_udpt(sibling);
  m_clock.advance(CVmPeerNodeMgmt::kShortRetryWaitMs);
  m_pool.connect_candidates(1, 0);
  EXPECT_EQ(0, m_pool.add_act_peer(m_posts.back().node, nullptr, CVmPeersPool::kLinkFailed));
  EXPECT_EQ(2, m_pool.candidates().find(node.peer.public_ip, 7000)->attempts);
  CVpUdpts::destroy();
}

TEST_F(PoolLinksTest, HttpSourceLinks) {
  m_grid.small_file_0 = 0;
  m_pool.add_web_peer(link_of(1).peer, "a.example", "/m.vmp", 6, true);
  m_pool.connect_candidates(1, CVmPeerNodeMgmt::kDestVmpHttp);
  ASSERT_EQ(1u, m_posts.size());
  VP_PEER_LINK_NODE node = m_posts.back().node;
  EXPECT_EQ(-1, m_pool.add_act_peer(node, nullptr, CVmPeersPool::kLinkFailed));
  // The failed source is tried again later and its list opened.
  EXPECT_TRUE(m_pool.candidates().vmp_http_open());
  EXPECT_EQ(1u, m_pool.candidates().vmp_http().front()->reserved);
  EXPECT_EQ(1u, m_pool.candidates().vmp_http().front()->state);

  // A working link counts as a metafile success.
  EXPECT_EQ(0, m_pool.add_act_peer(node, tcp(), CVmPeersPool::kLinkActive));
  EXPECT_EQ(1u, m_pool.link_successes(CVmPeersPool::LinkClass::kVmpHttp));
  EXPECT_EQ(0u, m_pool.link_failures(CVmPeersPool::LinkClass::kVmpHttp));
}

TEST_F(PoolLinksTest, FinishedPeersGoBackToTheStore) {
  struct Case {
    const char* name;
    int32_t mode;
    bool server;
    uint64_t downloaded;
    int32_t error;
    bool expect_front;
    bool expect_stamp;
  };
  const Case cases[] = {
      {"server that delivered over 1 MiB", 1, true, 1048577, 0, true, false},
      {"server that delivered 1 MiB", 1, true, 1048576, 0, false, false},
      {"live server with error 30", 3, true, 0, 30, false, true},
      {"live server with another error", 3, true, 0, 31, false, false},
  };
  for (const Case& c : cases) {
    FakeGrid grid{50, 2};
    CVmPeersPool pool(grid, &m_mgmt, [](const link_node_with_ih&) { return 0; });
    for (uint8_t n : {1, 2}) pool.add_temp_peer(link_of(n, c.server).peer, 0, 0);
    pool.connect_candidates(2, 1);
    VP_PEER_LINK_NODE node = *pool.candidates().find(link_of(2).peer.public_ip, 7000);
    const int32_t stamp_before = node.last_post_ms;
    m_clock.advance(10);

    auto finished = std::make_shared<FakePeer>();
    finished->mode = c.mode;
    finished->super_node = c.server;
    finished->downloaded = c.downloaded;
    finished->error = c.error;
    finished->run_result = -1;
    finished->check_prefile(node);
    // Admitted through the factory, then scripted to finish.
    set_peer_maker(PeerFamily::kClient, [finished](int32_t) { return finished; });
    set_peer_maker(PeerFamily::kLiveServer, [finished](int32_t) { return finished; });
    ASSERT_EQ(0, pool.add_act_peer(node, tcp(), CVmPeersPool::kLinkPassive)) << c.name;
    pool.net_pass();
    EXPECT_EQ(1, finished->closed) << c.name;
    EXPECT_EQ(0, pool.active_peer_count()) << c.name;
    const VP_PEER_LINK_NODE& first = *pool.candidates().super_nodes().front();
    EXPECT_EQ(c.expect_front, first.peer.public_ip == node.peer.public_ip) << c.name;
    const VP_PEER_LINK_NODE* back = pool.candidates().find(node.peer.public_ip, 7000);
    EXPECT_EQ(1u, back->state) << c.name;
    EXPECT_EQ(c.expect_stamp, back->last_post_ms != stamp_before) << c.name;
  }
}

TEST_F(PoolLinksTest, CloseGroups) {
  for (uint8_t n : {1, 2, 3}) ASSERT_EQ(0, m_pool.add_act_peer(link_of(n), tcp(), CVmPeersPool::kLinkPassive));
  peer(1).completion = 1000;
  m_pool.close_complete_peers();
  EXPECT_EQ(10, peer(1).error);
  EXPECT_EQ((std::vector<int32_t>{20}), peer(1).close_reasons);
  EXPECT_TRUE(peer(0).close_reasons.empty());
  EXPECT_EQ(3, m_pool.active_peer_count()); // they leave at their next step

  m_pool.add_temp_peer(link_of(7).peer, 0, 0);
  EXPECT_EQ(0, m_pool.clear());
  EXPECT_EQ(0, m_pool.active_peer_count());
  EXPECT_EQ(0, m_pool.candidate_count());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(1, peer(i).closed);
    EXPECT_EQ(19, peer(i).error);
  }
}

TEST_F(PoolLinksTest, SmallFileTimeOutReport) {
  int32_t result = 0;
  EXPECT_EQ(-1, m_pool.get_smallfile_overtime_info(5, 0));
  ASSERT_EQ(1u, m_reports.size());
  EXPECT_EQ(0u, m_reports[0].rfind("dt=sfto&pt=5&le1=-1&le2=-1&sz=0&cds=0&vm=0&ff=0&js=0&jf=0&ps=0&pf=0", 0));

  for (uint8_t n : {1, 2, 3, 4}) ASSERT_EQ(0, m_pool.add_act_peer(link_of(n), tcp(), CVmPeersPool::kLinkPassive));
  peer(0).mode = 5;
  peer(0).error = -1;
  peer(1).mode = 5;
  peer(1).error = 5;
  peer(3).mode = 5;
  peer(3).error = 7;
  m_pool.set_small_file_size(300);
  m_pool.add_small_file_total(12);
  const std::string text = m_pool.smallfile_overtime_text(5, result);
  EXPECT_EQ(7, result);
  EXPECT_EQ("dt=sfto&pt=5&le1=5&le2=7&sz=4&cds=0&vm=0&ff=12&js=0&jf=300&ps=0&pf=0", text);
}

class PeerAddTest : public PoolLinksTest {};

TEST_F(PeerAddTest, AddPeerRoutesByTaskHashAndState) {
  const VP_PEER_LINK_NODE node = posted(1);
  CVmPeerAddInterface& adder = CVmPeerAddInterface::instance();
  EXPECT_EQ(&adder, &CVmPeerAddInterface::instance());

  // Not running: refused and nothing reaches the pool.
  EXPECT_EQ(-1, adder.add_peer(CVmPerHandleMsg(tcp(), node, m_grid.hash, 1), &m_mgmt));
  uint8_t other[20] = {9};
  m_pool.start(false, false);
  EXPECT_EQ(-1, adder.add_peer(CVmPerHandleMsg(tcp(), node, VM::peer(other, 20), 1), &m_mgmt));
  EXPECT_TRUE(m_made.empty());

  const uint32_t before = global_info().tcp_act_connect_succ();
  EXPECT_EQ(0, adder.add_peer(CVmPerHandleMsg(tcp(), node, m_grid.hash, 1), &m_mgmt));
  EXPECT_EQ(before + 1, global_info().tcp_act_connect_succ());
  EXPECT_EQ(1, m_pool.active_peer_count());

  // A failed connect goes to the pool as one.
  const VP_PEER_LINK_NODE second = posted(2);
  EXPECT_EQ(0, adder.add_peer(CVmPerHandleMsg(nullptr, second, m_grid.hash, 0), &m_mgmt));
  EXPECT_EQ(3, m_pool.candidates().find(second.peer.public_ip, 7000)->attempts);
}

// Each successful link is counted by its direction and transport; the final
// reports read the reliable-UDP pair as well as the TCP one.
TEST_F(PeerAddTest, SuccessfulLinksCountByDirectionAndTransport) {
  m_pool.start(false, false);
  CVmPeerAddInterface& adder = CVmPeerAddInterface::instance();
  CVpGlobalInfo& info = global_info();
  struct Case {
    bool reliable_udp;
    int32_t kind;
    uint32_t tcp_act, tcp_passive, udpt_act, udpt_passive;
  };
  const Case cases[] = {
      {false, 1, 1, 0, 0, 0},
      {false, 2, 0, 1, 0, 0},
      {true, 1, 0, 0, 1, 0},
      {true, 2, 0, 0, 0, 1},
  };
  uint8_t n = 1;
  for (const Case& c : cases) {
    const uint32_t tcp_act = info.tcp_act_connect_succ();
    const uint32_t tcp_passive = info.tcp_passive_connect_succ();
    const uint32_t udpt_act = info.udpt_act_connect_succ();
    const uint32_t udpt_passive = info.udpt_passive_connect_succ();
    const VP_PEER_LINK_NODE node = c.kind == 1 ? posted(n) : link_of(n);
    ++n;
    ASSERT_EQ(0, adder.add_peer(CVmPerHandleMsg(c.reliable_udp ? udpt() : tcp(), node, m_grid.hash, c.kind), &m_mgmt));
    EXPECT_EQ(tcp_act + c.tcp_act, info.tcp_act_connect_succ()) << c.reliable_udp << c.kind;
    EXPECT_EQ(tcp_passive + c.tcp_passive, info.tcp_passive_connect_succ()) << c.reliable_udp << c.kind;
    EXPECT_EQ(udpt_act + c.udpt_act, info.udpt_act_connect_succ()) << c.reliable_udp << c.kind;
    EXPECT_EQ(udpt_passive + c.udpt_passive, info.udpt_passive_connect_succ()) << c.reliable_udp << c.kind;
  }
}

TEST_F(PeerAddTest, FullPoolRefusesAndFailsActiveLinks) {
  global_info().set_max_task_peers(1);
  m_pool.start(false, false);
  CVmPeerAddInterface& adder = CVmPeerAddInterface::instance();
  ASSERT_EQ(0, adder.add_peer(CVmPerHandleMsg(tcp(), link_of(1), m_grid.hash, 2), &m_mgmt));

  const VP_PEER_LINK_NODE active = posted(2);
  EXPECT_EQ(-1, adder.add_peer(CVmPerHandleMsg(tcp(), active, m_grid.hash, 1), &m_mgmt));
  const VP_PEER_LINK_NODE* stored = m_pool.candidates().find(active.peer.public_ip, 7000);
  EXPECT_EQ(1u, stored->state);
  EXPECT_EQ(3, stored->attempts);

  const VP_PEER_LINK_NODE passive = posted(3);
  EXPECT_EQ(-1, adder.add_peer(CVmPerHandleMsg(tcp(), passive, m_grid.hash, 2), &m_mgmt));
  EXPECT_EQ(2u, m_pool.candidates().find(passive.peer.public_ip, 7000)->state);
  EXPECT_EQ(1, m_pool.active_peer_count());
}

// Every working link that is refused is released (closed) with its
// message: one left open holds the only reliable-UDP connection two kernels
// may have, so the remote waits out its time-out and every later link between
// them is refused. That covers the links no task can take and the pool's own
// refusals (our own id, a peer already linked over the same transport); a
// taken link stays open in its peer.
TEST_F(PeerAddTest, RefusedLinksAreReleasedTakenOnesAreNot) {
  CVmPeerAddInterface& adder = CVmPeerAddInterface::instance();
  uint8_t other[20] = {9};
  auto send = [&](const VP_PEER_LINK_NODE& node, const VM::peer& hash, int32_t kind) {
    auto link = std::make_shared<FakeHandler>(CVmPerHandlePkt::kLinkUdpt);
    const int32_t result = adder.add_peer(CVmPerHandleMsg(link, node, hash, kind), &m_mgmt);
    return std::make_pair(result, link->closes);
  };
  using Answer = std::pair<int32_t, int>;
  const Answer released{-1, 1};

  // The task is not running: an accepted and a connected link.
  EXPECT_EQ(released, send(link_of(1), m_grid.hash, 2));
  EXPECT_EQ(released, send(posted(2), m_grid.hash, 1));

  m_pool.start(false, false);
  // No task of that hash.
  EXPECT_EQ(released, send(link_of(3), VM::peer(other, 20), 2));
  // Taken: stays open.
  VP_PEER_LINK_NODE linked = link_of(4);
  linked.peer.id.set_version(20);
  EXPECT_EQ(Answer(0, 0), send(linked, m_grid.hash, 2));
  // The same peer again over the same transport, accepted or connected.
  m_made.back()->link = IVmPeer::kLinkReliableUdp;
  EXPECT_EQ(released, send(linked, m_grid.hash, 2));
  EXPECT_EQ(released, send(linked, m_grid.hash, 1));
  // A peer that carries our own id.
  VP_PEER_LINK_NODE self = link_of(5);
  const VM::peer own = global_info().GetGlobalPeerId();
  self.peer.id = peer_id_t(own.data(), 20);
  EXPECT_EQ(released, send(self, m_grid.hash, 2));
  // The pool is full.
  global_info().set_max_task_peers(1);
  EXPECT_EQ(released, send(link_of(6), m_grid.hash, 2));
  EXPECT_EQ(1, m_pool.active_peer_count());
}

} // namespace peers_pool_links_test
