/*
 * Drives the peer tracker worker against the testbed's tracker servers, with kernel time and
 * worker passes both in the test's hands. The fixture installs a manual clock, and each pass moves
 * it one step and runs the worker once. The worker reads the running task from the querier and
 * reports events to the notifier, which stores them for the test to wait on. Long delays are
 * skipped by advancing the clock, and the servers' received lines then show what was really sent.
 */
#include <arpa/inet.h>
#include <poll.h>

#include <cstring>

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/tracker/CVmPeerTrackerWorker.h"
#include "testbed/support/VmTestbed.h"

namespace {

using ptv::CVmPeerTrackerWorker;

// Records are added and never cleared, so a wait for a non-empty list works only for the first
// event of its kind in a test.
struct Notifier : ptv::i_ptvisitor_notifier {
  void on_login(const sockaddr_in&, const ptv::login_reply& r, int) override { results.push_back(r); }
  void on_result(const sockaddr_in&, const VM::peer& h, int kind) override { acks.emplace_back(h, kind); }
  void on_redirect(const ptv::server_info& t, const sockaddr_in&) override { redirects.push_back(t); }
  void on_relogin(const ptv::server_info&, uint32_t reason) override { relogins.push_back(reason); }
  std::vector<ptv::login_reply> results;
  std::vector<std::pair<VM::peer, int>> acks;
  std::vector<ptv::server_info> redirects;
  std::vector<uint32_t> relogins;
};

struct Querier : ptv::i_ptvisitor_querier {
  void query_tasks(std::vector<ptv::task_info>& out) override { out = tasks; }
  std::vector<ptv::task_info> tasks;
};

class PeerTrackerTestbed : public ::testing::Test {
protected:
  void SetUp() override {
    VM::settings_load_file(m_testbed.settings_path().string());
    VM::set_clock(&m_clock);
    uint8_t hash[20];
    std::memset(hash, 0xA5, sizeof(hash));
    // The hash and progress must be filled in before the task is put into the querier's list,
    // because the list holds a copy.
    m_task.hash = VM::peer(hash, sizeof(hash));
    m_task.progress = 500;
    m_querier.tasks = {m_task};
    // The first byte of the id is what the login test looks for as "peer=11" in the server's line.
    m_info.peer_id[0] = 0x11;
    m_info.nat_type = 3;
    // Stored in network byte order; the server's line shows it as 4000.
    m_info.public_port = htons(4000);
  }
  void TearDown() override {
    // The installed clock is a member of this fixture, so it is taken out before the member is
    // destroyed.
    VM::set_clock(nullptr);
    VM::settings_reset();
  }
  // One pass as the worker's thread makes it: the 100 ms pause, then the work.
  void pass() {
    m_clock.advance(CVmPeerTrackerWorker::kPassMs);
    m_worker.run_pass();
  }
  // Passes until `done` holds; between passes the test waits on nothing but a
  // short poll so that loopback replies can arrive (bounded).
  template <typename F> bool passes_until(F done, int max_passes = 200) {
    // The condition is tested only after a pass, so at least one pass runs. The pauses add up to
    // about 2 s of real time at the default limit.
    for (int i = 0; i < max_passes; ++i) {
      pass();
      if (done()) return true;
      ::poll(nullptr, 0, 10);
    }
    return false;
  }
  int handler_state() {
    // Looks at the first server only, and gives -1 while none is listed.
    const auto& servers = m_worker.imp()->servers();
    return servers.empty() ? -1 : servers.begin()->second.handler->state();
  }

  VM::VmTestbed m_testbed;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  Notifier m_notifier;
  Querier m_querier;
  ptv::task_info m_task;
  ptv::local_client_info m_info;
  // Declared last and so destroyed first, while the notifier and querier whose pointers it was
  // given still exist.
  CVmPeerTrackerWorker m_worker{CVmPeerTrackerWorker::Threading::kManual};
};

TEST_F(PeerTrackerTestbed, LogsInReportsTaskFollowsRedirectAndLogsOut) {
  const std::string peer = "peer=11";
  m_worker.login(&m_notifier, &m_querier, m_info);
  ASSERT_TRUE(passes_until([&] { return handler_state() == ptv::kLoggedIn; }));
  const auto login = m_testbed.wait_received("peer_tracker", "peer_tracker\tudp\tlogin");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_NE(login[0].find(peer), std::string::npos);
  EXPECT_NE(login[0].find("nat=3"), std::string::npos);
  EXPECT_NE(login[0].find("port=4000"), std::string::npos);

  // The running task is reported 5 s after the login and acknowledged.
  m_clock.advance(5000);
  ASSERT_TRUE(passes_until([&] { return !m_notifier.acks.empty(); }));
  EXPECT_EQ(m_notifier.acks[0].first, m_task.hash);
  const auto report = m_testbed.wait_received("peer_tracker", "\treport\t");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].find("n=1\ttasks=" + m_task.hash.to_hex() + ":500"), std::string::npos);

  // The next login is redirected to the second server, which the client then uses.
  m_testbed.set_answers("peer_tracker", R"({"kind": "login", "redirect": true})");
  m_worker.relogin(m_info, 255, true);
  ASSERT_TRUE(passes_until([&] { return !m_notifier.redirects.empty(); }));
  EXPECT_EQ(m_notifier.redirects[0].port, m_testbed.port("peer_tracker2"));
  // Requiring a single server matters because handler_state reads only the first entry; with two
  // listed it might describe the old one.
  ASSERT_TRUE(passes_until([&] {
    return m_worker.imp()->servers().size() == 1 && handler_state() == ptv::kLoggedIn;
  }));
  EXPECT_EQ(m_worker.imp()->servers().begin()->second.name, "redirect");
  EXPECT_EQ(m_testbed.wait_received("peer_tracker", "peer_tracker2\tudp\tlogin").size(), 1u);

  m_worker.logout();
  // No pass runs after logout, so the logout message has to be sent by the call itself.
  EXPECT_EQ(m_testbed.wait_received("peer_tracker", "peer_tracker2\tudp\tlogout").size(), 1u);
}

TEST_F(PeerTrackerTestbed, SilentServerIsRetriedAfterTheLoginWindow) {
  // The silence covers one login only, so the retry gets an answer.
  m_testbed.set_answers("peer_tracker", R"({"kind": "login", "silent": true, "times": 1})");
  m_worker.login(&m_notifier, &m_querier, m_info);
  ASSERT_TRUE(passes_until([&] { return handler_state() == ptv::kLoginSent; }));
  ASSERT_EQ(m_testbed.wait_received("peer_tracker", "peer_tracker\tudp\tlogin").size(), 1u);
  // No answer within 10 s: failed, told as reason 3, and logged in again 10 s later.
  m_clock.advance(10000);
  ASSERT_TRUE(passes_until([&] { return !m_notifier.relogins.empty(); }));
  EXPECT_EQ(m_notifier.relogins[0], 3u);
  m_clock.advance(10000);
  ASSERT_TRUE(passes_until([&] { return handler_state() == ptv::kLoggedIn; }));
  // Two logins in total: the unanswered one and its retry.
  EXPECT_EQ(m_testbed.wait_received("peer_tracker", "peer_tracker\tudp\tlogin", 2).size(), 2u);
}

} // namespace
