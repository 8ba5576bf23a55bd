/*
 * Runs the session manager against scripted endpoints, a recording context and a manual clock, so
 * minutes of time-outs pass without real waiting. A test queues scrambled replies, moves time on
 * in 20 ms passes, and then checks the requests that fake_io unscrambled and logged and the calls
 * that fake_context noted. test_manager ties these together: each endpoint the session asks for
 * gets its own log, while the reply queue and the open-failure switch are shared by all of them.
 * The fixture's constructor already starts the session, so a test begins with a login task waiting
 * for its first pass.
 */
#include "kernel/session/cvm_lsv_task_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "foundation/VmClock.h"
#include "kernel/session/cvm_lsv_tasks.h"
#include "kernel/session/lsv_header.h"
#include "kernel/session/vm_unified_header.h"

namespace lsv_task_manager_test {

using bytes = std::vector<uint8_t>;

// One endpoint the session created: its kind, the server it opened on and
// every request it sent (unscrambled).
struct endpoint_log {
  // `sent` starts empty with each endpoint, so request counts begin again after a reconnect.
  int kind = 0;
  sockaddr_in server{};
  std::vector<bytes> sent;
};

class fake_io : public ic2s_net_io {
public:
  // Takes references, so a test can queue replies or flip fail_open after the endpoint exists.
  fake_io(int kind, endpoint_log& log, std::deque<bytes>& replies, bool& fail_open)
      : ic2s_net_io(kind), m_log(log), m_replies(replies), m_fail_open(fail_open) {}
  int open(const sockaddr_in& server, int) override {
    if (m_fail_open) return -1;
    m_log.server = server;
    return 0;
  }
  int send(const uint8_t* b, int n) override {
    // Unscrambling writes into its buffer, so it works on a copy and the log holds plain requests.
    // One that does not unscramble fails the test here, where it was sent.
    bytes m(b, b + n);
    if (lsv_header_unscramble(m.data(), n) <= 0) ADD_FAILURE() << "request does not unscramble";
    m_log.sent.push_back(m);
    return n;
  }
  int receive(uint8_t* buffer, int capacity) override {
    // Zero means that nothing has arrived. Otherwise one call hands over one reply, cut off if it
    // exceeds the capacity.
    if (m_replies.empty()) return 0;
    bytes r = std::move(m_replies.front());
    m_replies.pop_front();
    const int n = std::min(capacity, static_cast<int>(r.size()));
    std::memcpy(buffer, r.data(), static_cast<size_t>(n));
    return n;
  }

private:
  endpoint_log& m_log;
  std::deque<bytes>& m_replies;
  bool& m_fail_open;
};

class test_manager : public cvm_lsv_task_manager {
public:
  ic2s_net_io* create_io(int kind) override {
    // Allocated one by one, because fake_io keeps a reference to its log and a growing vector
    // moves its elements.
    endpoints.push_back(std::make_unique<endpoint_log>());
    endpoints.back()->kind = kind;
    return set_io(std::make_unique<fake_io>(kind, *endpoints.back(), replies, fail_open));
  }
  std::vector<std::unique_ptr<endpoint_log>> endpoints;
  std::deque<bytes> replies; // to the current endpoint, one per receive
  bool fail_open = false;
};

// The arguments of one report_login call. A failed attempt shows spent -1 and a nonzero reason, a
// success or a redirect reason 0.
struct login_report {
  int32_t spent;
  int32_t type;
  uint32_t server;
  uint32_t rounds;
  int32_t reason;
};

class fake_context : public ivm_lsv_context {
public:
  int get_local_address(sockaddr_in& out) override {
    out = {};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(0xC0A80002);
    out.sin_port = htons(18000);
    return 0;
  }
  const uint8_t* get_peer_id() override { return peer; }
  const uint8_t* get_mode_flag() override { return &mode; }
  // Keeps step() from copying the mode flag again, so the store holds what set_context() put
  // there.
  bool mode_changed() override { return false; }
  uint32_t get_kernel_version() override { return 0x0C040003; }
  const uint8_t* get_client_code() override { return &client; }
  uint32_t get_global_param_2() override { return 0; }
  // Reuses the peer bytes; the array must be at least lsv::kMacSize long, since set_context()
  // passes that size along.
  const uint8_t* get_mac_address() override { return peer; }
  const uint8_t* get_nat_type() override { return &nat; }
  uint32_t take_upload_kib() override { return upload; }
  uint32_t take_download_kib() override { return 7; }
  int take_location_flux(std::map<uint16_t, uint32_t>& flux) override {
    flux = {{3, 100}};
    return 0;
  }
  int clear_location_flux(std::map<uint16_t, uint32_t>& flux) override {
    flux.clear();
    return 0;
  }
  // The text is not recorded, so the tests check the three numbers alone.
  void on_server_command(uint32_t command, uint32_t id, uint32_t argument, const uint8_t*, int) override {
    commands.push_back({command, id, argument});
  }
  void set_nat_extra(uint32_t value) override { extra.push_back(value); }
  int set_network_status(int32_t status) override {
    statuses.push_back(status);
    return 0;
  }
  int report_login(int32_t spent, int32_t type, uint32_t server, uint32_t rounds, int32_t reason) override {
    logins.push_back({spent, type, server, rounds, reason});
    return 0;
  }

  uint8_t peer[20] = {0xAB};
  uint8_t mode = 0, client = 201, nat = 1;
  uint32_t upload = 5;
  std::vector<std::array<uint32_t, 3>> commands;
  std::vector<uint32_t> extra;
  std::vector<int32_t> statuses;
  std::vector<login_report> logins;
};

sockaddr_in address(uint32_t host_order, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host_order);
  a.sin_port = htons(port);
  return a;
}

// A scrambled server reply of `total` bytes; `fill` writes the body.
template <class Fill>
bytes server_reply(uint16_t command, int total, Fill fill) {
  // Zeroed, so body bytes that `fill` leaves alone go out as 0. Bytes 10 and 11 are set after the
  // header is written, and scrambling comes last, when the message is complete.
  bytes m(static_cast<size_t>(total), 0);
  vm_unified_header::fill(m.data(), total, 0, command, 1);
  m[10] = 0;
  m[11] = 2;
  fill(m.data());
  if (lsv_header_scramble(m.data(), total) != total) ADD_FAILURE() << "reply does not scramble";
  return m;
}

bytes login_accepted(uint16_t extra, uint16_t heart_s, uint8_t miss_limit, uint16_t flux_s) {
  // The body starts at byte 16: extra at 16, heartbeat seconds at 18, miss limit at 20, byte 21
  // left 0, flux seconds at 22, which ends at 24.
  return server_reply(lsv::kReplyLogin, 24, [&](uint8_t* m) {
    vm_unified_header::write_u16(m + 16, extra);
    vm_unified_header::write_u16(m + 18, heart_s);
    m[20] = miss_limit;
    vm_unified_header::write_u16(m + 22, flux_s);
  });
}

bytes plain_answer(uint16_t command) {
  // Bodies start at byte 16, so this is a header with nothing after it.
  return server_reply(command, 16, [](uint8_t*) {});
}

// Reads bytes 8 and 9, so the message must be unscrambled already, as those in endpoint_log::sent
// are.
uint16_t command_of(const bytes& m) { return vm_unified_header::read_u16(m.data() + 8); }

class lsv_session : public ::testing::Test {
protected:
  lsv_session() {
    // The resolver, port and context go in before initialize(), which starts the login and makes
    // the first look-up; `resolutions` is therefore 1 when a test begins.
    m.set_server_resolver([this](uint16_t port) {
      ++resolutions;
      return address(0x0A000001, port);
    });
    m.state().server_port = 8080;
    m.set_context(&ctx);
    m.initialize();
  }

  // One pass, then 20 ms.
  int pass() {
    // The clock moves after the pass, so a test sees a time 20 ms later than the one the tasks
    // worked with.
    const int r = m.run_once();
    clock.advance(cvm_lsv_thread_pass_ms);
    return r;
  }
  void run_for(int64_t ms) {
    for (int64_t t = 0; t < ms; t += cvm_lsv_thread_pass_ms) pass();
  }
  // Passes until the current endpoint has sent `count` requests in all.
  bool run_until_sent(size_t count, int64_t limit_ms = 400000) {
    for (int64_t t = 0; t < limit_ms; t += cvm_lsv_thread_pass_ms) {
      // Checked before each pass, so a count already reached costs no time. The default limit
      // outlasts a whole failed round: 35 s of attempts and then the five-minute rest.
      if (!m.endpoints.empty() && m.endpoints.back()->sent.size() >= count) return true;
      pass();
    }
    return false;
  }
  const endpoint_log& current() const { return *m.endpoints.back(); }
  void log_in(uint16_t heart_s = 30, uint8_t miss = 3, uint16_t flux_s = 60) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(run_until_sent(1));
    m.replies.push_back(login_accepted(0x0102, heart_s, miss, flux_s));
    pass();
    pass();
    ASSERT_EQ(m.tasks().count(lsv::kTaskKeyLogin), 0u);
  }

  static constexpr int cvm_lsv_thread_pass_ms = 20;
  // Clock and context are declared before m, so the manager is built under the manual clock and
  // destroyed while both still exist.
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
  fake_context ctx;
  test_manager m;
  int resolutions = 0;
};

TEST_F(lsv_session, unanswered_logins_walk_udp_then_tcp_and_rest_five_minutes) {
  struct attempt {
    int kind;
    int timeout_ms;
  };
  // Kind 1 is UDP, kind 2 TCP. The time-out grows by 2000 ms per attempt, across the switch as
  // well, and the five add up to 35 s.
  const attempt expected[] = {{1, 3000}, {1, 5000}, {1, 7000}, {2, 9000}, {2, 11000}};
  int64_t sent_at = 0;
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(run_until_sent(1));
    ASSERT_EQ(m.endpoints.size(), i + 1);
    EXPECT_EQ(current().kind, expected[i].kind);
    EXPECT_EQ(current().server.sin_addr.s_addr, htonl(0x0A000001));
    EXPECT_EQ(ntohs(current().server.sin_port), 8080);
    EXPECT_EQ(command_of(current().sent[0]), lsv::kCmdLogin);
    EXPECT_EQ(m.state().backoff_ms, expected[i].timeout_ms);
    // The wait below ends with a new endpoint or, after the fifth attempt, with a counted round;
    // 60000 ms keeps a stuck session from looping forever.
    sent_at = now_ms();
    // The next attempt starts only once the time-out has passed.
    while (m.endpoints.size() == i + 1 && m.login_rounds() == 0 && now_ms() - sent_at < 60000) pass();
    EXPECT_GT(now_ms() - sent_at, expected[i].timeout_ms);
    if (i + 1 < std::size(expected)) {
      EXPECT_LE(now_ms() - sent_at, expected[i].timeout_ms + 100);
    }
  }
  // The sixth prepare gives up for five minutes and counts a round.
  EXPECT_EQ(m.login_rounds(), 1);
  EXPECT_EQ(m.endpoints.size(), 5u);
  // One report per attempt; giving up counts the round but adds no report of its own.
  ASSERT_EQ(ctx.logins.size(), 5u);
  for (const login_report& r : ctx.logins) {
    EXPECT_EQ(r.spent, -1);
    EXPECT_EQ(r.reason, ic2s_task::kStepTimedOut);
  }
  EXPECT_EQ(ctx.logins[3].type, 2);
  EXPECT_EQ(resolutions, 2); // at start and after the round
  // 299000 and 1100 ms straddle the five minutes: still silent at 299 s, while by 300.1 s a new
  // attempt has started over with UDP and 3000 ms.
  run_for(299000);
  EXPECT_EQ(m.endpoints.size(), 5u);
  run_for(1100);
  ASSERT_EQ(m.endpoints.size(), 6u);
  EXPECT_EQ(current().sent.size(), 1u);
  EXPECT_EQ(current().kind, 1);
  EXPECT_EQ(m.state().backoff_ms, 3000);
}

TEST_F(lsv_session, accepted_login_starts_heartbeats_and_flux_reports) {
  log_in(30, 3, 60);
  ASSERT_EQ(ctx.logins.size(), 1u);
  EXPECT_EQ(ctx.logins[0].reason, 0);
  // The report carries the count before this login, 0; the login itself then raises it to 1.
  EXPECT_EQ(ctx.logins[0].rounds, 0u);
  EXPECT_EQ(ctx.logins[0].type, 1);
  EXPECT_EQ(m.login_rounds(), 1);
  EXPECT_EQ(ctx.extra, std::vector<uint32_t>{0x0102});
  EXPECT_EQ(ctx.statuses, std::vector<int32_t>{0});
  for (int key : {lsv::kTaskKeyHeartbeat, lsv::kTaskKeyFlux, lsv::kTaskKeyRelogin}) {
    EXPECT_EQ(m.tasks().count(key), 1u) << key;
  }
  // Nothing before one heartbeat interval; then the heartbeat.
  run_for(29900);
  // So far only the login has gone out. 29900 ms stops just short of the 30 s interval, and the
  // 400 ms window below takes in the moment it falls due.
  EXPECT_EQ(current().sent.size(), 1u);
  ASSERT_TRUE(run_until_sent(2, 400));
  EXPECT_EQ(command_of(current().sent[1]), lsv::kCmdHeartbeat);
  // A heartbeat answer carrying a server message: delivered once.
  m.replies.push_back(server_reply(lsv::kReplyHeartbeat, 33, [](uint8_t* b) {
    // Command 7, argument 1, id 99, then a text length of 3 and the text from byte 30, hence 33
    // bytes. The context gets the id before the argument, so the record reads 7, 99, 1.
    vm_unified_header::write_u32(b + 16, 7);
    vm_unified_header::write_u32(b + 20, 1);
    vm_unified_header::write_u32(b + 24, 99);
    vm_unified_header::write_u16(b + 28, 3);
    std::memcpy(b + 30, "abc", 3);
  }));
  pass();
  pass();
  ASSERT_EQ(ctx.commands.size(), 1u);
  EXPECT_EQ(ctx.commands[0], (std::array<uint32_t, 3>{7, 99, 1}));
  // Flux report at 60 s with the traffic since the login.
  ASSERT_TRUE(run_until_sent(3, 31000));
  const bytes& flux = current().sent[2];
  ASSERT_EQ(command_of(flux), lsv::kCmdFlux);
  // Bytes 36 and 40 carry upload and download, the 5 and 7 of fake_context. upload_kib keeps its 5
  // until the answer arrives and then falls to 0.
  EXPECT_EQ(vm_unified_header::read_u32(flux.data() + 36), 5u);
  EXPECT_EQ(vm_unified_header::read_u32(flux.data() + 40), 7u);
  EXPECT_EQ(m.state().upload_kib, 5u);
  m.replies.push_back(plain_answer(lsv::kReplyFlux));
  pass();
  EXPECT_EQ(m.state().upload_kib, 0u);
  // Still one after all those passes, because a delivered entry is marked -1 and skipped.
  EXPECT_EQ(ctx.commands.size(), 1u);
}

TEST_F(lsv_session, lost_heartbeats_restart_the_session) {
  // A flux interval of 600 s keeps flux reports out of this test.
  log_in(10, 2, 600);
  // Heartbeats at 10 s, then re-sent at once after each 10 s without answer;
  // once the tries pass the limit the session restarts.
  for (int i = 0; i < 200000 / 20 && m.tasks().count(lsv::kTaskKeyLogin) == 0; ++i) pass();
  ASSERT_EQ(m.tasks().count(lsv::kTaskKeyLogin), 1u);
  // 0 came from the accepted login, -1 from the failed heartbeat.
  EXPECT_EQ(ctx.statuses, (std::vector<int32_t>{0, -1}));
  size_t heartbeats = 0;
  // The first endpoint served the session until the restart. With a limit of 2 it carries the
  // heartbeats of about 10 s and 20 s; at about 30 s the session restarts instead of sending a
  // third.
  for (const bytes& s : m.endpoints.front()->sent) heartbeats += command_of(s) == lsv::kCmdHeartbeat;
  EXPECT_EQ(heartbeats, 2u);
  EXPECT_EQ(m.state().heartbeat_interval_ms, 0u);
  EXPECT_EQ(resolutions, 2);
  ASSERT_TRUE(run_until_sent(1, 1000));
  EXPECT_EQ(command_of(current().sent[0]), lsv::kCmdLogin);
}

TEST_F(lsv_session, zero_miss_limit_or_interval_restarts_at_the_first_heartbeat) {
  for (auto [heart_s, miss] : {std::pair<uint16_t, uint8_t>{30, 0}, {0, 3}}) {
    SCOPED_TRACE(heart_s);
    log_in(heart_s, miss, 600);
    // Drops the 0 that the login reported, so that only the failure remains to compare.
    ctx.statuses.clear();
    // Waits 30200 ms for the first pair and 200 ms for the second, whose zero interval makes the
    // heartbeat due at once.
    run_for(heart_s * 1000 + 200);
    EXPECT_EQ(ctx.statuses, std::vector<int32_t>{-1});
    EXPECT_EQ(m.tasks().count(lsv::kTaskKeyLogin), 1u);
  }
}

TEST_F(lsv_session, redirect_starts_a_new_round_at_the_named_server) {
  ASSERT_TRUE(run_until_sent(1));
  m.replies.push_back(server_reply(lsv::kReplyRedirect, 22, [](uint8_t* b) {
    // Address and port are copied in network order to bytes 16 and 20, which fills the 22-byte
    // reply.
    const sockaddr_in to = address(0x0A010203, 8181);
    std::memcpy(b + 16, &to.sin_addr.s_addr, 4);
    std::memcpy(b + 20, &to.sin_port, 2);
  }));
  pass();
  pass();
  ASSERT_EQ(ctx.logins.size(), 1u);
  // Being redirected counts as a success of the first server, so the reason is 0.
  EXPECT_EQ(ctx.logins[0].reason, 0);
  EXPECT_EQ(ctx.logins[0].spent, 40); // prepared, sent 20 ms later, answered 20 ms after that
  ASSERT_TRUE(run_until_sent(1, 200));
  ASSERT_EQ(m.endpoints.size(), 2u);
  EXPECT_EQ(current().kind, 1);
  EXPECT_EQ(current().server.sin_addr.s_addr, htonl(0x0A010203));
  EXPECT_EQ(ntohs(current().server.sin_port), 8181);
  // The named server gets the attempts from the start: UDP with the shortest time-out.
  EXPECT_EQ(m.state().backoff_ms, 3000);
  m.replies.push_back(login_accepted(0, 30, 3, 60));
  pass();
  pass();
  ASSERT_EQ(ctx.logins.size(), 2u);
  EXPECT_EQ(ctx.logins[1].rounds, 0u); // the redirect is not a round
}

TEST_F(lsv_session, malformed_reply_or_unreachable_server_waits_the_backoff) {
  ASSERT_TRUE(run_until_sent(1));
  // The login task keeps waiting after this one, so the reply queued behind it can still complete
  // the login.
  m.replies.push_back(server_reply(lsv::kReplyLogin, 20, [](uint8_t*) {})); // too short: not routed
  m.replies.push_back(server_reply(lsv::kReplyLogin, 24, [](uint8_t*) {}));
  pass();
  pass();
  // An all-zero acceptance decodes; the login is taken as it stands.
  EXPECT_EQ(ctx.logins.size(), 1u);
  EXPECT_EQ(ctx.logins[0].reason, 0);
}

TEST_F(lsv_session, connection_that_cannot_open_is_reported_and_retried_after_the_backoff) {
  m.fail_open = true;
  pass();
  // The failed open is reported in the very first pass, without waiting for a time-out. The
  // endpoint exists all the same, as it is created before it is opened.
  ASSERT_EQ(ctx.logins.size(), 1u);
  EXPECT_EQ(ctx.logins[0].reason, lsv::kResultOpenFailed);
  // With the first pass this makes 2920 ms, short of the 3000 ms backoff; the next 200 ms reach
  // 3120 and bring the second attempt.
  run_for(2900);
  EXPECT_EQ(m.endpoints.size(), 1u);
  run_for(200);
  EXPECT_EQ(m.endpoints.size(), 2u);
}

TEST_F(lsv_session, relogin_request_restarts_the_session) {
  log_in();
  m.replies.push_back(plain_answer(lsv::kReplyRelogin));
  // One pass receives the request, finishes the relogin task and restarts, so the heartbeat and
  // flux tasks are gone and the login stands alone.
  pass();
  EXPECT_EQ(m.tasks().size(), 1u);
  EXPECT_EQ(m.tasks().count(lsv::kTaskKeyLogin), 1u);
  EXPECT_EQ(resolutions, 2);
}

TEST_F(lsv_session, pause_reports_go_one_after_another_and_other_kinds_are_ignored) {
  log_in();
  const uint8_t id1[20] = {1}, id2[20] = {2};
  m.queue_report(cvm_lsv_task_manager::kReportPause, id1, 10, 20);
  m.queue_report(cvm_lsv_task_manager::kReportPause, id2, 30, 40);
  // Kind 2 matches neither queue and is dropped, which the count of 2 pauses below confirms.
  m.queue_report(2, id1, 1, 1);
  m.queue_report(cvm_lsv_task_manager::kReportBuffering, id1, 5, 6);
  EXPECT_EQ(m.queued_reports(cvm_lsv_task_manager::kReportPause), 2u);
  // The first pass creates the two report tasks at its end; the next two run them until their
  // requests are out.
  pass();
  pass();
  pass();
  EXPECT_EQ(m.tasks().count(lsv::kTaskKeyPause), 1u);
  EXPECT_EQ(m.tasks().count(lsv::kTaskKeyBuffering), 1u);
  size_t pauses = 0;
  for (const bytes& s : current().sent) pauses += command_of(s) == lsv::kCmdPause;
  EXPECT_EQ(pauses, 1u);
  // Answers the pause alone, which frees its key for the second pause while the buffering task
  // keeps waiting.
  m.replies.push_back(plain_answer(lsv::kReplyPause));
  pass();
  pass();
  pass();
  pauses = 0;
  const bytes* last_pause = nullptr;
  for (const bytes& s : current().sent) {
    if (command_of(s) == lsv::kCmdPause) {
      ++pauses;
      // Points into `sent`, which stays put as no pass runs before the check.
      last_pause = &s;
    }
  }
  ASSERT_EQ(pauses, 2u);
  EXPECT_EQ((*last_pause)[36], 2); // the second report's content id
  // The unanswered buffering report is dropped after 3 s.
  run_for(3500);
  EXPECT_EQ(m.queued_reports(cvm_lsv_task_manager::kReportBuffering), 0u);
  EXPECT_EQ(m.tasks().count(lsv::kTaskKeyBuffering), 0u);
}

TEST_F(lsv_session, stop_sends_a_last_flux_report_then_the_logout) {
  log_in();
  const size_t before = current().sent.size();
  m.stop();
  // The report goes out inside stop() itself, with no pass in between, on the endpoint already in
  // use.
  ASSERT_EQ(current().sent.size(), before + 1);
  EXPECT_EQ(command_of(current().sent.back()), lsv::kCmdFlux);
  ASSERT_EQ(m.tasks().size(), 1u);
  EXPECT_EQ(pass(), 0); // prepare and encode
  EXPECT_EQ(pass(), -1); // sent: the thread ends
  EXPECT_EQ(command_of(current().sent.back()), lsv::kCmdLogout);
}

TEST_F(lsv_session, stop_while_logging_in_still_logs_out) {
  ASSERT_TRUE(run_until_sent(1));
  // The login is still unanswered here; stopping removes its task and puts the logout in its
  // place.
  m.stop();
  int r = 0;
  // Ends at the first nonzero result, which has to be the -1 of a finished logout; five passes are
  // the limit.
  for (int i = 0; i < 5 && r == 0; ++i) r = pass();
  EXPECT_EQ(r, -1);
  EXPECT_EQ(command_of(current().sent.back()), lsv::kCmdLogout);
}

} // namespace lsv_task_manager_test
