#include "kernel/session/ic2s_task_manager.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "foundation/VmClock.h"
#include "kernel/session/c2s_test_peer_test.h"
#include "kernel/session/vm_unified_header.h"

namespace ic2s_task_manager_test {

using bytes = std::vector<uint8_t>;

constexpr uint16_t kRequestCommand = 100;
constexpr uint16_t kReplyCommand = 200;
constexpr int kRequestLength = 20;
constexpr uint8_t kRejectMark = 0xEE; // byte 3 that the test header refuses

// A message of the test header: total length in bytes 4-7, covered length
// in byte 3 (kRejectMark: refused by unscramble), command, tag in byte 16.
bytes message(int total, uint16_t command, uint8_t tag = 0, int covered = -1) {
  bytes m(static_cast<size_t>(total), 0);
  vm_unified_header::write_u32(m.data() + 4, static_cast<uint32_t>(total));
  if (total >= 10) vm_unified_header::write_u16(m.data() + 8, command);
  m[3] = static_cast<uint8_t>(covered < 0 ? std::min(total, 255) : covered);
  if (total > 16) m[16] = tag;
  return m;
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An endpoint that hands out scripted chunks, one per receive, and keeps
// what is sent; `accept_per_send` caps what one send takes.
class scripted_io : public ic2s_net_io {
public:
  scripted_io() : ic2s_net_io(kKindUdp) {}
  int open(const sockaddr_in&, int) override { return 0; }
  int send(const uint8_t* b, int n) override {
    const int taken = std::min(n, accept_per_send);
    sent.insert(sent.end(), b, b + taken);
    return fail_send ? -1 : taken;
  }
  int receive(uint8_t* buffer, int capacity) override {
    if (chunks.empty()) return 0;
    bytes c = std::move(chunks.front());
    chunks.pop_front();
    const int n = std::min(capacity, static_cast<int>(c.size()));
    std::copy(c.begin(), c.begin() + n, buffer);
    return n;
  }
  std::deque<bytes> chunks;
  bytes sent;
  int accept_per_send = 1 << 20;
  bool fail_send = false;
};

// The test client's manager: no scrambling; a message is accepted when byte 3
// is not kRejectMark, filed under its command and recorded.
class plain_manager : public ic2s_task_manager {
public:
  int open() override { return net_io() != nullptr ? net_io()->open(server, ic2s_net_io::kFlagNonBlocking) : -1; }
  int scramble(uint8_t*, int length) override { return scramble_result < 0 ? length : scramble_result; }
  int unscramble(uint8_t* b, int) override { return b[3] == kRejectMark ? 0 : b[3]; }
  uint32_t get_length(const uint8_t* b) override { return vm_unified_header::read_u32(b + 4); }
  int on_message(const uint8_t* b, int n) override {
    handed.emplace_back(b, b + n);
    return put_reply(vm_unified_header::read_u16(b + 8), b, n);
  }
  int start_tasks() override { return 0; }
  int step() override {
    for (auto it = tasks().begin(); it != tasks().end();) {
      int detail = 0;
      const int verdict = it->second->run_state(detail);
      if (verdict == ic2s_task_state::kFinished || verdict == ic2s_task_state::kFailed) {
        verdicts.push_back(verdict);
        final_details.push_back(detail);
        final_receive_tries.push_back(it->second->receive_tries());
        it = remove_task(it); // the task is deleted: tests read what is kept here

      } else {
        ++it;
      }
    }
    return 0;
  }
  int stop_tasks() override { return 0; }

  sockaddr_in server{};
  int scramble_result = -1; // -1: answer the length
  std::vector<bytes> handed;
  std::vector<int> verdicts;
  std::vector<int> final_details; // the step result behind each verdict
  std::vector<int> final_receive_tries; // each decided task's receive tries
};

class request_encoder : public ic2s_msg_encoder {
public:
  explicit request_encoder(int result = 0) : ic2s_msg_encoder(kRequestCommand), m_result(result) {}
  int encode(bytes& out, uint16_t sequence) override {
    out = message(kRequestLength, get_command());
    vm_unified_header::write_u16(out.data() + 12, sequence);
    return m_result;
  }

private:
  int m_result;
};

class reply_decoder : public ic2s_msg_decoder {
public:
  explicit reply_decoder(int result = 0) : ic2s_msg_decoder(kReplyCommand), m_result(result) {}
  int decode(const bytes&) override { return m_result; }

private:
  int m_result;
};

class echo_task;

// A framework state whose decision is the echo task's.
template <class Base>
class routed_state : public Base {
public:
  using Base::Base;
  int on_result(int result) override;
};

// A request/reply exchange as clients build them: init -> send -> receive,
// a time-out grows the time-out and starts again from init.
class echo_task : public ic2s_task {
public:
  echo_task(ic2s_task_manager& m, int decoder_result = 0)
      : ic2s_task(m, kReplyCommand, 1) {
    set_codec(std::make_unique<ic2s_msg_codec>(std::make_unique<request_encoder>(),
                                               std::make_unique<reply_decoder>(decoder_result)));
  }
  int setup() override {
    add_state_entry(ic2s_task_state::kInit, std::make_unique<routed_state<ic2s_init_state>>(*this));
    add_state_entry(ic2s_task_state::kWait);
    add_state_entry(ic2s_task_state::kSend);
    add_state_entry(ic2s_task_state::kReceive);
    return set_current(ic2s_task_state::kInit);
  }
  int prepare() override { return prepare_result; }
  int on_reply() override { return codec()->decode(in()) == 0 ? 0 : 5; }
  int timed_out() override { return now_ms() - send_stamp() > timeout_ms() ? -1 : 0; }

  int decide(int id, int r) {
    results.emplace_back(id, r);
    switch (id) {
    case ic2s_task_state::kInit:
      if (r != 0) return ic2s_task_state::kFailed;
      install_state(ic2s_task_state::kSend, std::make_unique<routed_state<ic2s_send_state>>(*this));
      return ic2s_task_state::kGoOn;
    case ic2s_task_state::kSend:
    case ic2s_task_state::kReceive:
      if (r == kStepOk && id == ic2s_task_state::kSend) {
        install_state(ic2s_task_state::kReceive, std::make_unique<routed_state<ic2s_recv_state>>(*this));
        return ic2s_task_state::kGoOn;
      }
      if (r == kStepOk) return ic2s_task_state::kFinished;
      if (r == kStepTimedOut) {
        timeouts.push_back(grow_timeout());
        install_state(ic2s_task_state::kInit, std::make_unique<routed_state<ic2s_init_state>>(*this));
        return ic2s_task_state::kGoOn;
      }
      return ic2s_task_state::kFailed;
    default:
      install_state(ic2s_task_state::kInit, std::make_unique<routed_state<ic2s_init_state>>(*this));
      return ic2s_task_state::kGoOn;
    }
  }

  int prepare_result = 0;
  std::vector<std::pair<int, int>> results;
  std::vector<int> timeouts;
};

template <class Base>
int routed_state<Base>::on_result(int result) {
  return static_cast<echo_task&>(this->task()).decide(this->id(), result);
}

class ManualTime : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock m_scoped{m_clock};
};

// ---- receive and cut ----------------------------------------------------

struct cut_case {
  std::string name;
  std::vector<bytes> chunks;         // one per pass
  std::vector<std::vector<uint8_t>> tags_per_pass; // tags handed on after each pass
  size_t left_in_buffer;
};

TEST(ic2s_task_manager, cuts_messages_out_of_received_chunks) {
  const bytes a = message(20, 1, 0xA1);
  const bytes b = message(24, 1, 0xB2);
  const bytes bare = message(16, 1);
  const bytes refused = message(20, 1, 0xC3, kRejectMark);
  const bytes too_long = message(257, 1);
  const bytes too_short = message(15, 1);
  const std::vector<cut_case> cases = {
      {"fifteen bytes are not examined", {bytes(a.begin(), a.begin() + 15)}, {{}}, 15},
      {"two messages in one chunk", {concat({a, b})}, {{0xA1, 0xB2}}, 0},
      {"split over two passes", {bytes(a.begin(), a.begin() + 17), bytes(a.begin() + 17, a.end())}, {{}, {0xA1}}, 0},
      {"bare header", {bare}, {{0}}, 0},
      {"refused message dropped, next still handed on", {concat({refused, b})}, {{0xB2}}, 0},
      {"length 257 discards the buffer", {concat({too_long, a})}, {{}}, 0},
      {"length 15 discards the buffer", {concat({too_short, bytes(1, 0), a})}, {{}}, 0},
      {"a tail waits for the rest", {concat({a, bytes(b.begin(), b.begin() + 20)})}, {{0xA1}}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plain_manager m;
    auto* io = static_cast<scripted_io*>(m.set_io(std::make_unique<scripted_io>()));
    for (const auto& chunk : c.chunks) io->chunks.push_back(chunk);
    size_t seen = 0;
    for (const auto& expected : c.tags_per_pass) {
      m.receive_and_cut();
      std::vector<uint8_t> tags;
      for (; seen < m.handed.size(); ++seen) tags.push_back(m.handed[seen].size() > 16 ? m.handed[seen][16] : 0);
      EXPECT_EQ(tags, expected);
    }
    EXPECT_EQ(m.receive_buffer().size(), c.left_in_buffer);
  }
}

TEST(ic2s_task_manager, hands_on_only_the_covered_part) {
  plain_manager m;
  auto* io = static_cast<scripted_io*>(m.set_io(std::make_unique<scripted_io>()));
  io->chunks.push_back(concat({message(24, 1, 0x11, 18), message(20, 1, 0x22)}));
  m.receive_and_cut();
  ASSERT_EQ(m.handed.size(), 2u);
  EXPECT_EQ(m.handed[0].size(), 18u); // covered part, padding left out
  EXPECT_EQ(m.handed[1][16], 0x22);   // the next message starts after the padding
}

TEST(ic2s_task_manager, inbox_keeps_the_first_unclaimed_reply) {
  plain_manager m;
  const bytes first = message(20, kReplyCommand, 1);
  const bytes second = message(20, kReplyCommand, 2);
  EXPECT_EQ(m.put_reply(5, first.data(), 20), 0);
  EXPECT_EQ(m.put_reply(5, second.data(), 20), -1);
  bytes out;
  EXPECT_EQ(m.take_reply(5, out), 0);
  EXPECT_EQ(out, first);
  EXPECT_EQ(m.take_reply(5, out), -1);
}

TEST(ic2s_task_manager, sequence_starts_at_one_and_wraps_to_zero) {
  plain_manager m;
  EXPECT_EQ(m.next_sequence(), 1);
  for (int i = 2; i <= 65535; ++i) m.next_sequence();
  EXPECT_EQ(m.next_sequence(), 0);
  EXPECT_EQ(m.next_sequence(), 1);
}

TEST(ic2s_task_manager, no_endpoint_means_no_receive_and_failed_sends) {
  plain_manager m;
  EXPECT_EQ(m.receive_and_cut(), -1);
  const bytes b = message(20, 1);
  EXPECT_EQ(m.send(b.data(), 20, sockaddr_in{}), -1);
  EXPECT_NE(dynamic_cast<ic2s_net_io*>(m.create_io(ic2s_net_io::kKindTcp)), nullptr);
  EXPECT_EQ(m.net_io()->kind(), ic2s_net_io::kKindTcp);
  EXPECT_EQ(m.net_io()->socket(), -1);
  EXPECT_EQ(m.create_io(7)->kind(), ic2s_net_io::kKindUdp);
}

// ---- task steps -------------------------------------------------------------

TEST(ic2s_task, timeout_grows_by_two_seconds_up_to_31_seconds) {
  plain_manager m;
  echo_task t(m);
  std::vector<int> seen;
  for (int i = 0; i < 17; ++i) seen.push_back(t.grow_timeout());
  std::vector<int> expected;
  for (int v = 3000; v <= 31000; v += 2000) expected.push_back(v);
  expected.push_back(31000);
  expected.push_back(31000);
  EXPECT_EQ(seen, expected);
  t.reset_timeout();
  EXPECT_EQ(t.timeout_ms(), 1000);
}

TEST_F(ManualTime, partial_send_continues_from_where_it_stopped) {
  plain_manager m;
  auto* io = static_cast<scripted_io*>(m.set_io(std::make_unique<scripted_io>()));
  io->accept_per_send = 10;
  auto& t = static_cast<echo_task&>(m.add_task(1, std::make_unique<echo_task>(m)));
  t.setup();
  m.run_once(); // init: encode
  ASSERT_EQ(t.out().size(), 20u);
  const bytes request = t.out();
  m.run_once(); // send: 10 of 20
  EXPECT_EQ(t.out().size(), 10u);
  EXPECT_EQ(t.current_state_id(), ic2s_task_state::kSend);
  m.run_once(); // the rest
  EXPECT_EQ(io->sent, request);
  EXPECT_EQ(t.current_state_id(), ic2s_task_state::kReceive);
  // A partial send is not a decision: the send state reported only once.
  EXPECT_EQ(t.results, (std::vector<std::pair<int, int>>{{ic2s_task_state::kInit, 0}, {ic2s_task_state::kSend, 0}}));
}

TEST_F(ManualTime, send_failure_and_prepare_failure_reach_the_decision) {
  plain_manager m;
  auto* io = static_cast<scripted_io*>(m.set_io(std::make_unique<scripted_io>()));
  io->fail_send = true;
  m.add_task(1, std::make_unique<echo_task>(m)).setup();
  m.run_once();
  m.run_once();
  EXPECT_EQ(m.verdicts, std::vector<int>{ic2s_task_state::kFailed});
  EXPECT_EQ(m.final_details, std::vector<int>{ic2s_task::kStepSendFailed});

  auto& p = static_cast<echo_task&>(m.add_task(2, std::make_unique<echo_task>(m)));
  p.setup();
  p.prepare_result = 9;
  const int64_t stamp = p.send_stamp();
  int detail = 0;
  EXPECT_EQ(p.run_state(detail), ic2s_task_state::kFailed);
  EXPECT_EQ(detail, 9);
  EXPECT_TRUE(p.out().empty());     // nothing encoded
  EXPECT_EQ(p.send_stamp(), stamp); // stamp kept
  EXPECT_EQ(p.sequence(), 0);       // no sequence number taken
}

TEST_F(ManualTime, failed_scrambling_still_sends_the_request) {
  plain_manager m;
  auto* io = static_cast<scripted_io*>(m.set_io(std::make_unique<scripted_io>()));
  m.scramble_result = 0;
  auto& t = static_cast<echo_task&>(m.add_task(1, std::make_unique<echo_task>(m)));
  t.setup();
  m.run_once();
  m.run_once();
  EXPECT_EQ(io->sent.size(), static_cast<size_t>(kRequestLength));
  EXPECT_EQ(t.send_stamp(), now_ms());
}

TEST_F(ManualTime, rejected_reply_counts_a_receive_try) {
  plain_manager m;
  auto* io = static_cast<scripted_io*>(m.set_io(std::make_unique<scripted_io>()));
  auto& t = static_cast<echo_task&>(m.add_task(1, std::make_unique<echo_task>(m, -1)));
  t.setup();
  m.run_once();
  m.run_once();
  io->chunks.push_back(message(16, kReplyCommand));
  m.run_once();
  // The rejected reply failed the task, which the manager then deleted: its
  // last figures come from the manager, never from `t`.
  EXPECT_EQ(m.verdicts, std::vector<int>{ic2s_task_state::kFailed});
  EXPECT_EQ(m.final_details, std::vector<int>{5});
  EXPECT_EQ(m.final_receive_tries, std::vector<int>{2});
}

TEST_F(ManualTime, wait_state_ends_only_after_its_time_has_passed) {
  plain_manager m;
  echo_task t(m);
  t.setup();
  t.install_state(ic2s_task_state::kWait, std::make_unique<routed_state<ic2s_wait_state>>(t, ic2s_task_state::kWait, 500));
  int detail = 77;
  m_clock.advance(500);
  EXPECT_EQ(t.run_state(detail), ic2s_task_state::kGoOn);
  EXPECT_EQ(t.current_state_id(), ic2s_task_state::kWait);
  m_clock.advance(1);
  EXPECT_EQ(t.run_state(detail), ic2s_task_state::kGoOn);
  EXPECT_EQ(t.current_state_id(), ic2s_task_state::kInit);
  EXPECT_EQ(detail, 77); // a wait writes no detail
}

// A state that replaces its own entry while it runs.
class self_replacing_state : public ic2s_init_state {
public:
  using ic2s_init_state::ic2s_init_state;
  int run(int&) override {
    change_state(kInit, std::make_unique<self_replacing_state>(task()));
    m_marker = 42; // still alive after its entry was replaced
    return m_marker == 42 ? kGoOn : kFailed;
  }
  int on_result(int) override { return kGoOn; }

private:
  int m_marker = 0;
};

// A task with no codec until a test gives it one.
class bare_task : public ic2s_task {
public:
  explicit bare_task(ic2s_task_manager& m) : ic2s_task(m, 0, 0) {}
  int setup() override { return 0; }
  int timed_out() override { return 0; }
};

TEST(ic2s_task, state_entries_and_codec_rules) {
  plain_manager m;
  echo_task t(m);
  int detail = 0;
  // No codec: nothing runs.
  bare_task bare(m);
  bare.add_state_entry(ic2s_task_state::kInit, std::make_unique<self_replacing_state>(bare));
  bare.set_current(ic2s_task_state::kInit);
  EXPECT_EQ(bare.run_state(detail), -1);
  EXPECT_EQ(bare.set_codec(nullptr), -1);
  EXPECT_EQ(bare.set_codec(std::make_unique<ic2s_msg_codec>()), 0);
  EXPECT_EQ(bare.run_state(detail), ic2s_task_state::kGoOn);
  // An empty entry: nothing runs.
  bare.add_state_entry(ic2s_task_state::kSend);
  bare.set_current(ic2s_task_state::kSend);
  EXPECT_EQ(bare.run_state(detail), -1);
  // Unknown entry: refused, current unchanged.
  t.setup();
  EXPECT_EQ(t.install_state(9, std::make_unique<routed_state<ic2s_send_state>>(t)), -1);
  EXPECT_EQ(t.current_state_id(), ic2s_task_state::kInit);
  // A state may replace itself while running.
  t.install_state(ic2s_task_state::kInit, std::make_unique<self_replacing_state>(t));
  EXPECT_EQ(t.run_state(detail), ic2s_task_state::kGoOn);
  EXPECT_EQ(t.run_state(detail), ic2s_task_state::kGoOn);
  // restart: tries back to 1, init current.
  t.set_send_tries(4);
  t.set_receive_tries(3);
  t.install_state(ic2s_task_state::kSend, std::make_unique<routed_state<ic2s_send_state>>(t));
  EXPECT_EQ(t.restart(), 0);
  EXPECT_EQ(t.send_tries(), 1);
  EXPECT_EQ(t.receive_tries(), 1);
  EXPECT_EQ(t.current_state_id(), ic2s_task_state::kInit);
}

TEST(ic2s_msg_codec, set_codecs_needs_at_least_one_half) {
  ic2s_msg_codec c;
  bytes out;
  EXPECT_EQ(c.encode(out, 1), -1);
  EXPECT_EQ(c.decode(out), -1);
  EXPECT_EQ(c.set_codecs(std::make_unique<request_encoder>(), nullptr), 0);
  EXPECT_EQ(c.encode(out, 1), 0);
  EXPECT_EQ(c.decode(out), -1);
  EXPECT_EQ(c.set_codecs(nullptr, nullptr), -1);
  EXPECT_NE(c.encoder(), nullptr); // old pair kept
  EXPECT_EQ(c.set_codecs(nullptr, std::make_unique<reply_decoder>(3)), 0);
  EXPECT_EQ(c.encoder(), nullptr);
  EXPECT_EQ(c.decode(out), 3);
}

// ---- whole exchange on real sockets, time-outs on the manual clock --------

class exchange : public ::testing::TestWithParam<int> {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock m_scoped{m_clock};

  // Runs passes until `done` holds; between passes waits (bounded) for the
  // endpoint to have something to read, which also lets the peer catch up.
  template <class Pred>
  bool drive(plain_manager& m, Pred done) {
    for (int i = 0; i < 400; ++i) {
      m.run_once();
      if (done()) return true;
      if (m.net_io() != nullptr && m.net_io()->socket() >= 0) c2s_test::wait_readable(m.net_io()->socket(), 5);
    }
    return false;
  }
};

TEST_P(exchange, request_is_repeated_with_growing_timeouts_until_answered) {
  const int kind = GetParam();
  c2s_test::test_server server(kind);
  plain_manager m;
  m.server = server.address();
  m.create_io(kind);
  ASSERT_EQ(m.open(), 0);
  auto& t = static_cast<echo_task&>(m.add_task(1, std::make_unique<echo_task>(m)));
  t.setup();

  std::vector<uint16_t> sequences;
  std::vector<int64_t> sent_at;
  auto take_request = [&] {
    ASSERT_TRUE(drive(m, [&] { return t.current_state_id() == ic2s_task_state::kReceive; }));
    const auto request = server.receive(kRequestLength);
    ASSERT_TRUE(request.has_value());
    ASSERT_EQ(request->size(), static_cast<size_t>(kRequestLength));
    EXPECT_EQ(vm_unified_header::read_u16(request->data() + 8), kRequestCommand);
    sequences.push_back(vm_unified_header::read_u16(request->data() + 12));
    sent_at.push_back(now_ms());
  };

  take_request();
  // Unanswered: at exactly the time-out the task still waits, 1 ms later it
  // sends again with a longer time-out.
  m_clock.advance(1000);
  m.run_once();
  EXPECT_EQ(t.current_state_id(), ic2s_task_state::kReceive);
  m_clock.advance(1);
  take_request();
  m_clock.advance(3001);
  take_request();
  EXPECT_EQ(t.timeouts, (std::vector<int>{3000, 5000}));
  EXPECT_EQ(sequences, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(sent_at[1] - sent_at[0], 1001);
  EXPECT_EQ(sent_at[2] - sent_at[1], 3001);

  // Answered: the reply is cut, filed under the task's key and taken.
  server.reply(concat({message(16, kReplyCommand), message(18, 999)}));
  ASSERT_TRUE(drive(m, [&] { return !m.verdicts.empty(); }));
  EXPECT_EQ(m.verdicts, std::vector<int>{ic2s_task_state::kFinished});
  EXPECT_EQ(m.handed.size(), 2u);
}

TEST_P(exchange, opening_twice_keeps_the_socket_and_server) {
  c2s_test::test_server server(GetParam());
  c2s_test::test_server other(GetParam());
  plain_manager m;
  m.server = server.address();
  ic2s_net_io* io = m.create_io(GetParam());
  ASSERT_EQ(io->open(server.address(), ic2s_net_io::kFlagNonBlocking), 0);
  const int fd = io->socket();
  const uint16_t port = c2s_test::local_port(fd);
  EXPECT_GE(port, 10000);
  EXPECT_LE(port, 19999);
  EXPECT_EQ(io->open(other.address(), ic2s_net_io::kFlagNonBlocking), 0);
  EXPECT_EQ(io->socket(), fd);
  EXPECT_EQ(io->server_address().sin_port, server.address().sin_port);
  EXPECT_EQ(io->close(), 0);
  EXPECT_EQ(io->socket(), -1);
  uint8_t buffer[4];
  EXPECT_EQ(io->send(buffer, 4), -1);
  EXPECT_EQ(io->receive(buffer, 4), -1);
}

TEST_P(exchange, random_port_walks_up_past_a_port_in_use) {
  // The manual clock fixes the time of day, so both endpoints draw the same
  // start port; the second must step past the first.
  c2s_test::test_server server(GetParam());
  plain_manager a, b;
  ASSERT_EQ(a.create_io(GetParam())->open(server.address(), ic2s_net_io::kFlagNonBlocking), 0);
  ASSERT_EQ(b.create_io(GetParam())->open(server.address(), ic2s_net_io::kFlagNonBlocking), 0);
  const uint16_t pa = c2s_test::local_port(a.net_io()->socket());
  const uint16_t pb = c2s_test::local_port(b.net_io()->socket());
  EXPECT_GT(pb, pa);
  EXPECT_LT(pb - pa, 100);
}

INSTANTIATE_TEST_SUITE_P(transports, exchange, ::testing::Values(ic2s_net_io::kKindUdp, ic2s_net_io::kKindTcp),
                         [](const auto& info) { return info.param == ic2s_net_io::kKindTcp ? "tcp" : "udp"; });

TEST(c2s_net_tcp, stream_closed_by_server_reads_as_nothing) {
  c2s_test::test_server server(ic2s_net_io::kKindTcp);
  plain_manager m;
  ic2s_net_io* io = m.create_io(ic2s_net_io::kKindTcp);
  ASSERT_EQ(io->open(server.address(), ic2s_net_io::kFlagNonBlocking), 0);
  const uint8_t ping[4] = {1, 2, 3, 4};
  int sent = 0;
  for (int i = 0; i < 400 && sent == 0; ++i) {
    sent = io->send(ping, 4);
    if (sent == 0) c2s_test::wait_readable(io->socket(), 5);
  }
  ASSERT_EQ(sent, 4);
  ASSERT_TRUE(server.receive(4).has_value());
  server.drop_connection();
  ASSERT_TRUE(c2s_test::wait_readable(io->socket(), 2000));
  uint8_t buffer[16];
  EXPECT_EQ(io->receive(buffer, sizeof buffer), 0);
}

// A manager whose message handler ends a stream connection after each
// message, as the login-server session does.
class closing_manager : public plain_manager {
public:
  int on_message(const uint8_t* b, int n) override {
    const int filed = plain_manager::on_message(b, n);
    net_io()->close();
    return filed;
  }
};

// Sends `request` on the manager's connection and has the server take it.
void send_to(c2s_test::test_server& server, ic2s_net_io& io, const bytes& request) {
  int sent = 0;
  for (int i = 0; i < 400 && sent == 0; ++i) {
    sent = io.send(request.data(), static_cast<int>(request.size()));
    if (sent == 0) c2s_test::wait_readable(io.socket(), 5);
  }
  ASSERT_EQ(sent, static_cast<int>(request.size()));
  ASSERT_TRUE(server.receive(request.size()).has_value());
}

// Messages that arrived whole before the handler closed their stream are
// still handed on; the unfinished rest of that stream is dropped, not left
// to spoil the first message of the next connection.
TEST(c2s_net_tcp, unfinished_rest_of_a_stream_its_handler_closed_is_dropped) {
  c2s_test::test_server server(ic2s_net_io::kKindTcp);
  closing_manager m;
  ic2s_net_io* io = m.create_io(ic2s_net_io::kKindTcp);
  ASSERT_EQ(io->open(server.address(), ic2s_net_io::kFlagNonBlocking), 0);
  send_to(server, *io, message(kRequestLength, kRequestCommand));
  const bytes tail(5, 0x7F); // the start of a message the server never finished
  server.reply(concat({message(20, 1, 0xA1), message(24, 1, 0xB2), tail}));
  ASSERT_TRUE(c2s_test::wait_readable(io->socket(), 2000));
  m.receive_and_cut();
  ASSERT_EQ(m.handed.size(), 2u);
  EXPECT_EQ(m.handed[0][16], 0xA1);
  EXPECT_EQ(m.handed[1][16], 0xB2);
  EXPECT_LT(io->socket(), 0);

  ASSERT_EQ(io->open(server.address(), ic2s_net_io::kFlagNonBlocking), 0);
  server.drop_connection();
  send_to(server, *io, message(kRequestLength, kRequestCommand));
  server.reply(message(20, 2, 0xC3));
  ASSERT_TRUE(c2s_test::wait_readable(io->socket(), 2000));
  m.receive_and_cut();
  ASSERT_EQ(m.handed.size(), 3u);
  EXPECT_EQ(m.handed[2][16], 0xC3);
}

TEST(c2s_net_tcp, refused_connection_fails_open_or_the_first_send) {
  // A port that was bound and released: nothing listens there.
  uint16_t port;
  {
    c2s_test::test_server gone(ic2s_net_io::kKindTcp);
    port = gone.port();
  }
  plain_manager m;
  ic2s_net_io* io = m.create_io(ic2s_net_io::kKindTcp);
  if (io->open(c2s_test::loopback(port), ic2s_net_io::kFlagNonBlocking) != 0) {
    EXPECT_EQ(io->socket(), -1); // a refused connect closes the socket
    return;
  }
  const uint8_t ping[4] = {1, 2, 3, 4};
  int result = 0;
  for (int i = 0; i < 400 && result == 0; ++i) {
    result = io->send(ping, 4);
    if (result == 0) c2s_test::wait_readable(io->socket(), 5);
  }
  EXPECT_EQ(result, -1);
}

} // namespace ic2s_task_manager_test
