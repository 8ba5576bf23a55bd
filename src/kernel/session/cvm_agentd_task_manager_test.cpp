/*
 * Runs whole agent-server sessions against a fake endpoint and a manual clock, without network
 * traffic or real waiting. A test queues scrambled server messages in `replies`, calls pass() to
 * run the manager once and move time on by 100 ms, then looks at what the newest endpoint sent, at
 * the manager's tasks and state, and at the records the fake context collected. Requests are
 * unscrambled as they are sent, so the tests compare plain bytes. Two further tests cover relay
 * ids and the wire form of a relayed record without a session.
 */
#include "kernel/session/cvm_agentd_task_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "foundation/VmClock.h"
#include "kernel/session/agentd_header.h"
#include "kernel/session/vm_unified_header.h"

namespace agentd_task_manager_test {

using bytes = std::vector<uint8_t>;
using H = vm_unified_header;

struct endpoint_log {
  int kind = 0;
  sockaddr_in server{};
  std::vector<bytes> sent; // unscrambled, covered part only
};

// Stands in for the real endpoint: it logs each request in plain form and hands out queued
// replies. The log and the queue belong to the manager and are held by reference.
class fake_io : public ic2s_net_io {
public:
  fake_io(int kind, endpoint_log& log, std::deque<bytes>& replies) : ic2s_net_io(kind), m_log(log), m_replies(replies) {}
  int open(const sockaddr_in& server, int flags) override {
    m_log.server = server;
    // A real, unused datagram socket keeps the server address as a real
    // endpoint would.
    return open_socket(SOCK_DGRAM, server, flags);
  }
  // Works on a copy, because unscrambling changes the bytes in place. Failures are added with
  // ADD_FAILURE, since the ASSERT macros cannot be used in a function that returns a value.
  int send(const uint8_t* b, int n) override {
    bytes m(b, b + n);
    const int covered = agentd_header_unscramble(m.data(), n);
    if (covered <= 0) ADD_FAILURE() << "request does not unscramble";
    // The total counts the random padding as well, so it must equal n, while `covered` may be
    // smaller. The padding is cut off below to give the tests fixed sizes.
    if (H::read_u32(m.data() + 4) != static_cast<uint32_t>(n)) ADD_FAILURE() << "total length";
    m.resize(static_cast<size_t>(std::max(covered, 0)));
    m_log.sent.push_back(m);
    return n;
  }
  // Returns 0 when nothing is queued. One call gives one whole message; what exceeds the capacity
  // is lost.
  int receive(uint8_t* buffer, int capacity) override {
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
};

// Gives each new endpoint a log of its own but one common reply queue, so a queued reply goes to
// whichever endpoint reads next. The logs are held by pointer so that they stay in place when the
// vector grows.
class test_manager : public cvm_agentd_task_manager {
public:
  ic2s_net_io* create_io(int kind) override {
    endpoints.push_back(std::make_unique<endpoint_log>());
    endpoints.back()->kind = kind;
    return set_io(std::make_unique<fake_io>(kind, *endpoints.back(), replies));
  }
  std::vector<std::unique_ptr<endpoint_log>> endpoints;
  std::deque<bytes> replies;
};

class fake_context : public ivm_agentd_context {
public:
  int address_length() override { return 16; }
  int get_local_address(sockaddr_in& out) override {
    out = {};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(0xC0A80002); // 192.168.0.2
    out.sin_port = htons(18000);
    return 0;
  }
  const uint8_t* get_peer_id() override { return peer; }
  int on_proxy_call(const CVpProxyCall& record) override {
    relayed.push_back(record);
    return 0;
  }
  void count_traversal_result(int64_t type) override { counted.push_back(type); }
  void report(const char* record) override { records.emplace_back(record); }

  // Must have 20 bytes, as set_context hands that many to the store; those not listed are zero.
  uint8_t peer[20] = {0x11, 0x22, 0x33};
  std::vector<CVpProxyCall> relayed;
  std::vector<int64_t> counted;
  std::vector<std::string> records;
};

sockaddr_in address(uint32_t host_order, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host_order);
  a.sin_port = htons(port);
  return a;
}

// Builds a server message without padding. Scrambling must come last, since it computes the check
// value over the finished body and afterwards the bytes are no longer plain.
template <class Fill>
bytes server_message(uint16_t command, int covered, Fill fill) {
  bytes m(static_cast<size_t>(covered), 0);
  agentd_header_fill(m.data(), covered, 0, command, 1);
  fill(m.data());
  if (agentd_header_scramble(m.data(), covered) != covered) ADD_FAILURE() << "does not scramble";
  return m;
}

// Three value bytes follow the 16-byte header, which makes 19.
bytes login_accepted(uint8_t retry, uint8_t heart_s, uint8_t keepalive_s) {
  return server_message(Agentd::kReplyLogin, 19, [&](uint8_t* m) {
    m[16] = retry;
    m[17] = heart_s;
    m[18] = keepalive_s;
  });
}

// Address and port are copied as held in the socket address, so they travel in network order;
// bytes 20 and 21 stay zero.
bytes redirect(const sockaddr_in& to) {
  return server_message(Agentd::kReplyRedirect, 24, [&](uint8_t* m) {
    std::memcpy(m + 16, &to.sin_addr.s_addr, 4);
    std::memcpy(m + 22, &to.sin_port, 2);
  });
}

uint16_t command_of(const bytes& m) { return H::read_u16(m.data() + 8); }

class agentd_session : public ::testing::Test {
protected:
  agentd_session() {
    m.set_server_resolver([](uint16_t port) { return address(0x0A000001, port); });
    m.params().port = 8000;
    m.set_context(&ctx);
    m.initialize();
  }
  // Time moves after the run, so durations in the records are multiples of 100.
  int pass() {
    const int r = m.run_once();
    clock.advance(100);
    return r;
  }
  void run_for(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 100) pass();
  }
  // Looks before it runs, so a count already reached costs no time. Only the newest endpoint
  // counts: after a redirect the counting starts again from zero.
  bool run_until_sent(size_t count, int64_t limit_ms = 400000) {
    for (int64_t t = 0; t < limit_ms; t += 100) {
      if (!m.endpoints.empty() && m.endpoints.back()->sent.size() >= count) return true;
      pass();
    }
    return false;
  }
  const endpoint_log& current() const { return *m.endpoints.back(); }
  // Bootstrap redirect to 10.1.2.3:8000, then an acceptance there.
  void log_in(uint8_t retry = 5, uint8_t heart_s = 30, uint8_t keepalive_s = 20) {
    ASSERT_TRUE(run_until_sent(1));
    m.replies.push_back(redirect(address(0x0A010203, 8000)));
    pass();
    pass();
    ASSERT_EQ(m.login_state(), cvm_agentd_task_manager::kStateRedirected);
    ASSERT_TRUE(run_until_sent(1, 1000));
    m.replies.push_back(login_accepted(retry, heart_s, keepalive_s));
    pass();
    pass();
    ASSERT_EQ(m.login_state(), cvm_agentd_task_manager::kStateLoggedIn);
  }

  // The clock, its scope and the context are declared before the manager, so they exist before it
  // is built and are destroyed after it.
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
  fake_context ctx;
  test_manager m;
};

TEST_F(agentd_session, login_request_bytes) {
  ASSERT_TRUE(run_until_sent(1));
  const bytes& login = current().sent[0];
  ASSERT_EQ(login.size(), 44u);
  EXPECT_EQ(command_of(login), Agentd::kCmdLogin);
  EXPECT_EQ(H::read_u16(login.data() + 10), 1);
  EXPECT_EQ(H::read_u16(login.data() + 12), 1); // first sequence number
  const bytes body(login.begin() + 16, login.end());
  const bytes expected = {0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0xC0, 0xA8, 0x00, 0x02, 0x46, 0x50, 0x01, 0x01};
  EXPECT_EQ(body, expected);
  EXPECT_EQ(current().server.sin_addr.s_addr, htonl(0x0A000001));
  EXPECT_EQ(ntohs(current().server.sin_port), 8000);
}

TEST_F(agentd_session, redirect_then_acceptance_starts_heartbeat_and_keepalive) {
  log_in(5, 30, 20);
  ASSERT_EQ(m.endpoints.size(), 2u);
  EXPECT_EQ(current().kind, ic2s_net_io::kKindUdp);
  EXPECT_EQ(current().server.sin_addr.s_addr, htonl(0x0A010203));
  EXPECT_EQ(m.params().heart_retry_limit, 5);
  EXPECT_EQ(m.params().heart_interval_ms, 30000);
  EXPECT_EQ(m.params().keepalive_interval_ms, 20000);
  EXPECT_EQ(m.params().keepalive_guard_ms, 10000);
  ASSERT_EQ(ctx.records.size(), 2u);
  // Redirect and login both reported with mt=1 over UDP; 8000 prints as 16415.
  EXPECT_EQ(ctx.records[0], "dt=hs&tu=200&lm=1&hi=16777226&pt=16415&mt=1&rhi=0&nt=0");
  EXPECT_EQ(ctx.records[1], "dt=hs&tu=200&lm=1&hi=50462986&pt=16415&mt=1&rhi=0&nt=0");
  EXPECT_EQ(m.tasks().count(Agentd::kTypeHeartbeat), 1u);
  EXPECT_EQ(m.tasks().count(Agentd::kTypeKeepAlive), 1u);
  // Keep-alive after 20 s (16 bytes), heartbeat after 30 s.
  ASSERT_TRUE(run_until_sent(2, 21000));
  // Index 0 is the login sent to this endpoint, so the keep-alive is request 1 and the heartbeat
  // request 2.
  EXPECT_EQ(command_of(current().sent[1]), Agentd::kCmdKeepAlive);
  EXPECT_EQ(current().sent[1].size(), 16u);
  ASSERT_TRUE(run_until_sent(3, 11000));
  const bytes& heart = current().sent[2];
  EXPECT_EQ(command_of(heart), Agentd::kCmdHeartbeat);
  ASSERT_EQ(heart.size(), 38u);
  EXPECT_EQ(heart[36], 0);
  EXPECT_EQ(heart[37], 1);
}

TEST_F(agentd_session, acceptance_values_out_of_range_are_refused) {
  struct row {
    uint8_t retry, heart, keepalive;
    bool accepted;
    bool keepalive_task;
  };
  // The rows sit on both sides of the limits: retry 5 and 10 pass but 4 and 11 do not, heartbeat
  // 120 passes but 0 and 121 do not, keep-alive 60 passes but 61 does not. A keep-alive of 255 is
  // accepted and starts no task.
  const row rows[] = {{5, 30, 255, true, false}, {4, 30, 20, false, false}, {11, 30, 20, false, false},
                      {5, 0, 20, false, false},   {5, 121, 20, false, false}, {5, 30, 61, false, false},
                      {10, 120, 60, true, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.retry) << "/" << int(r.heart) << "/" << int(r.keepalive));
    // A new manager for each row, so an accepted login cannot carry over into the next one.
    test_manager fresh;
    fresh.set_server_resolver([](uint16_t port) { return address(0x0A000001, port); });
    fresh.set_context(&ctx);
    fresh.initialize();
    for (int i = 0; i < 3; ++i) fresh.run_once();
    fresh.replies.push_back(login_accepted(r.retry, r.heart, r.keepalive));
    fresh.run_once();
    EXPECT_EQ(fresh.login_state() == cvm_agentd_task_manager::kStateLoggedIn, r.accepted);
    EXPECT_EQ(fresh.tasks().count(Agentd::kTypeKeepAlive) == 1, r.keepalive_task);
  }
}

TEST_F(agentd_session, tcp_attempts_after_three_silent_ones_and_no_keepalive_over_tcp) {
  // Each turn waits for one more endpoint while no reply is queued. The third is still UDP and the
  // fourth is TCP.
  for (int i = 0; i < 4; ++i) {
    const size_t before = m.endpoints.size();
    while (m.endpoints.size() == before) pass();
  }
  ASSERT_EQ(m.endpoints.size(), 4u);
  EXPECT_EQ(m.endpoints[2]->kind, ic2s_net_io::kKindUdp);
  EXPECT_EQ(current().kind, ic2s_net_io::kKindTcp);
  ASSERT_TRUE(run_until_sent(1, 1000));
  m.replies.push_back(login_accepted(5, 30, 20));
  pass();
  EXPECT_EQ(m.login_state(), cvm_agentd_task_manager::kStateLoggedIn);
  // The acceptance offered a keep-alive of 20 s, so its absence is due to the TCP endpoint alone.
  EXPECT_EQ(m.tasks().count(Agentd::kTypeKeepAlive), 0u);
}

TEST_F(agentd_session, unanswered_heartbeats_past_the_limit_log_in_again) {
  // The 255 keeps keep-alive tasks out of this test.
  log_in(5, 10, 255);
  ctx.records.clear();
  // Heartbeat at 10 s, then retries every 10 s; the prepare after the fifth
  // unanswered one fails the task.
  for (int i = 0; i < 700 && m.tasks().count(Agentd::kTypeLogin) == 0; ++i) pass();
  ASSERT_EQ(m.tasks().count(Agentd::kTypeLogin), 1u);
  EXPECT_EQ(m.login_state(), cvm_agentd_task_manager::kStateFailed);
  size_t heartbeats = 0;
  // The login request is in the same log, so the heartbeats are picked out by command.
  for (const bytes& s : m.endpoints[1]->sent) heartbeats += command_of(s) == Agentd::kCmdHeartbeat;
  EXPECT_EQ(heartbeats, 5u);
  ASSERT_FALSE(ctx.records.empty());
  EXPECT_EQ(ctx.records.back().rfind("dt=hs&tu=4294967295&lm=0&", 0), 0u);
  EXPECT_NE(ctx.records.back().find("&mt=2&"), std::string::npos);
  // Zero shows that the values of the old session were reset before the new login.
  EXPECT_EQ(m.params().heart_interval_ms, 0);
  // The new login starts at the bootstrap server.
  const size_t endpoints = m.endpoints.size();
  while (m.endpoints.size() == endpoints) pass();
  EXPECT_EQ(current().server.sin_addr.s_addr, htonl(0x0A000001));
}

TEST_F(agentd_session, relays_while_logged_in_and_reports_the_answer) {
  CVpProxyCall record;
  record.recipient_id[0] = 0x77;
  record.relay_command = 177;
  record.sent_word = 1;
  const sockaddr_in remote = address(0x01020304, 5000);
  m.send_proxy(record, remote, 2); // not logged in: dropped
  pass();
  // With no keep-alive running and the heartbeat 30 s away, the relay is the one request that can
  // be added below.
  log_in(5, 30, 255);
  const size_t before = current().sent.size();
  m.send_proxy(record, remote, 2);
  // Relay ids start at 101 and are the highest keys, so the last task is the one just added.
  const int id = m.tasks().rbegin()->first;
  EXPECT_GE(id, 101);
  pass();
  pass();
  ASSERT_EQ(current().sent.size(), before + 1);
  const bytes& relay = current().sent.back();
  ASSERT_EQ(relay.size(), 155u);
  EXPECT_EQ(command_of(relay), Agentd::kCmdRelay);
  EXPECT_EQ(H::read_u16(relay.data() + 38), id);
  EXPECT_EQ(relay[40], 0x77);
  // The 20-byte recipient id at 40 ends at 60. The record length 93 stands there, and the record
  // runs from 62 to the end at 155.
  EXPECT_EQ(H::read_u16(relay.data() + 60), 93);
  EXPECT_EQ(relay[62], 177);
  ctx.records.clear();
  m.replies.push_back(server_message(Agentd::kReplyRelay, 22, [&](uint8_t* b) {
    // The reply must carry the id of the relay task, as on_message uses it for the key.
    H::write_u16(b + 18, static_cast<uint16_t>(id));
    H::write_u16(b + 20, 2);
  }));
  pass();
  EXPECT_EQ(m.tasks().count(id), 0u);
  ASSERT_EQ(ctx.records.size(), 1u);
  EXPECT_EQ(ctx.records[0], "dt=hs&tu=100&lm=4&hi=50462986&pt=16415&mt=3&rhi=67305985&nt=2");
  EXPECT_EQ(ctx.counted, std::vector<int64_t>{2});
}

TEST(agentd_proxy_id, counts_from_101_and_wraps_after_65535) {
  // The first id of a process is 101 (ctest runs each case in a process of
  // its own); ids rise by one and wrap from 65535 to 101.
  uint16_t id = Agentd::next_proxy_id();
  EXPECT_GE(id, 101);
  // Starts from whatever id came first and needs no fixed start value.
  while (id != 65535) {
    const uint16_t next = Agentd::next_proxy_id();
    ASSERT_EQ(next, id + 1);
    id = next;
  }
  EXPECT_EQ(Agentd::next_proxy_id(), 101);
}

TEST(CVpProxyCall, wire_form_reverses_address_octets_and_round_trips) {
  CVpProxyCall r;
  r.relay_command = 177;
  r.result = 1;
  r.sent_word = 1;
  r.sender_id[0] = 0xAA;
  r.flag = 5;
  r.aux_id[19] = 0xBB;
  const sockaddr_in pub = address(0x01020304, 0x1F40); // 1.2.3.4:8000
  r.public_ip = pub.sin_addr.s_addr;
  r.public_port = pub.sin_port;
  r.nat_type = 2;
  r.mode = 1;
  r.sn = 0x01020304;
  r.recipient_id[0] = 0xCC;
  r.kind = 3;
  r.local_ip = pub.sin_addr.s_addr;
  r.local_port = pub.sin_port;
  const CVpProxyCall::wire_t w = r.encode();
  EXPECT_EQ(w[0], 177);
  // Result and sent_word take four bytes each, high byte first.
  EXPECT_EQ((bytes(w.begin() + 1, w.begin() + 9)), (bytes{0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(w[9], 0xAA);
  EXPECT_EQ(w[29], 5);
  EXPECT_EQ(w[49], 0xBB);
  EXPECT_EQ((bytes(w.begin() + 50, w.begin() + 58)), (bytes{4, 3, 2, 1, 0x40, 0x1F, 0, 2}));
  EXPECT_EQ((bytes(w.begin() + 58, w.begin() + 66)), (bytes{0, 0, 0, 1, 1, 2, 3, 4}));
  EXPECT_EQ(w[66], 0xCC);
  EXPECT_EQ(w[86], 3);
  // The last six bytes start at 87, which gives the 93 bytes of the whole form.
  EXPECT_EQ((bytes(w.begin() + 87, w.end())), (bytes{4, 3, 2, 1, 0x40, 0x1F}));
  const CVpProxyCall back = CVpProxyCall::decode(w.data());
  // Encoding again compares the whole record at once, including fields left at their defaults.
  EXPECT_EQ(back.encode(), w);
  EXPECT_EQ(back.public_ip, pub.sin_addr.s_addr);
  EXPECT_EQ(back.local_port, pub.sin_port);
}

TEST_F(agentd_session, relayed_records_reach_the_context_only_when_well_formed) {
  CVpProxyCall r;
  r.sender_id[0] = 0x42;
  const CVpProxyCall::wire_t w = r.encode();
  auto relayed = [&](int covered, uint8_t length_byte) {
    return server_message(Agentd::kCmdRelayed, covered, [&](uint8_t* b) {
      b[17] = length_byte;
      // The copy is limited to the room after byte 18: a message of 110 bytes takes 92 of the 93,
      // so the builder never writes past its buffer.
      std::copy(w.begin(), w.begin() + std::min(93, covered - 18), b + 18);
    });
  };
  ASSERT_TRUE(run_until_sent(1));
  // One message is a byte too short, one has the wrong length byte and the last is right. No login
  // has been accepted yet, so the record is passed on without one.
  m.replies.push_back(relayed(110, 93));
  m.replies.push_back(relayed(111, 92));
  m.replies.push_back(relayed(111, 93));
  pass(); // one received chunk per pass
  pass();
  pass();
  ASSERT_EQ(ctx.relayed.size(), 1u);
  EXPECT_EQ(ctx.relayed[0].sender_id[0], 0x42);
}

// The logout joins the session's tasks under its key; the others run on
// until the logout's pass ends the thread.
TEST_F(agentd_session, stop_sends_the_logout_and_ends_the_thread) {
  log_in(5, 30, 20);
  m.stop();
  EXPECT_EQ(m.tasks().count(Agentd::kTypeLogout), 1u);
  EXPECT_EQ(m.tasks().count(Agentd::kTypeHeartbeat), 1u);
  EXPECT_EQ(m.tasks().count(Agentd::kTypeKeepAlive), 1u);
  EXPECT_EQ(pass(), 0);
  // The finished logout makes step() return -1, which run_once passes on.
  EXPECT_EQ(pass(), -1);
  EXPECT_EQ(command_of(current().sent.back()), Agentd::kCmdLogout);
  EXPECT_EQ(current().sent.back().size(), 36u);
}

} // namespace agentd_task_manager_test
