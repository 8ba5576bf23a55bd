// The tracker visitor proxies against fake clients and a fake kernel.
#include <arpa/inet.h>

#include <cstring>
#include <list>
#include <map>

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "kernel/session/CVmPeerTrackerProxy.h"
#include "kernel/session/CVmTaskTrackerProxy.h"
#include "kernel/session/CVmTrackerVisitorsProxy.h"
#include "kernel/session/CVmTunerVistorProxy.h"
#include "kernel/session/VmTrackerProxyServices.h"

namespace {

// Twenty equal bytes, the length of a raw task hash. The fakes note only the first byte, so a
// single letter names a task in the expected lists.
std::string hash_of(char c) { return std::string(20, c); }
VM::peer peer_of(char c) { return VM::peer(hash_of(c).data(), 20); }

// Records every call into the tracker client as "announce:a", "stop:a", ...
struct FakeTaskVisitor : tracker_common::i_task_visitor {
  // Keeps both interfaces so that a test can play the client's part and call back with peer lists,
  // scrape figures or errors. Starting leaves no entry in calls.
  int start(tracker_common::i_task_receiver* r, tracker_common::i_task_queryer* q) override {
    receiver = r;
    queryer = q;
    return 0;
  }
  int stop() override { return 0; }
  int announce(const std::string&, uint16_t, const std::string& h) override { return log("announce", h); }
  int scrape(const std::string&, uint16_t, const std::string& h) override { return log("scrape", h); }
  int stop_task(const std::string& h) override { return log("stop", h); }
  // A fixed count that differs from the -1 given without a client, so a 2 at the caller shows that
  // the query got through to here.
  int query(const std::string&, tracker_common::tracker_status_record*, int) override { return 2; }
  int set_trackers(const tracker_list_info_t& list) override {
    trackers.push_back(list.version);
    return 0;
  }
  int log(const char* what, const std::string& h) {
    calls.push_back(std::string(what) + ":" + h[0]);
    return 0;
  }
  tracker_common::i_task_receiver* receiver = nullptr;
  tracker_common::i_task_queryer* queryer = nullptr;
  std::vector<std::string> calls;
  std::vector<int32_t> trackers;
};

// Counts logins and relogins, keeps the latest client info, and stores each list it is handed so
// that tests can compare the sequence.
struct FakeWorker : ptv::i_ptvisitor {
  int login(ptv::i_ptvisitor_notifier*, ptv::i_ptvisitor_querier*, const ptv::local_client_info& info) override {
    ++logins;
    last_info = info;
    return 0;
  }
  int report(const std::list<ptv::task_info>& t) override {
    reports.push_back(t);
    return 0;
  }
  int remove(const std::list<VM::peer>& h) override {
    removes.push_back(h);
    return 0;
  }
  int relogin(const ptv::local_client_info& info, uint16_t, bool) override {
    ++relogins;
    last_info = info;
    return 0;
  }
  int set_tracker_addrs(const tracker_list_info_t& list) override {
    // The version is noted before the answer is chosen, so lists counts offers, refused ones
    // included.
    lists.push_back(list.version);
    return take_lists ? 0 : -1;
  }
  int logout() override {
    // The count lives in FakeServices, which sets the pointer when it makes the worker; logout
    // must not run on a worker built any other way.
    ++*logouts;
    return 0;
  }
  int logins = 0, relogins = 0;
  int* logouts = nullptr; // outlives the worker
  bool take_lists = true;
  ptv::local_client_info last_info;
  std::vector<std::list<ptv::task_info>> reports;
  std::vector<std::list<VM::peer>> removes;
  std::vector<int32_t> lists;
};

// Notes the task letter followed by the value, so "add:x1" is task x added with value 1.
struct FakeTuner : iTunerVisitor {
  int start(iTunerBroker* b) override {
    broker = b;
    return 0;
  }
  int stop() override { return 0; }
  int add_task(const std::string& h, int32_t v) override {
    calls.push_back("add:" + std::string(1, h[0]) + std::to_string(v));
    return 0;
  }
  int remove_task(const std::string& h) override {
    calls.push_back("remove:" + std::string(1, h[0]));
    return 0;
  }
  iTunerBroker* broker = nullptr;
  std::vector<std::string> calls;
};

// Plays the kernel for the proxies: tests set its plain fields before a step and afterwards read
// what was delivered, hinted or reported from its vectors.
struct FakeServices : IVmTrackerProxyServices {
  tracker_common::i_task_visitor* task_visitor() override { return &client; }
  void destroy_task_visitor() override { ++client_destroyed; }
  int tracker_list_version() override { return list_version; }
  int tracker_list(tracker_list_info_t& out) override {
    out.version = list_version;
    return 0;
  }
  std::unique_ptr<ptv::i_ptvisitor> make_peer_tracker_worker() override {
    auto w = std::make_unique<FakeWorker>();
    w->logouts = &logouts;
    // Ownership goes to the caller and only a raw pointer stays here. It is good only while the
    // proxy keeps its worker, and making another worker overwrites it.
    worker = w.get();
    return w;
  }
  iTunerVisitor* tuner_visitor() override { return &tuner; }
  bool deliver_peer_list(std::unique_ptr<task_peerinfo_t> record) override {
    // A refused record is freed with the parameter, so delivered holds only records whose hash is
    // in pools.
    if (pools.count(record->hash) == 0) return false;
    delivered.push_back(std::move(record));
    return true;
  }
  void set_rate_hint(const VM::peer& h, int32_t sum, int32_t first) override {
    hints.push_back({h, sum, first});
  }
  void mark_rate_missing(const VM::peer& h) override { missing.push_back(h); }
  // Replaces the content of the list instead of adding to it.
  void collect_tracker_tasks(std::list<ptv::task_info>& out) override { out = tasks; }
  tracker_nat_info nat_info() override { return nat; }
  int32_t network_status() override { return status; }
  void report_record(const char* text) override { records.emplace_back(text); }

  struct Hint {
    VM::peer hash;
    int32_t sum, first;
  };
  FakeTaskVisitor client;
  FakeTuner tuner;
  FakeWorker* worker = nullptr;
  int client_destroyed = 0;
  int logouts = 0;
  int list_version = 0;
  // Equals the task-tracker proxy's kConnected, so scrapes may go out unless a test lowers it.
  int32_t status = 2;
  tracker_nat_info nat;
  std::set<VM::peer> pools;
  std::list<ptv::task_info> tasks;
  std::vector<std::unique_ptr<task_peerinfo_t>> delivered;
  std::vector<Hint> hints;
  std::vector<VM::peer> missing;
  std::vector<std::string> records;
};

class ProxyTest : public ::testing::Test {
protected:
  // Both globals are set before the test body runs, because the proxies built there reach the
  // clock and the services through them.
  void SetUp() override {
    VM::set_clock(&m_clock);
    set_tracker_proxy_services(&m_services);
  }
  // Runs before the fixture's members are destroyed, so the globals do not keep pointing at a dead
  // clock or dead services.
  void TearDown() override {
    set_tracker_proxy_services(nullptr);
    VM::set_clock(nullptr);
  }
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  FakeServices m_services;
};

// --- task-tracker proxy ---

TEST_F(ProxyTest, TaskTrackerOrdersAnnounceAndStopByTimeStamp) {
  // In the third case the announce is requested at 1 and 3 ms and the stop at 2 ms. One announce
  // remains, and it is ordered by its latest stamp, so the stop goes first.
  struct Case {
    const char* name;
    std::vector<std::string> requests; // "a" announce, "s" stop; 1 ms apart
    std::vector<std::string> sent;
  } cases[] = {
      {"announce twice sends once", {"a", "a"}, {"announce:x"}},
      {"stop then announce: stop first", {"s", "a"}, {"stop:x", "announce:x"}},
      {"announce, stop, announce: stop first", {"a", "s", "a"}, {"stop:x", "announce:x"}},
      {"stop after announce: announce first", {"a", "s"}, {"announce:x", "stop:x"}},
  };
  for (const auto& c : cases) {
    // A new proxy for each case starts with no requests and an unused announce window. The client
    // is shared between cases, so its calls are cleared by hand.
    CVmTaskTrackerProxy proxy;
    proxy.attach();
    m_services.client.calls.clear();
    for (const auto& r : c.requests) {
      // Gives neighbouring requests different time stamps; with equal ones the order between
      // announce and stop would not be settled by time.
      m_clock.advance(1);
      r == "a" ? proxy.announce_task(hash_of('x')) : proxy.stop_task(hash_of('x'));
    }
    proxy.step();
    EXPECT_EQ(m_services.client.calls, c.sent) << c.name;
  }
}

TEST_F(ProxyTest, TaskTrackerSendsThreeAnnouncesASecondButStopsAtOnce) {
  CVmTaskTrackerProxy proxy;
  proxy.attach();
  // Ten tasks, a to j, queue one announce each. They leave in the order of their hashes, since the
  // requests sit in a map keyed by hash.
  for (char c = 'a'; c < 'a' + 10; ++c) proxy.announce_task(hash_of(c));
  proxy.stop_task(hash_of('j')); // its announce is held back by the rate limit
  m_clock.advance(1001);
  proxy.step();
  EXPECT_EQ(m_services.client.calls,
            (std::vector<std::string>{"announce:a", "announce:b", "announce:c", "stop:j"}));
  proxy.step();
  // Still three announces and one stop: the window's allowance is used up and the stop has already
  // gone.
  EXPECT_EQ(m_services.client.calls.size(), 4u); // same window
  m_clock.advance(1001);
  proxy.step();
  EXPECT_EQ(m_services.client.calls.back(), "announce:f");
  // Ten less two batches of three leaves g, h, i and j. The announce of j is still queued although
  // its stop went out in the first step.
  EXPECT_EQ(proxy.announce_requests(), 4u);
}

TEST_F(ProxyTest, TaskTrackerScrapesOnlyWhenConnectedAndOneEveryFiveSeconds) {
  CVmTaskTrackerProxy proxy;
  proxy.attach();
  proxy.scrape_task(hash_of('a'));
  proxy.scrape_task(hash_of('b'));
  m_services.status = 0;
  // Six seconds exceed the five-second gap, so only the network status can hold the scrape back
  // here.
  m_clock.advance(6000);
  proxy.step();
  EXPECT_TRUE(m_services.client.calls.empty());
  m_services.status = 2;
  // Goes out without moving the clock again, so the step refused for lack of a connection did not
  // use up the scrape's turn.
  proxy.step();
  EXPECT_EQ(m_services.client.calls, (std::vector<std::string>{"scrape:a"}));
  m_clock.advance(4000);
  proxy.step();
  EXPECT_EQ(m_services.client.calls.size(), 1u);
  // Together with the 4000 ms before, 5001 ms have passed since the scrape of a, just over the
  // gap.
  m_clock.advance(1001);
  proxy.step();
  EXPECT_EQ(m_services.client.calls.back(), "scrape:b");
}

// A scrape sent again while the first waits keeps the first one's time:
// the wait report counts from it.
TEST_F(ProxyTest, TaskTrackerScrapeWaitCountsFromTheFirstScrapeSent) {
  CVmTaskTrackerProxy proxy;
  proxy.attach();
  m_services.status = 2;
  proxy.scrape_task(hash_of('c'));
  m_clock.advance(6000);
  proxy.step();
  proxy.scrape_task(hash_of('c'));
  m_clock.advance(6000);
  proxy.step();
  EXPECT_EQ(m_services.client.calls, (std::vector<std::string>{"scrape:c", "scrape:c"}));
  m_clock.advance(100);
  m_services.client.receiver->on_error(hash_of('c'), 1, "failed");
  proxy.step();
  ASSERT_EQ(m_services.records.size(), 1u);
  // Counting from the test's start, the scrapes go out at 6000 and 12000 ms and the error arrives
  // at 12100, so the wait is 12100 - 6000 = 6100. Measured from the second scrape it would be 100,
  // and from the first request 12100.
  EXPECT_EQ(m_services.records[0], "dt=rpis&ih=" + peer_of('c').to_hex() + "&itl=6100");
}

TEST_F(ProxyTest, TaskTrackerRepliesReachPoolsWithWaitReports) {
  CVmTaskTrackerProxy proxy;
  proxy.attach();
  // Task b is left out on purpose, so its peer list has nowhere to go.
  m_services.pools = {peer_of('a'), peer_of('c')};
  proxy.announce_task(hash_of('a'));
  m_clock.advance(10);
  proxy.announce_task(hash_of('a')); // the wait is measured from the first request
  proxy.announce_task(hash_of('b'));
  proxy.stop_task(hash_of('b'));      // a stopped task's peer list is not timed
  proxy.step();
  m_clock.advance(250);
  tracker_common::announce_notify_t notify;
  notify.first_rate = 5;
  notify.second_rate = 7;
  tracker_common::peer_info_t entry;
  entry.public_ip = 0x0A000001;
  entry.local_port = 1111;
  entry.third_port = 0x1234;
  notify.peers.push_back(entry);
  m_services.client.receiver->on_peer_list(hash_of('a'), notify, -1, 15);
  m_services.client.receiver->on_peer_list(hash_of('b'), notify, 0, 0);
  proxy.step();
  ASSERT_EQ(m_services.delivered.size(), 1u); // 'b' has no pool: dropped
  const task_peerinfo_t& rec = *m_services.delivered[0];
  EXPECT_EQ(rec.rate_sum, 12u);
  EXPECT_EQ(rec.first_rate, 5u);
  EXPECT_EQ(rec.group_flag, -1);
  ASSERT_EQ(rec.peers.size(), 1u);
  EXPECT_EQ(rec.peers.front().udp_port, 0x3412); // third port, byte-swapped
  // The wait is the 10 ms between the two requests plus the 250 ms after the step. Measured from
  // the second request it would read 250.
  EXPECT_EQ(m_services.records,
            (std::vector<std::string>{"dt=rpi&ih=" + peer_of('a').to_hex() + "&itl=260"}));

  // Scrape figures give a rate hint; a failure marks the rates missing only
  // while a scrape waits.
  m_services.records.clear();
  proxy.scrape_task(hash_of('c'));
  // Lets the five-second scrape gap pass, so the next step sends the scrape of c and has it
  // waiting when the error comes.
  m_clock.advance(6000);
  proxy.step();
  tracker_common::scp_notify_t scrape;
  tracker_common::task_state_t state;
  std::memcpy(state.hash, hash_of('a').data(), 20);
  // The hint carries the sum of both figures, 3 + 4 = 7, and the first figure, 3, on its own.
  state.figures[0] = 3;
  state.figures[1] = 4;
  scrape.states.push_back(state);
  m_services.client.receiver->on_scrape(scrape);
  // Task a was announced but never scraped, so this error must not add it to missing; only the one
  // for c may.
  m_services.client.receiver->on_error(hash_of('a'), 1, "no scrape waits");
  m_services.client.receiver->on_error(hash_of('c'), 1, "failed");
  proxy.step();
  ASSERT_EQ(m_services.hints.size(), 1u);
  EXPECT_EQ(m_services.hints[0].sum, 7);
  EXPECT_EQ(m_services.hints[0].first, 3);
  EXPECT_EQ(m_services.missing, (std::vector<VM::peer>{peer_of('c')}));
  ASSERT_EQ(m_services.records.size(), 1u);
  // rfind limited to position 0 is a prefix test, which leaves the reported wait itself unchecked.
  EXPECT_EQ(m_services.records[0].rfind("dt=rpis&ih=" + peer_of('c').to_hex(), 0), 0u);
}

// The peer record's UDP port: a tracker entry's third port byte-swapped,
// whoever sent the entry; without a third port the local port as it stands.
TEST(PeerListEntry, UdpPortIsTheThirdPortByteSwapped) {
  struct Case {
    uint16_t third, local;
    // 0x1A2D is 6701, so on a little-endian machine the first two rows are the same port, written
    // once as swapped bytes and once through htons. The last row has no third port and keeps 1111
    // unswapped.
    uint16_t udp;
  } cases[] = {{0x2D1A, 1111, 0x1A2D}, {htons(6701), 1111, 6701}, {0, 1111, 1111}};
  for (const Case& c : cases) {
    tracker_common::peer_info_t entry;
    entry.public_ip = 0x7F000001;
    entry.public_port = 6701;
    entry.local_port = c.local;
    entry.third_port = c.third;
    const peer_info peer = peer_info_from_entry(entry);
    EXPECT_EQ(peer.udp_port, c.udp) << c.third;
    EXPECT_EQ(peer.tcp_port, 6701);
    EXPECT_EQ(peer.public_ip, 0x7F000001u);
  }
}

TEST_F(ProxyTest, TaskTrackerHandsOverOnlyAGrownListVersion) {
  CVmTaskTrackerProxy proxy;
  proxy.attach();
  m_services.list_version = 3;
  proxy.step();
  m_services.list_version = 3;
  m_clock.advance(31000);
  proxy.step();
  m_services.list_version = 2;
  m_clock.advance(31000);
  proxy.step();
  m_services.list_version = 4;
  m_clock.advance(10000);
  proxy.step(); // not looked at again before 30 s
  m_clock.advance(21000);
  proxy.step();
  // Version 3 is above the initial 0 and is handed over. The repeated 3 and the lower 2 are not
  // above the applied 3. Version 4 is missed at 10 s and picked up at 31 s after the previous
  // look.
  EXPECT_EQ(m_services.client.trackers, (std::vector<int32_t>{3, 4}));
}

TEST_F(ProxyTest, TaskTrackerQueryerFillsClientInfoAndStopsAnswering) {
  // Never attached: answering these questions needs the services but no tracker client.
  CVmTaskTrackerProxy proxy;
  m_services.nat.public_address.sin_addr.s_addr = htonl(0x01020304);
  m_services.nat.public_address.sin_port = htons(5000);
  m_services.nat.nat_type = 3;
  m_services.nat.extra = 0x80; // low byte sign-extended
  tracker_common::tracker_client_info_t info;
  proxy.get_client_info(info);
  EXPECT_EQ(info.public_ip, 0x01020304u);
  EXPECT_EQ(info.public_port, 5000);
  EXPECT_EQ(info.third_port, 5000);
  EXPECT_EQ(info.nat_type, 3);
  EXPECT_EQ(info.nat_info, 0xFF80);
  // Starts as true so that the false below can only come from the call.
  bool due = true;
  proxy.announce_due(hash_of('a'), due);
  EXPECT_FALSE(due);
  proxy.mark_stopped();
  tracker_common::task_info_t record;
  EXPECT_EQ(proxy.query_task(hash_of('a'), record), 0);
  // The return value is 0 whether or not the task was queried, so only the unchanged hash byte
  // shows that the query was skipped.
  EXPECT_EQ(record.hash[0], 0); // untouched once stopped
}

// --- peer-tracker proxy ---

TEST_F(ProxyTest, PeerTrackerLogsInWithNatValueOrAfter25Seconds) {
  CVmPeerTrackerProxy proxy;
  proxy.start_worker();
  proxy.report_task({peer_of('a'), 10, 0});
  // The NAT info has no extra value yet and no time has passed, so neither condition for logging
  // in holds.
  proxy.login();
  proxy.step();
  EXPECT_FALSE(proxy.logged_in());
  EXPECT_TRUE(m_services.worker->reports.empty()); // nothing while waiting for login
  m_clock.advance(25001);
  proxy.login();
  EXPECT_TRUE(proxy.logged_in());
  EXPECT_EQ(m_services.worker->logins, 1);
  proxy.step();
  // The report made before the login was kept and goes out with the first step after it.
  ASSERT_EQ(m_services.worker->reports.size(), 1u);

  CVmPeerTrackerProxy early;
  // Replaces the worker pointer in the services, so the checks below look at this proxy's worker
  // and not the first one's.
  early.start_worker();
  // With the extra value present the login succeeds at once, without the 25 s wait.
  m_services.nat.has_extra = true;
  m_services.nat.extra = 0x1234;
  m_services.nat.public_address.sin_port = htons(6000);
  early.login();
  EXPECT_TRUE(early.logged_in());
  // Copies: the record is packed, a reference to its fields would be misaligned.
  EXPECT_EQ(uint16_t{m_services.worker->last_info.extra}, 0x1234);
  EXPECT_EQ(uint16_t{m_services.worker->last_info.public_port}, htons(6000)); // network order as held
  EXPECT_EQ(m_services.worker->last_info.constant, 0x88);
}

TEST_F(ProxyTest, PeerTrackerReportAndRemoveListsCancelEachOther) {
  // No worker is started, since only the proxy's own two lists are looked at. A task is in at most
  // one of them at a time.
  CVmPeerTrackerProxy proxy;
  proxy.report_task({peer_of('a'), 10, 0});
  proxy.report_task({peer_of('a'), 20, 0}); // later progress wins
  ASSERT_EQ(proxy.report_list().size(), 1u);
  EXPECT_EQ(proxy.report_list().front().progress, 20);
  proxy.remove_task(peer_of('a')); // cancels the report, queues the removal
  EXPECT_TRUE(proxy.report_list().empty());
  EXPECT_EQ(proxy.removed_list().size(), 1u);
  // A repeated removal adds no second entry.
  proxy.remove_task(peer_of('a'));
  EXPECT_EQ(proxy.removed_list().size(), 1u);
  proxy.report_task({peer_of('a'), 30, 0}); // cancels the pending removal
  EXPECT_TRUE(proxy.removed_list().empty());
  EXPECT_EQ(proxy.report_list().size(), 1u);
}

TEST_F(ProxyTest, PeerTrackerReloginOnlyWhenNatChanged) {
  CVmPeerTrackerProxy proxy;
  proxy.start_worker();
  EXPECT_EQ(proxy.relogin(), -1); // not logged in yet
  // Allows the login right away; without it relogin would go on answering -1 for lack of a login.
  m_services.nat.has_extra = true;
  proxy.login();
  EXPECT_EQ(proxy.relogin(), -1); // same NAT
  m_services.nat.public_address.sin_port = htons(7000);
  EXPECT_EQ(proxy.relogin(), 0);
  proxy.step();
  EXPECT_EQ(m_services.worker->relogins, 1);
  EXPECT_EQ(uint16_t{m_services.worker->last_info.public_port}, htons(7000));
  proxy.mark_stopped();
  // The NAT data differs again, so the -1 that follows comes from the stop mark and not from
  // unchanged data.
  m_services.nat.nat_type = 5;
  EXPECT_EQ(proxy.relogin(), -1);
}

TEST_F(ProxyTest, PeerTrackerOffersTheListUntilTheWorkerTakesIt) {
  CVmPeerTrackerProxy proxy;
  proxy.start_worker();
  m_services.nat.has_extra = true;
  proxy.login();
  m_services.list_version = 2;
  m_services.worker->take_lists = false;
  proxy.step();
  proxy.step(); // offered again at once: not taken yet
  m_services.worker->take_lists = true;
  proxy.step();
  proxy.step(); // taken: not before 30 s, and not again for the same version
  m_clock.advance(31000);
  proxy.step();
  // Two refused offers and the accepted one make three entries. The fourth step and the one after
  // 31 s add none, as version 2 is already taken.
  EXPECT_EQ(m_services.worker->lists, (std::vector<int32_t>{2, 2, 2}));
}

TEST_F(ProxyTest, PeerTrackerQueryerAnswersRunningTasksUntilStopped) {
  CVmPeerTrackerProxy proxy;
  // The reserved field is set to 9 so that the 0 expected below shows it is cleared on the way,
  // while the progress of 400 passes unchanged.
  m_services.tasks = {{peer_of('a'), 400, 9}};
  std::vector<ptv::task_info> out;
  proxy.query_tasks(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].progress, 400);
  EXPECT_EQ(out[0].reserved, 0);
  proxy.mark_stopped();
  // Emptied first, so the check after stopping sees only what the second query adds.
  out.clear();
  proxy.query_tasks(out);
  EXPECT_TRUE(out.empty());
}

// --- tuner proxy ---

TEST_F(ProxyTest, TunerOrdersAddAndRemovalAndLimitsAdds) {
  struct Case {
    const char* name;
    std::vector<std::string> requests; // "a" add, "r" remove; 1 ms apart
    std::vector<std::string> sent;
  } cases[] = {
      {"removal alone", {"r"}, {"remove:x"}},
      {"add then remove", {"a", "r"}, {"add:x1", "remove:x"}},
      {"remove then add", {"r", "a"}, {"remove:x", "add:x1"}},
      {"add twice", {"a", "a"}, {"add:x1"}},
  };
  for (const auto& c : cases) {
    CVmTunerVistorProxy proxy;
    proxy.attach();
    m_services.tuner.calls.clear();
    // Goes up with each add, so adding twice offers 1 and then 2. The expected "add:x1" shows that
    // the first value is kept, unlike the peer tracker's reports, where the later progress wins.
    int32_t value = 1;
    for (const auto& r : c.requests) {
      m_clock.advance(1);
      r == "a" ? proxy.add_task(hash_of('x'), value++) : proxy.remove_task(hash_of('x'));
    }
    proxy.step();
    EXPECT_EQ(m_services.tuner.calls, c.sent) << c.name;
  }
  CVmTunerVistorProxy proxy;
  proxy.attach();
  m_services.tuner.calls.clear();
  for (char c = 'a'; c < 'a' + 10; ++c) proxy.add_task(hash_of(c), 0);
  m_clock.advance(1001);
  proxy.step();
  // Falls in the same window as the step before, so it sends no further adds and seven of the ten
  // stay queued.
  proxy.step();
  EXPECT_EQ(m_services.tuner.calls, (std::vector<std::string>{"add:a0", "add:b0", "add:c0"}));
  EXPECT_EQ(proxy.add_requests(), 7u);
}

TEST_F(ProxyTest, TunerPeerListsReachPoolsOrAreDropped) {
  CVmTunerVistorProxy proxy;
  proxy.attach();
  m_services.pools = {peer_of('a')};
  tracker_common::announce_notify_t notify;
  m_services.tuner.broker->on_peer_list(hash_of('a'), notify, 1, 15);
  // Task z has no pool, so its list is dropped and only the one for a counts as delivered.
  m_services.tuner.broker->on_peer_list(hash_of('z'), notify, 1, 15);
  proxy.step();
  ASSERT_EQ(m_services.delivered.size(), 1u);
  EXPECT_EQ(m_services.delivered[0]->group_rank, 15);
}

// --- visitors proxy ---

TEST_F(ProxyTest, VisitorsProxyForwardsOnlyBetweenCreateAndDestroy) {
  // Clears away a singleton that an earlier test may have left, so this one starts from the state
  // before create_visitors.
  CVmTrackerVisitorsProxy::destroy();
  CVmTrackerVisitorsProxy* v = CVmTrackerVisitorsProxy::instance();
  // Requests made before the visitors exist still answer 0 although nothing is sent; only the
  // query tells the difference, with -1.
  EXPECT_EQ(task_tracker_announce(hash_of('a')), 0);
  EXPECT_EQ(tuner_add_task(hash_of('a'), 1), 0);
  EXPECT_EQ(task_tracker_query(hash_of('a'), nullptr, 10), -1);
  v->run();
  EXPECT_TRUE(m_services.client.calls.empty());

  v->create_visitors();
  EXPECT_EQ(task_tracker_query(hash_of('a'), nullptr, 10), 2);
  v->stop_visitors(); // the proxies' mark: announces still go out
  task_tracker_announce(hash_of('a'));
  tuner_add_task(hash_of('b'), 1);
  v->run();
  EXPECT_EQ(m_services.client.calls, (std::vector<std::string>{"announce:a"}));
  EXPECT_EQ(m_services.tuner.calls, (std::vector<std::string>{"add:b1"}));
  EXPECT_EQ(v->peer_tracker_relogin(), -1); // refused once stopped

  // Makes the login succeed at once. The logout expected on destroy depends on it, since only a
  // logged-in worker is logged out.
  m_services.nat.has_extra = true;
  v->peer_tracker_login();
  CVmTrackerVisitorsProxy::destroy();
  EXPECT_EQ(m_services.logouts, 1); // logged in, so logged out on destroy
  EXPECT_EQ(m_services.client_destroyed, 1);
  // A fresh, stopped singleton afterwards.
  EXPECT_EQ(task_tracker_stop(hash_of('a')), 0);
  EXPECT_TRUE(CVmTrackerVisitorsProxy::instance()->stopped());
  // The calls above brought a new singleton to life. It is removed while the fake services are
  // still installed, as TearDown clears them next.
  CVmTrackerVisitorsProxy::destroy();
}

} // namespace
