/*
 * Drives a player connection without a socket: a test frames protobuf requests, feeds the bytes to
 * append_input(), runs one process() pass and parses what take_output() yields. Storage comes from
 * a fake service holding one 600000-byte file under a 20-byte hash, and pump work waits in a queue
 * until a test calls pump().run(). The fixture installs the fake before on_start() and removes it
 * in TearDown(), so an answer depends on the request, the fake's stored limit and the pass in
 * which it is produced.
 */
#include "kernel/LocalIO/CVmPlayerConnection.h"

#include <gtest/gtest.h>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "kernel/LocalIO/VmLocalIOTestSupport.h"
#include "kernel/LocalIO/VmWebServerTestSupport.h"
#include "kernel/LocalIO/testing/CVmWebFakeServices.h"
#include "kernel/common/VmTempDir_test.h"

namespace player_connection_test {

using PBSocketInterface::PLAYER_MSG;
using PBSocketInterface::PLAYER_MSG_RESP;

struct Answer {
  PLAYER_MSG_RESP msg;
  std::string extra;
};

// Takes its own copy because it cuts parsed frames off the front. The loop ends at whatever
// next_frame() does not call complete, and the emptiness check after it turns leftover or
// malformed output into a test failure.
std::vector<Answer> answers_of(std::string bytes) {
  std::vector<Answer> out;
  for (;;) {
    VM::FrameView frame;
    if (VM::next_frame(bytes, frame) != VM::FrameStatus::kComplete) break;
    Answer a;
    EXPECT_TRUE(a.msg.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())));
    a.extra = std::string(frame.extra);
    out.push_back(std::move(a));
    bytes.erase(0, frame.size);
  }
  EXPECT_TRUE(bytes.empty());
  return out;
}

class PlayerConnectionTest : public vmtest::LocalIOTest {
protected:
  void SetUp() override {
    LocalIOTest::SetUp();
    // Longer than the 524288-byte read buffer, and long enough for the largest successful read
    // here, which ends at byte 71000.
    m_data = vmweb::pattern_bytes(600000);
    vmweb::write_file(m_dir.file("m.mp4"), m_data);
    m_fake.add_vod_task(VM::peer(m_hash.data(), 20), {{L"m.mp4", m_dir.file("m.mp4"), 0}});
    web_server_services_install(&m_fake);
    m_connection.on_start(0);
  }
  void TearDown() override {
    // The services pointer is global and m_fake dies with the fixture, so it must be cleared here
    // or the next test would find a dangling pointer.
    web_server_services_install(nullptr);
    LocalIOTest::TearDown();
  }
  PLAYER_MSG request(int32_t command) const {
    PLAYER_MSG msg;
    msg.set_command(command);
    msg.set_hash_id(m_hash);
    msg.set_file_name("m.mp4");
    return msg;
  }
  PLAYER_MSG read(int64_t offset, int32_t len) const {
    PLAYER_MSG msg = request(PLAYER_READ_BUFFER);
    msg.mutable_m_read_buffer()->set_offset(offset);
    msg.mutable_m_read_buffer()->set_len(len);
    msg.mutable_m_read_buffer()->set_situation(0);
    return msg;
  }
  // Delivers bytes, runs one process() and returns the answers it produced.
  std::vector<Answer> deliver(const std::string& bytes, int32_t expect = 0) {
    // One call is one pass: everything in bytes is parsed together, which is what the burst and
    // one-answer-per-pass tests rely on. An empty string still runs a pass.
    m_connection.append_input(bytes.data(), bytes.size());
    EXPECT_EQ(m_connection.process(), expect);
    std::string out;
    m_connection.take_output(out);
    return answers_of(out);
  }

  VM::test::TempDir m_dir;
  const std::string m_hash = std::string(20, '\x5A');
  std::string m_data;
  CVmWebFakeServices m_fake;
  // Declared last, so it is destroyed before the fake services and the directory it reads from.
  CVmPlayerConnection m_connection;
};

TEST_F(PlayerConnectionTest, ReadsAnswerAtOnceWithTheDataOrLengthZero) {
  auto answers = deliver(vmtest::frame_of(read(1000, 70000)));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].msg.command(), PLAYER_RESP_READ_BUFFER);
  EXPECT_EQ(answers[0].msg.hash_id(), m_hash);
  EXPECT_EQ(answers[0].msg.m_read_buffer_resp().len(), 70000);
  EXPECT_EQ(answers[0].msg.m_read_buffer_resp().offset(), 1000);
  EXPECT_EQ(answers[0].extra, m_data.substr(1000, 70000));

  // With 1000 bytes stored, the read of 200 at 900 would need byte 1099. It gets length 0 and no
  // data rather than the 100 bytes that are there. The other cases are zero, negative and
  // over-buffer lengths and a 5-byte hash; each still gets exactly one answer, so a player is not
  // left waiting.
  m_fake.set_stored_limit(VM::peer(m_hash.data(), 20), 1000);
  PLAYER_MSG short_hash = read(0, 10);
  short_hash.set_hash_id("short");
  for (const PLAYER_MSG& msg : {read(900, 200), read(0, 0), read(0, -1),
                                read(0, CVmPlayerConnection::kDataBufferBytes + 1), short_hash}) {
    answers = deliver(vmtest::frame_of(msg));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].msg.m_read_buffer_resp().len(), 0);
    EXPECT_TRUE(answers[0].extra.empty());
  }
}

TEST_F(PlayerConnectionTest, IdenticalRequestsInOneBurstRunOnce) {
  const std::string frame = vmtest::frame_of(read(0, 16));
  // Two copies in one pass give one answer, while the same frame in two later passes is answered
  // both times: the comparison does not carry over between passes.
  EXPECT_EQ(deliver(frame + frame).size(), 1u);
  EXPECT_EQ(deliver(frame).size(), 1u);
  EXPECT_EQ(deliver(frame).size(), 1u);
  // In the order A, B, A all three run, so a repeat is dropped when it directly follows its twin,
  // not when it merely occurs earlier in the pass.
  EXPECT_EQ(deliver(frame + vmtest::frame_of(read(16, 16)) + frame).size(), 3u);
}

TEST_F(PlayerConnectionTest, PumpRequestsAreAnsweredOnePerLaterPass) {
  PLAYER_MSG key = request(PLAYER_SET_KEY_DATA);
  key.mutable_m_set_key_data_info()->set_pos(5);
  key.mutable_m_set_key_data_info()->set_len(10);
  PLAYER_MSG position = request(PLAYER_SET_POSITION);
  position.mutable_m_set_position()->set_offset(77);
  const std::string bytes = vmtest::frame_of(request(PLAYER_GET_FILE_SIZE)) +
                            vmtest::frame_of(request(PLAYER_GET_FILE_BITFIELD)) +
                            vmtest::frame_of(key) + vmtest::frame_of(position);
  // The pass that parses these requests answers none of them; they are queued, and results can
  // exist only after the pump has run.
  EXPECT_TRUE(deliver(bytes).empty());
  EXPECT_EQ(pump().queue_size(CVmMessagePump::kPlayerRequests), 4u);
  pump().run(); // the stand-in analysis answers 772-774 with -1; 775 gets nothing
  std::vector<int32_t> commands;
  // Four passes for three results: the spare one comes back empty, which shows that the position
  // request produces no answer. The order of the answers is the order of the requests.
  for (int pass = 0; pass < 4; ++pass) {
    const auto answers = deliver("");
    ASSERT_LE(answers.size(), 1u);
    if (answers.empty()) continue;
    commands.push_back(answers[0].msg.command());
    EXPECT_EQ(answers[0].msg.hash_id(), m_hash);
  }
  EXPECT_EQ(commands, (std::vector<int32_t>{PLAYER_RESP_FILE_SIZE, PLAYER_RESP_FILE_BITFIELD,
                                            PLAYER_RESP_SET_KEY_DATA}));
}

TEST_F(PlayerConnectionTest, SubPieceCountsAndSilentCommands) {
  PLAYER_MSG count = request(PLAYER_GET_DOWNLOADED_SUBPIECES_BY_OFFSET);
  count.mutable_m_get_downloaded_subpieces_by_offset()->set_offset(0);
  count.mutable_m_get_downloaded_subpieces_by_offset()->set_len(65536);
  // 65536 bytes make 4 sub-pieces of 16384, and the stored 32768 bytes cover 2 of them.
  m_fake.set_stored_limit(VM::peer(m_hash.data(), 20), 32768);
  auto answers = deliver(vmtest::frame_of(count));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].msg.command(), PLAYER_RESP_DOWNLOADED_SUBPIECES);
  EXPECT_EQ(answers[0].msg.m_get_downloaded_subpieces_resp().total(), 4);
  EXPECT_EQ(answers[0].msg.m_get_downloaded_subpieces_resp().downloaded(), 2);
  // A well-formed hash that no task owns is told apart from "nothing downloaded" by -1 in both
  // counts.
  count.set_hash_id(std::string(20, '\x01'));
  answers = deliver(vmtest::frame_of(count));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].msg.m_get_downloaded_subpieces_resp().total(), -1);
  EXPECT_EQ(answers[0].msg.m_get_downloaded_subpieces_resp().downloaded(), -1);

  PLAYER_MSG actions = request(PLAYER_REPORT_USER_ACTIONS);
  actions.mutable_m_report_user_actions()->set_action_type(1);
  actions.mutable_m_report_user_actions()->set_from_pos(2);
  actions.mutable_m_report_user_actions()->set_to_pos(3);
  PLAYER_MSG report = request(PLAYER_REPORT);
  report.set_file_name("dt=play&x=1");
  const std::string bytes = vmtest::frame_of(request(PLAYER_HELLO)) +
                            vmtest::frame_of(request(PLAYER_IGNORED_771)) +
                            vmtest::frame_of(request(779)) + vmtest::frame_of(actions) +
                            vmtest::frame_of(report);
  EXPECT_TRUE(deliver(bytes).empty());
  // Silence alone could mean the frames were left unparsed; empty input proves they were consumed,
  // and the empty queue that none was passed on to the pump.
  EXPECT_TRUE(m_connection.input().empty());
  EXPECT_EQ(pump().queue_size(CVmMessagePump::kPlayerRequests), 0u);
}

TEST_F(PlayerConnectionTest, FramesArriveInPiecesAndBadFramesClose) {
  const std::string frame = vmtest::frame_of(read(0, 8));
  // Sends all but the last byte, one per pass. Each pass must return 0, so an incomplete frame is
  // kept as input and not treated as malformed.
  for (size_t i = 0; i + 1 < frame.size(); ++i)
    EXPECT_TRUE(deliver(frame.substr(i, 1)).empty());
  EXPECT_EQ(deliver(frame.substr(frame.size() - 1)).size(), 1u);

  std::string negative;
  VM::frame_write_u32(negative, 0x80000000u); // a length that is negative as int32
  VM::frame_write_u32(negative, 0);
  std::string inner;
  VM::frame_write_u32(inner, 8); // L = 8 but M = 9 > L - 4
  VM::frame_write_u32(inner, 9);
  inner += "xxxx";
  // A length of 2 cannot even hold the 4-byte inner length that it counts.
  std::string tiny;
  VM::frame_write_u32(tiny, 2);
  VM::frame_write_u32(tiny, 0);
  for (const std::string& bad : {negative, inner, tiny}) {
    // A new connection for each case, so bytes left by one bad frame cannot cause the next
    // failure.
    CVmPlayerConnection connection;
    connection.on_start(0);
    connection.append_input(bad.data(), bad.size());
    EXPECT_EQ(connection.process(), -1);
  }
}

} // namespace player_connection_test
