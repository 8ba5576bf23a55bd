/*
 * Drives a candidate store through adds, connect passes, requeues and resets, and checks return
 * codes, node states and posted requests. The fixture's poster records requests in m_posts instead
 * of opening connections, and its return value decides whether the store counts a post. Time comes
 * from a manual clock that moves only on advance, so retry waits are checked to the millisecond.
 * Settings are shared by all stores: a changed item reaches them through reload_settings, which
 * therefore has to come before the add or connect under test.
 */
#include "kernel/SingleThd/CVmPeerNodeMgmt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace {

// A candidate at 10.0.0.<n>:<port>.
peer_info make_peer(uint8_t n, uint16_t port = 7000, uint16_t version = 0) {
  // The UDP port and NAT type are non-zero so that the store keeps the port as given; a record
  // with both at zero gets its UDP port from the TCP port. Version 0 leaves the id as constructed.
  peer_info p;
  p.public_ip = 0x0A000000u | n;
  p.tcp_port = port;
  p.udp_port = 9000;
  p.nat_type = 1;
  if (version != 0) p.id.set_version(version);
  return p;
}

class NodeStoreTest : public ::testing::Test {
protected:
  // The globals are reset before the reload, so settings and ports left by an earlier test do not
  // leak into this one. The hash is 20 bytes of 'h', which the posted requests are later compared
  // with.
  void SetUp() override {
    global_info_reset();
    CVmPeerNodeMgmt::reload_settings();
    m_store.set_task_hash(VM::peer(std::string(20, 'h').data(), 20));
  }
  void TearDown() override { global_info_reset(); }

  // Reads a configuration item change into the store's settings.
  void set_item(int id, int value) {
    config_set_int(id, value);
    CVmPeerNodeMgmt::reload_settings();
  }
  std::vector<uint8_t> posted_hosts() const {
    std::vector<uint8_t> hosts;
    // The low address byte is the n given to make_peer: 0x0A000002 yields 2.
    for (const link_node_with_ih& r : m_posts) hosts.push_back(static_cast<uint8_t>(r.node.peer.public_ip & 0xFF));
    return hosts;
  }

  // Declaration order matters from here on: m_scoped is built from m_clock, and m_store, whose
  // poster uses m_posts and m_post_result, comes last so that it is destroyed first.
  ScopedTempHome m_home;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking, 10'000'000};
  VM::ScopedClock m_scoped{m_clock};
  std::vector<link_node_with_ih> m_posts;
  // What the poster answers: 0 accepts the post, -1 refuses it.
  int32_t m_post_result = 0;
  CVmPeerNodeMgmt m_store{[this](const link_node_with_ih& r) {
    m_posts.push_back(r);
    return m_post_result;
  }};
};

TEST_F(NodeStoreTest, AddTempPeerChecksInOrder) {
  // The swap turns 0xC0A80001 into 0x0100A8C0. The peer records below hold the unswapped value, so
  // the self checks pass only if the store allows for the two byte orders.
  global_info().set_local_ip(__builtin_bswap32(0xC0A80001u)); // 192.168.0.1
  const uint16_t own_port = global_info().listen_port();
  struct Case {
    const char* name;
    // Item 0 means that the row changes no setting.
    int item;
    int value;
    peer_info peer;
    int32_t source;
    int32_t expect;
  };
  peer_info server = make_peer(1);
  server.set_peer_super_node(true);
  peer_info nowhere = make_peer(2);
  nowhere.public_ip = 0;
  peer_info broadcast = make_peer(2);
  broadcast.public_ip = 0xFFFFFFFFu;
  peer_info self_public = make_peer(3, own_port);
  self_public.public_ip = 0xC0A80001u;
  peer_info self_local = make_peer(4);
  self_local.local_ip = 0xC0A80001u;
  self_local.udp_port = own_port;
  peer_info udpt = make_peer(5);
  udpt.id.set_version(7).set_flag12();
  // Item 177 works both ways: 1 refuses a normal peer and -1 refuses a server. The same server
  // record is accepted in the last row, where all four items are 0, so the earlier refusals come
  // from the settings and not from the record.
  const Case cases[] = {
      {"server while only normal peers", 176, 1, server, 0, CVmPeerNodeMgmt::kServerRefused},
      {"normal peer while only servers", 177, 1, make_peer(6), 0, CVmPeerNodeMgmt::kRefused},
      {"server while servers refused", 177, -1, server, 0, CVmPeerNodeMgmt::kRefused},
      {"peer-track source while off", 0, 0, make_peer(7), 2, CVmPeerNodeMgmt::kRefused},
      {"peer-track source while on", 136, 1, make_peer(8), 2, CVmPeerNodeMgmt::kAdded},
      {"no address", 0, 0, nowhere, 0, CVmPeerNodeMgmt::kRefused},
      {"broadcast address", 0, 0, broadcast, 0, CVmPeerNodeMgmt::kRefused},
      {"own public address and port", 0, 0, self_public, 0, CVmPeerNodeMgmt::kSelf},
      {"own local address and udp port", 0, 0, self_local, 0, CVmPeerNodeMgmt::kSelf},
      {"no reliable udp while required", 203, 1, make_peer(9), 0, CVmPeerNodeMgmt::kNoReliableUdp},
      {"server accepted", 0, 0, server, 0, CVmPeerNodeMgmt::kAdded},
  };
  for (const Case& c : cases) {
    // All four items go back to 0 first, so a row is judged under its own setting and not under
    // one left by the row before.
    for (int item : {136, 176, 177, 203}) config_set_int(item, 0);
    if (c.item != 0) config_set_int(c.item, c.value);
    CVmPeerNodeMgmt::reload_settings();
    // A new store for the row keeps the count at 0 or 1 and rules out a kKnown answer caused by an
    // earlier row.
    CVmPeerNodeMgmt store;
    EXPECT_EQ(c.expect, store.add_temp_peer(c.peer, c.source, 0)) << c.name;
    EXPECT_EQ(c.expect == CVmPeerNodeMgmt::kAdded ? 1 : 0, store.candidate_count()) << c.name;
  }
  // A kernel whose UDP socket moved off the listening port (another kernel
  // on this host holds it) knows itself by the port it bound: the kernel at
  // the listening port is another peer.
  global_info().set_udp_port(static_cast<uint16_t>(own_port + 2));
  for (int item : {136, 176, 177, 203}) config_set_int(item, 0);
  CVmPeerNodeMgmt::reload_settings();
  {
    CVmPeerNodeMgmt store;
    EXPECT_EQ(CVmPeerNodeMgmt::kAdded, store.add_temp_peer(self_public, 0, 0));
    EXPECT_EQ(CVmPeerNodeMgmt::kAdded, store.add_temp_peer(self_local, 0, 0));
    // The UDP port is still 9000 here, so the match has to come from the public address with TCP
    // port own_port + 2.
    peer_info moved = make_peer(3, static_cast<uint16_t>(own_port + 2));
    moved.public_ip = 0xC0A80001u;
    EXPECT_EQ(CVmPeerNodeMgmt::kSelf, store.add_temp_peer(moved, 0, 0));
  }
  global_info().set_udp_port(0);
  // The flag that the reliable-UDP requirement asks for admits the peer.
  set_item(203, 1);
  EXPECT_EQ(CVmPeerNodeMgmt::kAdded, m_store.add_temp_peer(udpt, 0, 0));
}

// Two kernels on one host: the first holds the listen port, so the second
// bound the next one. Each is the other's peer; only the port this kernel
// bound (and announces) is itself.
TEST_F(NodeStoreTest, AKernelOnThisHostOnTheListenPortIsAPeerWhenThisOneBoundAnother) {
  global_info().set_local_ip(__builtin_bswap32(0xC0A80001u)); // 192.168.0.1
  const uint16_t listen = global_info().listen_port();
  const uint16_t bound = static_cast<uint16_t>(listen + 1);
  global_info().set_udp_port(bound);
  // The address made from the tag is overwritten at once, so the two records built below share
  // both addresses and differ only in their ports.
  const auto on_host = [](uint8_t tag, uint16_t port) {
    peer_info p = make_peer(tag, port);
    p.public_ip = p.local_ip = 0xC0A80001u;
    p.udp_port = port;
    return p;
  };
  EXPECT_EQ(CVmPeerNodeMgmt::kAdded, m_store.add_temp_peer(on_host(1, listen), 0, 0));
  EXPECT_EQ(CVmPeerNodeMgmt::kSelf, m_store.add_temp_peer(on_host(2, bound), 0, 0));
  global_info().set_udp_port(0);
}

TEST_F(NodeStoreTest, RepeatedReportRefreshesTheStoredNode) {
  peer_info first = make_peer(1);
  first.id.set_version(7);
  ASSERT_EQ(0, m_store.add_temp_peer(first, 4, 0));
  // The pointer is kept across the later reports without another find, which relies on the store
  // updating this node in place.
  const VP_PEER_LINK_NODE* node = m_store.find(first.public_ip, first.tcp_port);
  ASSERT_NE(nullptr, node);
  // The 4 is the starting credit, not the source, which happens to be 4 as well: nodes added with
  // source 0 start with 4 too.
  EXPECT_EQ(4, node->attempts);
  EXPECT_EQ(1u, node->state);

  // An all-zero id keeps the stored record; a source other than 1 keeps the
  // stored source.
  peer_info anonymous = first;
  anonymous.id = peer_id_t(std::string(20, '\0').data(), 20);
  anonymous.location = 99;
  EXPECT_EQ(CVmPeerNodeMgmt::kKnown, m_store.add_temp_peer(anonymous, 5, 0));
  // The attempt credit grows from 4 to 5 even though the reported record itself was discarded.
  EXPECT_EQ(5, node->attempts);
  EXPECT_EQ(4, node->source);
  EXPECT_EQ(0u, node->peer.location);
  EXPECT_EQ(7, node->peer.id.version());

  // This report carries the id with version 7, so the stored record is replaced and location
  // becomes 42. Address and TCP port are the same as before, hence still one candidate.
  peer_info renamed = first;
  renamed.location = 42;
  EXPECT_EQ(CVmPeerNodeMgmt::kKnown, m_store.add_temp_peer(renamed, 1, 0));
  EXPECT_EQ(6, node->attempts);
  EXPECT_EQ(1, node->source);
  EXPECT_EQ(42u, node->peer.location);
  EXPECT_EQ(1, m_store.candidate_count());
}

TEST_F(NodeStoreTest, NewNodesTakeTheirPlace) {
  // Both the NAT type and the UDP port are cleared, the combination that makes the store fall back
  // to TCP port 7000.
  peer_info quiet = make_peer(1);
  quiet.nat_type = 0;
  quiet.udp_port = 0;
  peer_info server = make_peer(2);
  server.set_peer_super_node(true);
  m_store.add_temp_peer(quiet, 0, 3);
  m_store.add_temp_peer(make_peer(3), 1, 3);  // source 1 goes first
  m_store.add_temp_peer(server, 1, 3);        // servers have their own list
  // Without UDP information the UDP port is taken from the TCP port.
  EXPECT_EQ(7000, m_store.find(quiet.public_ip, quiet.tcp_port)->peer.udp_port);
  const CVmPeerNodeMgmt::node_list* list = m_store.priority_list(3);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(2u, list->size());
  EXPECT_EQ(make_peer(3).public_ip, list->front()->peer.public_ip);
  EXPECT_EQ(1u, m_store.super_nodes().size());
  // Two nodes in the priority list and one server: the count covers both kinds.
  EXPECT_EQ(3, m_store.candidate_count());
}

TEST_F(NodeStoreTest, PostsHighestPriorityFirstWithinTheRation) {
  m_store.add_temp_peer(make_peer(1), 0, 5);
  m_store.add_temp_peer(make_peer(2), 0, 10);
  m_store.add_temp_peer(make_peer(3), 0, 10);
  // A ration of 0 posts nothing and leaves the nodes waiting for the next call.
  EXPECT_EQ(0, m_store.connect_candidates(0, 0));
  // The ration of 2 is used up by the two nodes of priority 10, in the order they were added, so
  // peer 1 at priority 5 has to wait although it was added first.
  EXPECT_EQ(2, m_store.connect_candidates(2, 0));
  EXPECT_EQ((std::vector<uint8_t>{2, 3}), posted_hosts());

  // The request is a copy with one credit taken, stamped and marked
  // connecting; the stored node is marked connecting too.
  const link_node_with_ih& r = m_posts.front();
  // The credit is taken from the copy, 4 - 1 = 3, while the stored node still shows 4 below.
  EXPECT_EQ(3, r.node.attempts);
  EXPECT_EQ(2u, r.node.state);
  // Exact equality holds because the manual clock has not moved since the post.
  EXPECT_EQ(static_cast<int32_t>(now_ms()), r.node.last_post_ms);
  EXPECT_EQ(1u, r.add);
  EXPECT_EQ(0u, r.link_kind);
  EXPECT_EQ(VM::peer(std::string(20, 'h').data(), 20), r.info_hash);
  const VP_PEER_LINK_NODE* stored = m_store.find(make_peer(2).public_ip, 7000);
  EXPECT_EQ(2u, stored->state);
  EXPECT_EQ(4, stored->attempts);

  // Connecting nodes are not posted again; the remaining one is.
  m_posts.clear();
  EXPECT_EQ(1, m_store.connect_candidates(5, 0));
  EXPECT_EQ((std::vector<uint8_t>{1}), posted_hosts());
}

TEST_F(NodeStoreTest, RetryWaitsByDestination) {
  global_info().set_max_task_peers(80); // one eighth: 10 peers
  struct Case {
    uint32_t destination;
    int32_t peer_count;
    int64_t wait_ms;
  };
  // With destinations 0 and 1 the peer count decides: 10 peers reach one eighth of 80 and the wait
  // is 150 s, while 9 fall short and it is 40 s. Destination 7 waits 30 s with 0 peers and with
  // 50.
  const Case cases[] = {
      {0, 10, 150000}, {0, 9, 40000}, {1, 10, 150000}, {1, 0, 40000}, {7, 0, 30000}, {7, 50, 30000},
  };
  for (const Case& c : cases) {
    CVmPeerNodeMgmt store([this](const link_node_with_ih& r) {
      m_posts.push_back(r);
      return 0;
    });
    peer_info p = make_peer(1);
    // Destinations 1 and 7 draw on servers here and destination 0 on normal peers, so the record
    // has to be of the right kind or nothing would be posted.
    p.set_peer_super_node(c.destination != 0);
    store.add_temp_peer(p, 0, 0);
    store.set_task_state(c.peer_count, 0);
    ASSERT_EQ(1, store.connect_candidates(1, c.destination)) << c.destination;
    // The post left the node connecting, and time alone does not end that, so it is requeued
    // before the wait is measured. m_posts grows over the rows, hence back() for the latest
    // request.
    ASSERT_EQ(0, store.requeue_node(m_posts.back().node, false, false, false));
    // One millisecond short of the wait nothing goes out; at exactly the wait the node is posted,
    // so the limit itself counts as waited.
    m_clock.advance(c.wait_ms - 1);
    EXPECT_EQ(0, store.connect_candidates(1, c.destination)) << c.destination << " " << c.peer_count;
    m_clock.advance(1);
    EXPECT_EQ(1, store.connect_candidates(1, c.destination))
        << c.destination << " " << c.peer_count;
  }
}

// A failed connect is stamped again and the node is tried again after
// exactly the wait (40 s while the pool is small), with no spread added.
TEST_F(NodeStoreTest, AFailedPeerIsTriedAgainAfterExactlyTheWait) {
  global_info().set_max_task_peers(80);
  CVmPeerNodeMgmt store([this](const link_node_with_ih& r) {
    m_posts.push_back(r);
    return 0;
  });
  store.add_temp_peer(make_peer(1), 0, 0);
  // No connected peers against an eighth of 80 selects the short wait.
  store.set_task_state(0, 0);
  ASSERT_EQ(1, store.connect_candidates(1, 0));
  m_clock.advance(5000);
  // The connect failed: the node is stamped again.
  ASSERT_EQ(0, store.requeue_node(m_posts.back().node, false, true, false));
  // The wait runs from the failure, not from the post: the refusal below comes 5000 + 39999 =
  // 44999 ms after the post, when a wait counted from the post would be over.
  m_clock.advance(CVmPeerNodeMgmt::kShortRetryWaitMs - 1);
  EXPECT_EQ(0, store.connect_candidates(1, 0));
  m_clock.advance(1);
  EXPECT_EQ(1, store.connect_candidates(1, 0));
}

// The short wait is a setting whose default is the 40 s above.
TEST_F(NodeStoreTest, TheShortRetryWaitIsASetting) {
  global_info().set_max_task_peers(80);
  // Values of 2000 and 0 are taken as they are; -1 and 600001 lie outside the accepted range and
  // give the default wait.
  const struct {
    const char* setting;
    int64_t wait_ms;
  } cases[] = {{"2000", 2000}, {"0", 0}, {"-1", CVmPeerNodeMgmt::kShortRetryWaitMs},
               {"600001", CVmPeerNodeMgmt::kShortRetryWaitMs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    VM::settings_set("peer_short_retry_wait_ms", c.setting);
    // The value is read into the shared settings at the reload, so setting it without this call
    // would leave the previous row's wait in force.
    CVmPeerNodeMgmt::reload_settings();
    CVmPeerNodeMgmt store([this](const link_node_with_ih& r) {
      m_posts.push_back(r);
      return 0;
    });
    store.add_temp_peer(make_peer(1), 0, 0);
    store.set_task_state(0, 0);
    ASSERT_EQ(1, store.connect_candidates(1, 0));
    ASSERT_EQ(0, store.requeue_node(m_posts.back().node, false, true, false));
    // With a wait of 0 there is no earlier moment to test, and advancing by -1 would ask the clock
    // to go back.
    if (c.wait_ms > 0) {
      m_clock.advance(c.wait_ms - 1);
      EXPECT_EQ(0, store.connect_candidates(1, 0));
    }
    m_clock.advance(1);
    EXPECT_EQ(1, store.connect_candidates(1, 0));
  }
  VM::settings_set("peer_short_retry_wait_ms", "");
  CVmPeerNodeMgmt::reload_settings();
}

TEST_F(NodeStoreTest, RefusedPostIsNotCountedAndStaysConnecting) {
  m_store.add_temp_peer(make_peer(1), 0, 0);
  m_post_result = -1;
  EXPECT_EQ(0, m_store.connect_candidates(3, 0));
  // The poster was called once, so the 0 above means refused and not that no node was eligible.
  EXPECT_EQ(1u, m_posts.size());
  m_post_result = 0;
  // Even the long wait does not bring the node back, because it is still in state 2. A requeue or
  // a reset is what returns a node to state 1.
  m_clock.advance(CVmPeerNodeMgmt::kRetryWaitMs);
  EXPECT_EQ(0, m_store.connect_candidates(3, 0));
  EXPECT_EQ(2u, m_store.find(make_peer(1).public_ip, 7000)->state);
}

TEST_F(NodeStoreTest, FilteredDestinationsAndTheWidePostCap) {
  peer_info old_version = make_peer(1, 7000, 14);
  old_version.nat_type = 3;
  peer_info boot = make_peer(2, 7000, 15);
  boot.nat_type = 3;
  peer_info closed_nat = make_peer(3, 7000, 20);
  m_store.add_temp_peer(old_version, 0, 0);
  m_store.add_temp_peer(boot, 0, 0);
  m_store.add_temp_peer(closed_nat, 0, 0);
  // Peer 1 misses on version 14 and peer 3 on NAT type 1; peer 2, with version 15 and NAT type 3,
  // meets both conditions.
  EXPECT_EQ(1, m_store.connect_candidates(10, CVmPeerNodeMgmt::kDestBoot));
  EXPECT_EQ((std::vector<uint8_t>{2}), posted_hosts());

  // Destination 6 wants versions above 15; at most 60 such posts in the
  // store's life, with the boot post above counted.
  for (int i = 0; i < 70; ++i) m_store.add_temp_peer(make_peer(static_cast<uint8_t>(10 + i), 7000, 16), 0, 1);
  m_posts.clear();
  // At least 70 nodes qualify and the ration is 100, so the cap is what ends the pass: 60 less the
  // one boot post leaves 59.
  EXPECT_EQ(59, m_store.connect_candidates(100, CVmPeerNodeMgmt::kDestWide));
  EXPECT_EQ(60, m_store.wide_posts());
  EXPECT_EQ(0, m_store.connect_candidates(100, CVmPeerNodeMgmt::kDestWide));
  EXPECT_EQ(59u, m_posts.size());
}

TEST_F(NodeStoreTest, HttpSourcesPostEveryEligibleNodeUncounted) {
  EXPECT_EQ(0, m_store.add_web_peer(make_peer(1), "a.example", "/x.vmp", 6, true));
  EXPECT_EQ(0, m_store.add_web_peer(make_peer(2), "b.example", "/x.vmp", 6, false));
  EXPECT_EQ(0, m_store.add_web_peer(make_peer(3), "c.example", "/x.json", 5, false));
  // The address is new, but host and path repeat the first source, and these identify a web
  // source.
  EXPECT_EQ(-1, m_store.add_web_peer(make_peer(4), "a.example", "/x.vmp", 6, true));
  // Web sources are kept apart from the candidates, and the count below covers the two of type 6
  // but not the one of type 5.
  EXPECT_EQ(0, m_store.candidate_count());
  EXPECT_EQ(2, m_store.vmp_http_peer_count());

  // Only the immediate source at first; every one of them in one call.
  EXPECT_EQ(0, m_store.connect_candidates(1, CVmPeerNodeMgmt::kDestVmpHttp));
  // A post was made although the call returned 0: posts to HTTP destinations show up in m_posts,
  // not in the return value.
  EXPECT_EQ((std::vector<uint8_t>{1}), posted_hosts());
  EXPECT_EQ("a.example/x.vmp", m_posts[0].node.text);
  // The type 5 source was added without the immediate flag, so its list is still closed and
  // nothing new is posted.
  EXPECT_EQ(0, m_store.connect_candidates(1, CVmPeerNodeMgmt::kDestJsonHttp));
  EXPECT_EQ(1u, m_posts.size());

  // Five seconds after the first source was known, every list is open.
  m_clock.advance(5001);
  m_store.connect_candidates(1, CVmPeerNodeMgmt::kDestVmpHttp);
  m_store.connect_candidates(1, CVmPeerNodeMgmt::kDestJsonHttp);
  // Peer 1 does not appear twice, since it is still connecting from the first call.
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), posted_hosts());
  EXPECT_TRUE(m_store.json_http_open());
}

TEST_F(NodeStoreTest, HttpRetriesBackOff) {
  m_store.add_web_peer(make_peer(1), "a.example", "/x.vmp", 6, true);
  m_store.connect_candidates(1, CVmPeerNodeMgmt::kDestVmpHttp);
  ASSERT_EQ(1u, m_posts.size());
  // Type 3 is turned down with -1. An unknown name with type 6 gives 0, just like a known one, so
  // the result does not tell whether a node was found.
  EXPECT_EQ(-1, m_store.retry_http_download("a.example/x.vmp", 3));
  EXPECT_EQ(0, m_store.retry_http_download("nobody/x.vmp", 6));
  EXPECT_EQ(0, m_store.retry_http_download("a.example/x.vmp", 6));
  const VP_PEER_LINK_NODE& node = *m_store.vmp_http().front();
  EXPECT_EQ(1u, node.state);
  EXPECT_EQ(1u, node.reserved);
  // After a retry last_post_ms lies in the future and holds the time from which the node may be
  // posted again. The first retry draws from 1000 to 1999 ms.
  const int32_t delay = node.last_post_ms - static_cast<int32_t>(now_ms());
  EXPECT_GE(delay, 1000);
  EXPECT_LT(delay, 2000);
  // Not before its time.
  m_clock.advance(delay - 1);
  m_store.connect_candidates(1, CVmPeerNodeMgmt::kDestVmpHttp);
  EXPECT_EQ(1u, m_posts.size());
  m_clock.advance(1);
  m_store.connect_candidates(1, CVmPeerNodeMgmt::kDestVmpHttp);
  EXPECT_EQ(2u, m_posts.size());
}

TEST(NodeStoreDelay, RetryDelayDoublesUpToEightSeconds) {
  struct Case {
    int32_t n;
    int32_t low;
  };
  // The low bound doubles from 1000 for n = 1 to 8000 for n = 4, and values outside 1 to 4 get
  // 8000 too. The result lies below twice the bound, so n = 4 can yield up to 15999 ms.
  const Case cases[] = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {0, 8000}, {9, 8000}, {-3, 8000}};
  for (const Case& c : cases) {
    // The delay varies within its range, so many draws are checked rather than a single one.
    for (int i = 0; i < 50; ++i) {
      const int32_t delay = CVmPeerNodeMgmt::retry_delay(c.n);
      EXPECT_GE(delay, c.low) << c.n;
      EXPECT_LT(delay, 2 * c.low) << c.n;
    }
  }
}

TEST_F(NodeStoreTest, RequeueAndResets) {
  peer_info server = make_peer(9);
  server.set_peer_super_node(true);
  for (uint8_t n : {1, 2, 3}) m_store.add_temp_peer(make_peer(n), 0, 4);
  m_store.add_temp_peer(server, 0, 0);
  m_store.connect_candidates(3, 0);
  m_store.connect_candidates(1, 1);

  // The link is built by hand, not taken from a posted request: address, port and priority are
  // enough for the store to find its own node.
  VP_PEER_LINK_NODE link;
  link.peer = make_peer(3);
  link.priority = 4;
  EXPECT_EQ(0, m_store.requeue_node(link, true, true, true));
  // This is a reference to the store's own list, so the check after the next requeue sees the new
  // order without fetching it again.
  const CVmPeerNodeMgmt::node_list& list = *m_store.priority_list(4);
  EXPECT_EQ(make_peer(3).public_ip, list.front()->peer.public_ip);
  EXPECT_EQ(1u, list.front()->state);
  // Posting left the stored credit at 4; this requeue brings it to 3.
  EXPECT_EQ(3, list.front()->attempts);
  link.peer = make_peer(1);
  EXPECT_EQ(0, m_store.requeue_node(link, false, false, false));
  EXPECT_EQ(make_peer(1).public_ip, list.back()->peer.public_ip);
  link.peer = make_peer(77);
  // Peer 77 was not added, so there is no node to put back.
  EXPECT_EQ(-1, m_store.requeue_node(link, false, false, false));

  // A reset makes a connecting node eligible at once.
  m_posts.clear();
  // The clock has not moved since the server was posted, so the reset has to lift the retry wait
  // as well as the connecting state.
  m_store.reset_link_node(server.id.data(), 1, 0);
  EXPECT_EQ(1, m_store.connect_candidates(1, 1));

  m_store.add_web_peer(make_peer(20), "a.example", "/j", 5, true);
  m_store.connect_candidates(1, CVmPeerNodeMgmt::kDestJsonHttp);
  EXPECT_EQ(0, m_store.reset_all());
  EXPECT_EQ(0, m_store.candidate_count());
  EXPECT_EQ(nullptr, m_store.find(make_peer(1).public_ip, 7000));
  // The web source survives reset_all and goes back from connecting to state 1, whereas the
  // candidates and their index are dropped.
  ASSERT_EQ(1u, m_store.json_http().size());
  EXPECT_EQ(1u, m_store.json_http().front()->state);
  // The web paths were forgotten as well.
  EXPECT_EQ(0, m_store.add_web_peer(make_peer(20), "a.example", "/j", 5, true));
}

TEST_F(NodeStoreTest, CrowdedCompleteTaskStartsAListAndTheAddressIndexAfresh) {
  set_item(29, 3);
  peer_info server = make_peer(9);
  server.set_peer_super_node(true);
  m_store.add_temp_peer(server, 0, 0);
  m_store.add_temp_peer(make_peer(1), 0, 0);
  m_store.add_temp_peer(make_peer(2), 0, 0);
  // Progress 1000 marks the task complete. The server and two peers make three candidates, the
  // number set in item 29, so the next add clears the priority 0 list before it stores peer 3.
  m_store.set_task_state(0, 1000);
  m_store.add_temp_peer(make_peer(3), 0, 0);
  ASSERT_EQ(1u, m_store.priority_list(0)->size());
  EXPECT_EQ(nullptr, m_store.find(make_peer(1).public_ip, 7000));
  EXPECT_NE(nullptr, m_store.find(make_peer(3).public_ip, 7000));
  // The media server stays in its list but left the index with the rest.
  EXPECT_EQ(1u, m_store.super_nodes().size());
  EXPECT_EQ(nullptr, m_store.find(server.public_ip, 7000));
  VP_PEER_LINK_NODE link;
  link.peer = server;
  // A requeue looks the node up in the address index, so the server is not found although its list
  // still holds it.
  EXPECT_EQ(-1, m_store.requeue_node(link, false, false, false));
}

TEST_F(NodeStoreTest, ConfiguredPeersAndSavedServer) {
  // Items 178, 179 and 180 are parallel lists of addresses, TCP ports and UDP ports, matched by
  // position.
  config_set_string(178, L"10.1.2.3,10.1.2.4");
  config_set_string(179, L"7001,7002");
  config_set_string(180, L"8001");
  config_set_int(181, 1);
  CVmPeerNodeMgmt::reload_settings();
  m_store.add_configured_peers();
  // Two addresses and two TCP ports face one UDP port. Nothing is added, not even the first entry,
  // which has all three values.
  EXPECT_EQ(0, m_store.candidate_count()); // the lists differ in length

  config_set_string(180, L"8001,8002");
  CVmPeerNodeMgmt::reload_settings();
  m_store.add_configured_peers();
  ASSERT_EQ(2, m_store.candidate_count());
  const VP_PEER_LINK_NODE* node = m_store.find(0x0A010204u, 7002);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(8002, node->peer.udp_port);
  EXPECT_EQ(3, node->peer.nat_type);
  EXPECT_EQ(8002, node->peer.id.version());
  EXPECT_EQ(3, node->source);
}

} // namespace

namespace {

TEST(ConnectRoad, StoreUsesTheInstalledPosterAndRefusesWithoutOne) {
  ScopedTempHome home;
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking, 10'000'000};
  VM::ScopedClock scoped{clock};
  CVmPeerNodeMgmt::reload_settings();
  // Made without a poster of its own, so its posts go to whichever poster is installed at the time
  // of the call.
  CVmPeerNodeMgmt store;
  peer_info p = make_peer(1);
  store.add_temp_peer(p, 0, 0);
  // Nothing installed: the post is refused and not counted.
  EXPECT_EQ(0, store.connect_candidates(1, 0));

  std::vector<link_node_with_ih> seen;
  set_connect_poster([&seen](const link_node_with_ih& r) {
    seen.push_back(r);
    return 0;
  });
  // Peer 1 stays connecting after its refused post, so a second peer is needed to see the
  // installed poster at work; that is also why seen ends up with one entry.
  store.add_temp_peer(make_peer(2), 0, 0);
  EXPECT_EQ(1, store.connect_candidates(1, 0));
  // The installed poster holds a reference to the local vector, so it has to be removed before the
  // test returns.
  set_connect_poster(nullptr);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(make_peer(2).public_ip, seen[0].node.peer.public_ip);
}

} // namespace
