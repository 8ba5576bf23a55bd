/*
 * Tests the message encoding, the tracker worker and the TCP stream handler. The worker tests run
 * without a thread: each one advances a manual clock, calls run_pass() and reads what arrives at a
 * UDP server on loopback, which then answers by hand. A reply goes to the last sender heard, so a
 * test has to receive a message before it can answer one. Notifier callbacks are recorded in
 * lists, and handler state is read straight from the worker's server table.
 */
#include "kernel/tracker/CVmPeerTrackerWorker.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/session/tracker_header.h"
#include "kernel/tracker/CVmPeerTrackerTcpHandler.h"
#include "kernel/tracker/ptv_message.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace ptv {
namespace peer_tracker_worker_test {

// A peer-tracker server on loopback UDP that the test answers by hand.
class FakeServer {
public:
  FakeServer() : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // The port was left at zero for bind(), so the kernel picked a free one; getsockname() reads
    // it back for the settings.
    socklen_t len = sizeof(a);
    ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
  }
  uint16_t port() const { return m_port; }

  // The next datagram (waits for socket readiness, not for a timer); empty when none came.
  std::string receive(int wait_ms = 2000) {
    pollfd p{m_fd.get(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return {};
    char buffer[2048];
    socklen_t len = sizeof(m_client);
    // The sender's address is kept in m_client, which is where reply() sends its answer.
    const ssize_t n = ::recvfrom(m_fd.get(), buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&m_client), &len);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  // A datagram that does arrive is consumed by this check and cannot be read again afterwards.
  bool nothing_waiting() { return receive(50).empty(); }

  // A reply with the given fields after the header.
  void reply(int type, const std::string& fields) {
    // The header takes 16 bytes, with the total length in bytes 4 to 7 and the type in bytes 8 and
    // 9, high byte first. A login acceptance with 6 bytes of fields has a total of 22, so b[7]
    // becomes 22 and b[4] to b[6] stay 0.
    std::string m(16, '\0');
    m += fields;
    auto* b = reinterpret_cast<uint8_t*>(m.data());
    const uint32_t total = static_cast<uint32_t>(m.size());
    b[4] = static_cast<uint8_t>(total >> 24);
    b[5] = static_cast<uint8_t>(total >> 16);
    b[6] = static_cast<uint8_t>(total >> 8);
    b[7] = static_cast<uint8_t>(total);
    b[8] = static_cast<uint8_t>(type >> 8);
    b[9] = static_cast<uint8_t>(type);
    b[11] = 1;
    // Scrambling comes last because it works on the same buffer, and the length and type have to
    // be written in plain form first.
    tracker_header_scramble(b, static_cast<int>(m.size()), 16);
    ::sendto(m_fd.get(), m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&m_client), sizeof(m_client));
  }

private:
  VM::UniqueFd m_fd;
  uint16_t m_port = 0;
  sockaddr_in m_client{};
};

// The braces build a string of exactly two characters, so zero bytes are kept: be16(60) gives 00
// 3C.
std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }

// Also checks that decoding consumed the whole datagram. The check does not stop the test, so the
// caller still gets whatever was decoded.
ptv_command_data decoded(const std::string& bytes) {
  ptv_command_data c;
  EXPECT_EQ(decode_ptv_message(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c),
            static_cast<int>(bytes.size()));
  return c;
}

// All 20 bytes are equal, so a test can recognise a hash in a message by its first byte alone.
VM::peer hash_of(uint8_t b) {
  uint8_t bytes[20];
  std::memset(bytes, b, sizeof(bytes));
  return VM::peer(bytes, sizeof(bytes));
}

struct RecordingNotifier : i_ptvisitor_notifier {
  void on_login(const sockaddr_in&, const login_reply& r, int) override { results.push_back(r); }
  void on_result(const sockaddr_in&, const VM::peer& h, int kind) override { acks.emplace_back(h, kind); }
  void on_redirect(const server_info& t, const sockaddr_in&) override { redirects.push_back(t); }
  void on_relogin(const server_info&, uint32_t reason) override { relogins.push_back(reason); }
  std::vector<login_reply> results;
  std::vector<std::pair<VM::peer, int>> acks;
  std::vector<server_info> redirects;
  std::vector<uint32_t> relogins;
};

// Hands out a copy of its tasks, so a test has to fill them in before the pass in which the worker
// asks.
struct FixedQuerier : i_ptvisitor_querier {
  void query_tasks(std::vector<task_info>& out) override { out = tasks; }
  std::vector<task_info> tasks;
};

TEST(PtvMessage, LengthsCoverageAndRoundTrip) {
  struct Case {
    int32_t type;
    uint32_t entries;
    // Types without entries may come out in any of eight sizes, 36 to 43 for a heartbeat, while
    // the two list types have one exact size.
    size_t min_size, max_size;
  } cases[] = {
      {kMsgLogin, 0, 60, 67}, {kMsgHeartbeat, 0, 36, 43}, {kMsgLogout, 0, 36, 43},
      {kMsgReport, 3, 112, 112}, {kMsgRemove, 10, 240, 240},
  };
  for (const auto& c : cases) {
    // The size can differ between encodings of the same command, so each case is repeated to cover
    // more of its range.
    for (int round = 0; round < 20; ++round) {
      ptv_command_data cmd;
      cmd.type = c.type;
      cmd.sequence = 7;
      std::memset(cmd.peer_id, 0xAB, sizeof(cmd.peer_id));
      // On the sending side the entry count is a big-endian number at the start of the fixed part,
      // so its low byte is fixed[3]. After decoding, the 20-byte peer id stands in front of it and
      // the count is read at offset 20.
      cmd.fixed[3] = static_cast<uint8_t>(c.entries);
      cmd.body.assign(c.entries * (c.type == kMsgReport ? kReportEntrySize : kRemoveEntrySize), 'e');
      const std::string bytes = encode_ptv_message(cmd);
      ASSERT_GE(bytes.size(), c.min_size) << c.type;
      ASSERT_LE(bytes.size(), c.max_size) << c.type;
      const ptv_command_data back = decoded(bytes);
      EXPECT_EQ(back.type, c.type);
      EXPECT_EQ(back.sequence, 7);
      EXPECT_EQ(back.fixed[0], 0xAB); // the peer id follows the header
      if (c.type == kMsgReport) {
        // Only the header of a report is scrambled: the peer id travels in clear.
        EXPECT_EQ(static_cast<uint8_t>(bytes[16]), 0xAB);
        EXPECT_EQ(fixed_u32(back, 20), 3u);
      }
    }
  }
}

TEST(PtvMessage, DecodeRefusesShortAndWaitsForTheRest) {
  ptv_command_data cmd;
  cmd.type = kMsgHeartbeat;
  const std::string bytes = encode_ptv_message(cmd);
  ptv_command_data out;
  // Each cut shorter than the message must give 0, which tells a stream reader to wait for more
  // bytes rather than to drop what it has.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_EQ(decode_ptv_message(reinterpret_cast<const uint8_t*>(bytes.data()), cut, out), 0) << cut;
  EXPECT_TRUE(encode_ptv_message(ptv_command_data{}).empty()); // unknown type
}

class WorkerTest : public ::testing::Test {
protected:
  // The settings have to be in place before a test calls login(), since they carry the fake
  // server's port, which differs from run to run.
  void SetUp() override {
    VM::set_clock(&m_clock);
    VM::settings_set("peer_tracker_host_1", "127.0.0.1");
    VM::settings_set("peer_tracker_port_1", std::to_string(m_server.port()));
    VM::settings_set("peer_tracker_host_2", "");
    m_info.peer_id[0] = 0x42;
  }
  void TearDown() override {
    VM::settings_reset();
    VM::set_clock(nullptr);
  }
  // Runs passes until the server hears one message.
  ptv_command_data next_message(int passes = 3) {
    for (int i = 0; i < passes; ++i) {
      // Time moves only by this step and the tests' own advances, so the schedules under test do
      // not depend on how fast the machine is.
      m_clock.advance(CVmPeerTrackerWorker::kPassMs); // what the thread's sleep would do
      m_worker.run_pass();
      // Earlier passes wait only 20 ms because the message may need another pass; the last one
      // waits up to 2 s before the helper gives up.
      const std::string bytes = m_server.receive(i + 1 == passes ? 2000 : 20);
      if (!bytes.empty()) return decoded(bytes);
    }
    ADD_FAILURE() << "no message";
    return {};
  }
  // Answers the login and runs one pass so the handler is logged in.
  void log_in(uint16_t timeout_s = 60, uint16_t interval_s = 30) {
    m_worker.login(&m_notifier, &m_querier, m_info);
    // Reading the login also teaches the fake server the client's address, without which the reply
    // below would have nowhere to go.
    ASSERT_EQ(next_message().type, kMsgLogin);
    // The acceptance carries the server timeout first and the heartbeat interval second, both in
    // seconds.
    m_server.reply(kReplyLoginAccepted, be16(timeout_s) + be16(interval_s) + be16(0));
    pass_with_reply();
    ASSERT_EQ(handler().state(), kLoggedIn);
  }
  // One pass after a reply reached the socket.
  void pass_with_reply() {
    // poll() gets no descriptors, so this is a plain sleep of 20 ms in real time.
    pollfd p{}; // the reply is on loopback; give the kernel a moment to queue it
    ::poll(&p, 0, 20);
    m_worker.run_pass();
  }
  // Takes the first table entry, so the table must not be empty. Fetch it again after a pass: a
  // protocol switch or a redirect replaces the handler and leaves an old reference dangling.
  CVmPeerTrackerHandler& handler() { return *m_worker.imp()->servers().begin()->second.handler; }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  FakeServer m_server;
  RecordingNotifier m_notifier;
  FixedQuerier m_querier;
  local_client_info m_info;
  // Declared last so that it is destroyed first, while the notifier, the querier and the clock it
  // was given still exist.
  CVmPeerTrackerWorker m_worker{CVmPeerTrackerWorker::Threading::kManual};
};

TEST_F(WorkerTest, LoginCarriesClientInfoAndAcceptanceReportsRunningTasks) {
  // The tasks are set before login because accepting the login is what puts them on the handler's
  // report list.
  m_querier.tasks = {{hash_of(1), 500, 0}, {hash_of(2), 1000, 0}};
  m_info.public_port = htons(4321);
  m_worker.login(&m_notifier, &m_querier, m_info);
  const ptv_command_data login = next_message();
  EXPECT_EQ(login.type, kMsgLogin);
  EXPECT_EQ(login.sequence, 0);
  EXPECT_EQ(login.fixed[0], 0x42);  // the peer id
  EXPECT_EQ(m_worker.imp()->servers().size(), 1u);

  m_server.reply(kReplyLoginAccepted, be16(60) + be16(30) + be16(0));
  pass_with_reply();
  EXPECT_EQ(handler().state(), kLoggedIn);
  EXPECT_EQ(handler().heartbeat_interval(), 30);
  EXPECT_EQ(handler().server_timeout(), 60);

  // The report leaves once 5 s have passed since the login, with both tasks.
  m_clock.advance(5001);
  const ptv_command_data report = next_message();
  ASSERT_EQ(report.type, kMsgReport);
  EXPECT_EQ(fixed_u32(report, 20), 2u);
  // Entries start 4 bytes into the decoded body, so the first hash is at body[4] and the value
  // after its 20 bytes at body[24].
  ASSERT_EQ(report.body.size(), 4u + 2 * kReportEntrySize);
  EXPECT_EQ(static_cast<uint8_t>(report.body[4]), 1);
  // 500 is 0x01F4, so a high byte of 1 in front shows big-endian order.
  EXPECT_EQ(static_cast<uint8_t>(report.body[4 + 20]), 500 >> 8);

  // Acknowledging one entry drops the first; a count beyond the list drops nothing.
  m_server.reply(kReplyReportAck, be32(1));
  pass_with_reply();
  ASSERT_EQ(m_notifier.acks.size(), 1u);
  EXPECT_EQ(m_notifier.acks[0].first, hash_of(1));
  EXPECT_EQ(handler().report_list().size(), 1u);
  // One entry is left, so a count of 5 does not fit and must change nothing.
  m_server.reply(kReplyReportAck, be32(5));
  pass_with_reply();
  EXPECT_EQ(handler().report_list().size(), 1u);
}

TEST_F(WorkerTest, UdpRemoveCarriesEightAndResendsTheRest) {
  log_in();
  std::list<VM::peer> hashes;
  for (uint8_t i = 1; i <= 10; ++i) hashes.push_back(hash_of(i));
  m_worker.remove(hashes);
  m_worker.run_pass(); // hands the queue to the logged-in handler
  EXPECT_EQ(handler().remove_list().size(), 10u);
  // Just over the 5 s that have to pass before a list is sent.
  m_clock.advance(5001);
  const ptv_command_data remove = next_message();
  ASSERT_EQ(remove.type, kMsgRemove);
  // Ten hashes are queued but one UDP message carries eight; the other two stay on the list until
  // the eight are acknowledged and another 5 s have passed.
  EXPECT_EQ(fixed_u32(remove, 20), 8u);
  EXPECT_EQ(remove.body.size(), 4u + 8 * kRemoveEntrySize);
  m_server.reply(kReplyRemoveAck, be32(8));
  pass_with_reply();
  EXPECT_EQ(handler().remove_list().size(), 2u);
  EXPECT_TRUE(m_server.nothing_waiting()); // not before 5 s since the last send
  m_clock.advance(5001);
  const ptv_command_data rest = next_message();
  ASSERT_EQ(rest.type, kMsgRemove);
  EXPECT_EQ(fixed_u32(rest, 20), 2u);
}

TEST_F(WorkerTest, HeartbeatsAndUnansweredOnesAreReported) {
  // With a server timeout of 600 s, the 22 s that pass here cannot end the session, so only the
  // heartbeat logic is at work.
  log_in(/*timeout_s=*/600, /*interval_s=*/10);
  m_clock.advance(11000);
  EXPECT_EQ(next_message().type, kMsgHeartbeat);
  // The first heartbeat is deliberately left without a reply, and the next one falling due is what
  // reports it.
  m_clock.advance(11000);
  EXPECT_EQ(next_message().type, kMsgHeartbeat);
  // The first went unanswered: told as a heartbeat result with tu -2.
  ASSERT_FALSE(m_notifier.results.empty());
  EXPECT_EQ(m_notifier.results.back().type, kHeartbeat);
  EXPECT_EQ(m_notifier.results.back().tu, -2);
  m_server.reply(kReplyHeartbeat, be32(0) + be32(0));
  pass_with_reply();
  EXPECT_EQ(m_notifier.results.back().tu, 0); // answered at once on the manual clock
}

TEST_F(WorkerTest, RedirectMovesToTheNewServerAndDropsTheOld) {
  FakeServer target;
  log_in();
  // The address travels as 7F 00 00 01. The notifier gets it in network byte order, hence the
  // htonl() in the check below.
  m_server.reply(kReplyRedirect, be32(INADDR_LOOPBACK) + be16(target.port()));
  pass_with_reply();
  ASSERT_EQ(m_notifier.redirects.size(), 1u);
  EXPECT_EQ(m_notifier.redirects[0].port, target.port());
  EXPECT_EQ(m_notifier.redirects[0].ip, htonl(INADDR_LOOPBACK));
  // The old server is gone after that pass; the new one logs in.
  ASSERT_EQ(m_worker.imp()->servers().size(), 1u);
  EXPECT_EQ(m_worker.imp()->servers().begin()->second.name, "redirect");
  std::string login;
  // Same pattern as next_message(), which listens only to m_server and would not hear the new
  // target.
  for (int i = 0; i < 3 && login.empty(); ++i) {
    m_clock.advance(CVmPeerTrackerWorker::kPassMs);
    m_worker.run_pass();
    login = target.receive(i == 2 ? 2000 : 20);
  }
  ASSERT_FALSE(login.empty());
  EXPECT_EQ(decoded(login).type, kMsgLogin);
}

TEST_F(WorkerTest, UnansweredLoginsRetryOnScheduleThenSwitchToTcp) {
  m_worker.login(&m_notifier, &m_querier, m_info);
  EXPECT_EQ(next_message().type, kMsgLogin);
  // Each failure waits 10 s for a reply, then 10, 30, 50, 100 s before the next login.
  for (int64_t wait_s : {10, 30, 50, 100}) {
    m_clock.advance(10001);
    // The handler fails during its run and manage_servers() calls retry_login() later in the same
    // pass, so the state seen afterwards is already kWaitLogin.
    m_worker.run_pass(); // login time-out: failed, then retry scheduled
    EXPECT_EQ(handler().state(), kWaitLogin);
    EXPECT_EQ(m_notifier.relogins.back(), 3u);
    // One millisecond short of the wait, so neither pass may send; the 2 ms added further down
    // take the clock past it.
    m_clock.advance(wait_s * 1000 - 1);
    m_worker.run_pass();
    m_worker.run_pass();
    EXPECT_TRUE(m_server.nothing_waiting()) << wait_s;
    m_clock.advance(2);
    EXPECT_EQ(next_message().type, kMsgLogin) << wait_s;
  }
  // Fifth failure in a row: the retry index is 4, past the end of the schedule, so the server is
  // moved to TCP and the index starts again at 0.
  m_clock.advance(10001);
  m_worker.run_pass();
  const auto& info = m_worker.imp()->servers().begin()->second;
  EXPECT_EQ(info.handler->is_udp(), 0);
  EXPECT_EQ(info.switch_count, 1u);
  EXPECT_EQ(info.retry_index, 0u);
}

TEST_F(WorkerTest, ReloginSendsLoginWithSequenceZeroAndTellsReason4) {
  log_in(/*timeout_s=*/600, /*interval_s=*/10);
  // Without a heartbeat first, the sequence could still be at its starting value and the check for
  // zero below would prove little.
  m_clock.advance(11000); // one heartbeat moves the sequence on
  EXPECT_EQ(next_message().type, kMsgHeartbeat);
  m_worker.relogin(m_info, 255, true);
  const ptv_command_data login = next_message();
  EXPECT_EQ(login.type, kMsgLogin);
  EXPECT_EQ(login.sequence, 0);
  EXPECT_EQ(m_notifier.relogins.back(), 4u);
  // Login pending was still set from the first login: told as tu -1.
  EXPECT_EQ(m_notifier.results.back().type, kLogin);
  EXPECT_EQ(m_notifier.results.back().tu, -1);
}

TEST_F(WorkerTest, LogoutSaysGoodbyeOverUdp) {
  log_in();
  m_worker.logout();
  // No pass is run after logout(), so the goodbye has to be sent by that call itself.
  const std::string bytes = m_server.receive();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(decoded(bytes).type, kMsgLogout);
  EXPECT_EQ(m_worker.dns_phase(), CVmPeerTrackerWorker::kDnsStopping);
  EXPECT_EQ(m_notifier.results.back().type, kLogout);
}

// Every dump line of the client carries the category's tag once.
TEST_F(WorkerTest, DumpLinesCarryTheirTagOnce) {
  ScopedTempHome home;
  // 25 is the dump category used by the worker's own code; it is switched on before the dump
  // starts.
  config_set_int(CVmConditionDump::kFirstItem + 25, 1);
  ASSERT_EQ(CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual), 0);
  testing::internal::CaptureStdout();
  m_worker.login(&m_notifier, &m_querier, m_info);
  next_message();
  // The capture is ended and the dump shut down before the checks, so a failed check leaves
  // neither of them active.
  const std::string out = testing::internal::GetCapturedStdout();
  CVmConditionDump::destroy_instance();
  for (const char* line : {"[ptv component]:|DNS|host=", "[ptv component]:|udp connect|ip=127.0.0.1|port=",
                           "[ptv component]:|login|ip=127.0.0.1|port="}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // A tag written twice would put a second one right after the first one's colon, which is the
  // text searched for here.
  EXPECT_EQ(out.find(":[ptv component]"), std::string::npos) << out;
}

TEST_F(WorkerTest, SameTrackerListTwiceAddsEachServerOnce) {
  VM::settings_set("peer_tracker_host_1", "");
  m_worker.login(&m_notifier, &m_querier, m_info);
  tracker_list_info_t list;
  list.count = 2;
  list.lists[0].count = 2;
  list.lists[0].entries[0] = {0x7F000001, 9001};
  list.lists[0].entries[1] = {0x7F000001, 9002}; // only a group's first address is used
  list.lists[1].count = 1;
  list.lists[1].entries[0] = {0x7F000001, 9003};
  m_worker.set_tracker_addrs(list);
  // The second list finds both addresses already in the table and add_server() skips them, leaving
  // ports 9001 and 9003.
  m_worker.set_tracker_addrs(list);
  m_worker.run_pass();
  ASSERT_EQ(m_worker.imp()->servers().size(), 2u);
  // The port forms the high part of the map key, so the server on port 9001 comes first.
  EXPECT_EQ(m_worker.imp()->servers().begin()->second.name, "location visitor");
}

TEST(PeerTrackerTcpHandler, StreamBytesSplitAnywhereGiveOneReply) {
  ptv_command_data reply_cmd;
  reply_cmd.type = kMsgHeartbeat; // any well-formed message will do
  const std::string bytes = encode_ptv_message(reply_cmd);
  // Every split point is tried, including those inside the 16-byte header, with a fresh handler
  // each time so no bytes carry over.
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    CVmPeerTrackerTcpHandler handler(htonl(INADDR_LOOPBACK), 1);
    handler.on_data(reinterpret_cast<const uint8_t*>(bytes.data()), cut);
    handler.on_data(reinterpret_cast<const uint8_t*>(bytes.data()) + cut, bytes.size() - cut);
    EXPECT_EQ(handler.queued_replies(), 1u) << cut;
    const uint8_t junk[8] = {}; // a total length below 16: dropped, nothing queued
    handler.on_data(junk, sizeof(junk));
    // A complete message after the junk must still be queued, which shows that dropping bad bytes
    // does not block the stream.
    handler.on_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(handler.queued_replies(), 2u) << cut;
  }
}

} // namespace peer_tracker_worker_test
} // namespace ptv
