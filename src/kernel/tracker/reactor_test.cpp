// The tracker client's passes without its thread: default trackers, queued
// requests, the race of the two transports, stop requests, scrapes that run
// once, the status query and tracker lists.

#include "kernel/tracker/reactor.h"

#include <gtest/gtest.h>


#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/packer.h"
#include "kernel/tracker/tas_visitor_impl.h"
#include "kernel/tracker/task_state_machine.h"
#include "kernel/tracker/tracker_fakes_test.h"

namespace reactor_test {

using namespace tracker_test;

class ReactorTest : public ::testing::Test {
protected:
  void SetUp() override {
    VM::settings_reset();
    VM::settings_set("tracker_default_host_1", "127.0.0.1");
    VM::settings_set("tracker_default_port_1", std::to_string(first.port()));
    VM::settings_set("tracker_default_host_2", "127.0.0.1");
    VM::settings_set("tracker_default_port_2", std::to_string(second.port()));
    r.attach(&receiver, &queryer);
  }
  void TearDown() override {
    r.stop();
    VM::settings_reset();
  }
  size_t count(const tas_maps::context_map& (tas_maps::*map)() const) {
    size_t n = 0;
    r.with_servers([&](const reactor::server_table& t) {
      for (const auto& [key, s] : t) n += ((*s).*map)().size();
    });
    return n;
  }
  // Passes until every context sent its request (loopback: a few passes).
  void passes(int n, int64_t at) {
    for (int i = 0; i < n; ++i) r.run_pass(at);
  }
  LoopbackTracker first;
  LoopbackTracker second;
  FakeQueryer queryer;
  RecordingReceiver receiver;
  reactor r;
  int64_t now = 1000;
};

TEST_F(ReactorTest, DefaultsFirstThenQueuedRequestsMakeTwinsPerServer) {
  r.post(hash_of('a'), kRequestAnnounce);
  r.run_pass(now);
  size_t servers = 0;
  r.with_servers([&](const reactor::server_table& t) { servers = t.size(); });
  EXPECT_EQ(servers, 2u);
  EXPECT_EQ(count(&tas_maps::announce_udp), 0u); // requests wait for a pass that finds servers
  EXPECT_TRUE(r.run_pass(now));                  // busy: announces race over the stream
  EXPECT_EQ(count(&tas_maps::announce_udp), 2u);
  EXPECT_EQ(count(&tas_maps::announce_tcp), 2u);

  // A second announce re-announces the existing contexts and adds none.
  r.post(hash_of('a'), kRequestAnnounce);
  r.run_pass(now);
  EXPECT_EQ(count(&tas_maps::announce_udp), 2u);

  // Stop drops the task's announces everywhere but leaves its scrapes.
  r.post(hash_of('a'), kRequestScrape);
  r.post(hash_of('a'), kRequestStop);
  r.run_pass(now);
  EXPECT_EQ(count(&tas_maps::announce_udp), 0u);
  EXPECT_EQ(count(&tas_maps::announce_tcp), 0u);
  EXPECT_EQ(count(&tas_maps::scrape_udp), 2u);
  EXPECT_EQ(count(&tas_maps::scrape_tcp), 2u);
}

TEST_F(ReactorTest, DatagramWinDeletesTheStreamTwin) {
  VM::settings_set("tracker_default_host_2", "");
  r.post(hash_of('a'), kRequestAnnounce);
  passes(6, now);
  first.serve_udp({sealed(peer_list_reply(2))});
  passes(2, now + 1);
  ASSERT_EQ(receiver.peer_lists.size(), 1u);
  r.run_pass(now + 10); // the datagram window ends: complete
  EXPECT_EQ(count(&tas_maps::announce_udp), 1u);
  EXPECT_EQ(count(&tas_maps::announce_tcp), 0u);
  EXPECT_FALSE(r.run_pass(now + 11));
  r.with_servers([](const reactor::server_table& t) {
    EXPECT_EQ(t.begin()->second->announce_udp().begin()->second->transport(), kTransportDatagram);
  });
}

TEST_F(ReactorTest, StreamWinTakesThePrimaryPlace) {
  VM::settings_set("tracker_default_host_2", "");
  r.post(hash_of('a'), kRequestAnnounce);
  passes(6, now);
  ASSERT_EQ(first.serve_tcp({sealed(peer_list_reply(1))}, kAnnounceSize).size(), kAnnounceSize);
  passes(2, now + 1);
  ASSERT_EQ(receiver.peer_lists.size(), 1u);
  EXPECT_EQ(count(&tas_maps::announce_udp), 1u);
  EXPECT_EQ(count(&tas_maps::announce_tcp), 0u);
  r.with_servers([](const reactor::server_table& t) {
    EXPECT_EQ(t.begin()->second->announce_udp().begin()->second->transport(), kTransportStream);
  });
}

TEST_F(ReactorTest, ScrapeRunsOncePerServer) {
  VM::settings_set("tracker_default_host_2", "");
  r.post(hash_of('s'), kRequestScrape);
  passes(6, now);
  std::string reply = plain_reply(116, 2, 60);
  put16(reinterpret_cast<uint8_t*>(reply.data()) + 18, 1);
  first.serve_udp({sealed(reply)});
  passes(2, now + 1);
  ASSERT_EQ(receiver.scrapes.size(), 1u);
  r.run_pass(now + 10);
  EXPECT_EQ(count(&tas_maps::scrape_udp), 0u);
  EXPECT_EQ(count(&tas_maps::scrape_tcp), 0u);
  r.post(hash_of('s'), kRequestScrape); // a later scrape asks again
  r.run_pass(now + 11);
  EXPECT_EQ(count(&tas_maps::scrape_udp), 1u);
}

TEST_F(ReactorTest, TrackerListAddsGroupsOnceAndQueryFillsInServerOrder) {
  VM::settings_set("tracker_default_host_1", "");
  VM::settings_set("tracker_default_host_2", "");
  tracker_list_info_t list;
  list.count = 2;
  list.lists[0].count = 2;
  list.lists[0].entries[0] = {0x7F000001, closed_port()};
  list.lists[0].entries[1] = {0x7F000001, closed_port()};
  list.lists[1].count = 2;
  list.lists[1].entries[0] = {0x7F000001, closed_port()};
  list.lists[1].entries[1] = list.lists[0].entries[0]; // already known: nothing added
  r.add_trackers(list);
  r.post(hash_of('q'), kRequestAnnounce);
  r.run_pass(now);
  r.run_pass(now);
  std::vector<std::pair<int, uint16_t>> groups;
  r.with_servers([&](const reactor::server_table& t) {
    EXPECT_EQ(t.size(), 3u);
  });
  tracker_status_record records[3];
  EXPECT_EQ(r.query(hash_of('q'), records, 2), 2);
  EXPECT_EQ(r.query(hash_of('z'), records, 2), 0);
  EXPECT_EQ(r.query(hash_of('q'), records, 3), 3);
  uint16_t previous = 0;
  for (const tracker_status_record& rec : records) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.ip), 4), std::string("\x7f\0\0\x01", 4));
    const uint16_t port = static_cast<uint16_t>((rec.port[0] << 8) | rec.port[1]);
    EXPECT_GT(port, previous); // table order: address, then port
    previous = port;
  }
}

TEST_F(ReactorTest, VisitorQueuesUntilItsThreadAppliesAndStopEmptiesIt) {
  tas_visitor_impl visitor;
  visitor.the_reactor().attach(&receiver, &queryer);
  EXPECT_EQ(visitor.announce("ignored", 1, hash_of('v')), 0);
  visitor.the_reactor().run_pass(now);
  visitor.the_reactor().run_pass(now);
  size_t contexts = 0;
  visitor.the_reactor().with_servers([&](const reactor::server_table& t) {
    for (const auto& [k, s] : t) contexts += s->announce_udp().size();
  });
  EXPECT_EQ(contexts, 2u);
  EXPECT_EQ(visitor.stop(), 0);
  visitor.the_reactor().run_pass(now); // after stop no server comes back
  visitor.the_reactor().with_servers([](const reactor::server_table& t) { EXPECT_TRUE(t.empty()); });
}

// On its own thread the client pauses between passes; a request queued while
// it pauses waits for the pause to end and is applied by the next pass.
TEST_F(ReactorTest, AQueuedRequestWaitsForTheNextPass) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
  VM::ScopedClock scoped(clock);
  reactor threaded;
  ASSERT_EQ(threaded.start(&receiver, &queryer), 0);
  ASSERT_TRUE(clock.wait_for_sleepers(1)); // the first pass (default trackers) is done
  threaded.post(hash_of('w'), kRequestAnnounce);
  const auto contexts_now = [&] {
    size_t n = 0;
    threaded.with_servers([&](const reactor::server_table& t) {
      for (const auto& [k, server] : t) n += server->announce_udp().size();
    });
    return n;
  };
  EXPECT_EQ(contexts_now(), 0u);
  clock.advance(99);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(contexts_now(), 0u); // still in the 100 ms idle pause
  clock.advance(1);              // the pause ends: the next pass applies the request
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(contexts_now(), 2u);
  threaded.stop();
}

} // namespace reactor_test
