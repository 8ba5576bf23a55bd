/*
 * Drives a CVmUIConnection with framed protobuf messages as a client would send them, and checks
 * the replies it writes. Requests leave the connection as records on pump queue 0; results wait on
 * queue 1 until a connection takes one and turns it into a reply. The first tests cover framing
 * and directly answered commands, the later ones post result records by hand or let pump().run()
 * have a fake task side produce them. Where the task side takes part the order is fixed: take in
 * the request, run the pump, then run another pass to collect the reply.
 */
#include "kernel/LocalIO/CVmUIConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/CVmUIReplyRoutes.h"
#include "kernel/LocalIO/VmLocalIOTestSupport.h"
#include "kernel/LocalIO/VmReplyRecords.h"
#include "kernel/LocalIO/testing/CVmFakeTaskAnalysis.h"
#include "plugin/Dump/VmConfig.h"

namespace {

using vmtest::frame_of;
using vmtest::ui_msg;

// Holds one connection under test on top of the shared pump and global state of LocalIOTest. Tests
// that need a second client build another CVmUIConnection with an id of its own.
class UIConnectionTest : public vmtest::LocalIOTest {
protected:
  void SetUp() override {
    LocalIOTest::SetUp();
    // Result records name their connection by this id: those built below with connection_id 9 come
    // back to conn, while 10 and 77 stand for others.
    conn.set_id(9);
  }
  // Feeds bytes, runs one process(), returns the replies it produced.
  std::vector<vmtest::Reply> feed(const std::string& bytes) {
    // Bytes are added to whatever an earlier feed() left unconsumed, so a frame may be split over
    // several calls.
    conn.append_input(bytes.data(), bytes.size());
    EXPECT_EQ(conn.process(), 0);
    std::string out;
    conn.take_output(out);
    return vmtest::replies_of(out);
  }
  // With no new bytes, process() still sends a waiting result, so one pass() yields the reply to
  // one record posted on queue 1.
  std::vector<vmtest::Reply> pass() { return feed(""); }
  template <class T>
  std::unique_ptr<T> take_request(int32_t expected_id) {
    // Takes the next record off queue 0, where requests wait for the task side. The returned
    // pointer owns the record, and callers assert it is non-null before reading its fields.
    auto m = take(0);
    EXPECT_EQ(m.first, expected_id);
    return std::unique_ptr<T>(message::record_cast<T>(m.second));
  }
  // The cast is unchecked: it holds only while the pump's ui_analysis() really is a
  // CVmFakeTaskAnalysis.
  CVmFakeTaskAnalysis& fake() { return *static_cast<CVmFakeTaskAnalysis*>(pump().ui_analysis()); }

  CVmUIConnection conn;
};

TEST_F(UIConnectionTest, HelloIsAnsweredWithItsSerial) {
  auto hello = ui_msg(UI_HELLO, 1);
  hello.mutable_m_hello_msg()->set_cur_tick(5);
  auto replies = feed(frame_of(hello));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.command(), UI_RESP_HELLO);
  EXPECT_EQ(replies[0].msg.serial_number(), 1);
  EXPECT_TRUE(replies[0].msg.has_m_hello_resp());
  // A reply's extra holds the bytes sent beside its protobuf message. Hello needs none, while the
  // task queries further down put their records there.
  EXPECT_TRUE(replies[0].extra.empty());
}

TEST_F(UIConnectionTest, FramesAreHandledInOrderAndPartialOnesWait) {
  const std::string third = frame_of(ui_msg(UI_GET_PEER_ID, 3));
  // Five bytes of the third frame are its whole 4-byte length field and one byte of the next
  // field, so the length is known but the frame is incomplete and must stay buffered.
  auto replies = feed(frame_of(ui_msg(UI_HELLO, 1)) + frame_of(ui_msg(UI_GET_MAC, 2)) + third.substr(0, 5));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].msg.serial_number(), 1);
  EXPECT_EQ(replies[1].msg.command(), UI_RESP_MAC);
  EXPECT_EQ(replies[1].msg.m_get_mac_resp().mac().size(), 6u);
  EXPECT_EQ(conn.input().size(), 5u);
  // Sending only the remainder proves that the five buffered bytes were kept intact and in front
  // of the new ones.
  replies = feed(third.substr(5));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.command(), UI_RESP_PEER_ID);
  EXPECT_EQ(replies[0].msg.m_get_peer_id_resp().peer_id().size(), 20u);
  EXPECT_TRUE(conn.input().empty());
}

// A frame whose M is larger than the bytes after the length fields empties
// the receive buffer, a frame queued behind it included; the connection is
// not closed and the next frame is answered.
TEST_F(UIConnectionTest, MalformedFramesAreDroppedAndTheConnectionGoesOn) {
  std::string bad_m;
  // L is 6, which matches what follows: 4 bytes for the M field and 2 for "xy". Only M is wrong
  // here, so the drop is due to M and not to the frame length.
  VM::frame_write_u32(bad_m, 6);
  VM::frame_write_u32(bad_m, 500); // M beyond every byte received
  bad_m += "xy";
  auto replies = feed(bad_m + frame_of(ui_msg(UI_HELLO, 4)));
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(conn.input().empty());
  replies = feed(frame_of(ui_msg(UI_HELLO, 4)));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.serial_number(), 4);

  std::string bad_l;
  // L counts the 4 bytes of the M field, so 2 is too short for any frame, even one with an empty
  // message.
  VM::frame_write_u32(bad_l, 2);
  replies = feed(bad_l + "zzzzzzzz");
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(conn.input().empty());
  EXPECT_EQ(feed(frame_of(ui_msg(UI_HELLO, 5))).size(), 1u);
}

// A message length beyond its frame but within the bytes received keeps the
// frame: only the frame's own bytes are parsed, never the bytes behind it.
TEST_F(UIConnectionTest, MessageLengthBeyondItsFrameReadsOnlyTheFrame) {
  const std::string message = ui_msg(UI_HELLO, 1).SerializeAsString();
  // Protobuf parses concatenated messages as one, with the later scalar value winning. If parsing
  // ran past the frame, the reply would carry serial 77 instead of 1, which makes an overrun
  // visible.
  const std::string behind = ui_msg(UI_HELLO, 77).SerializeAsString();
  std::string frame;
  // L is exact, the message plus the 4-byte M field. M claims the bytes of both messages, so it
  // stays within what was received but passes the end of the frame.
  VM::frame_write_u32(frame, static_cast<uint32_t>(message.size() + 4));
  VM::frame_write_u32(frame, static_cast<uint32_t>(message.size() + behind.size()));
  frame += message;
  const auto replies = feed(frame + behind);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.command(), UI_RESP_HELLO);
  EXPECT_EQ(replies[0].msg.serial_number(), 1);
}

// A length the frame cap refuses never closes the application's connection:
// a negative one (as a signed field) empties the buffer; a positive one is
// dropped as its bytes arrive, none of them held, and the frame after it is
// answered.
TEST_F(UIConnectionTest, OversizedOrNegativeLengthKeepsTheConnection) {
  // Read as signed 32-bit numbers these are the lowest value, -1 and -4. The last one gives 0 when
  // the 4 bytes of the length field are added in 32 bits, so a check made after that sum could
  // miss it.
  for (const uint32_t length : {0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu}) {
    std::string bad;
    VM::frame_write_u32(bad, length);
    EXPECT_TRUE(feed(bad + "garbage").empty()) << length;
    EXPECT_TRUE(conn.input().empty()) << length;
    // A hello after each bad length shows that no state of the dropped input is left over to
    // swallow the next frame.
    ASSERT_EQ(feed(frame_of(ui_msg(UI_HELLO, 3))).size(), 1u) << length;
  }

  // One above the cap is the smallest length that is refused, which also keeps the number of bytes
  // to feed as low as possible.
  const uint32_t huge = VM::kMaxFrameLength + 1;
  std::string head;
  VM::frame_write_u32(head, huge);
  VM::frame_write_u32(head, 0);
  EXPECT_TRUE(feed(head).empty());
  const std::string chunk(1 << 20, 'z');
  // L covers the M field too, and its 4 bytes have already gone out in head, so huge - 4 bytes
  // remain.
  size_t left = huge - 4; // the frame's bytes after the two length fields
  // Stops with at most one chunk left, so that the tail of the oversized frame and the following
  // hello can arrive in the same feed.
  while (left > chunk.size()) {
    EXPECT_TRUE(feed(chunk).empty());
    // Checked after each 1 MiB chunk, because a buffer that grew and was cleared only at the end
    // would pass a single final check.
    ASSERT_LT(conn.input().size(), 16u) << "the oversized frame's bytes are held";
    left -= chunk.size();
  }
  // The boundary falls inside this input: exactly left bytes belong to the dropped frame. Counting
  // one too many or too few would damage the hello behind them.
  const auto replies = feed(chunk.substr(0, left) + frame_of(ui_msg(UI_HELLO, 4)));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.serial_number(), 4);
  EXPECT_TRUE(conn.input().empty());
}

TEST_F(UIConnectionTest, PlayStatesAllPostUnderOneId) {
  for (int32_t command : {UI_TASK_PLAY_STATE, UI_TASK_PLAY_STATE_2, UI_TASK_PLAY_STATE_3}) {
    auto msg = ui_msg(command);
    msg.set_hash_id(vmtest::hash_bytes('p'));
    // Both frame_of() temporaries live until the end of the statement, so the data pointer is
    // valid during the call. They are separate strings, and the size of one fits the other because
    // the same message is framed twice.
    conn.append_input(frame_of(msg).data(), frame_of(msg).size());
    // Only the intake half is run here, which leaves the record on queue 0 for the test to take.
    conn.receive_requests();
    auto r = take_request<message::taskplaystate>(UI_TASK_PLAY_STATE);
    ASSERT_TRUE(r);
    // The posted id is the same for all three commands, so the record's command field is what
    // still tells them apart.
    EXPECT_EQ(r->command, command);
  }
}

TEST_F(UIConnectionTest, RequestRecordsCarryTheirFields) {
  auto modify = ui_msg(UI_MODIFY_JSON, 21);
  modify.set_hash_id(vmtest::hash_bytes('m'));
  auto* add = modify.mutable_m_add_task();
  add->set_sub_index(4);
  add->set_father_hash_id(vmtest::hash_bytes('f'));
  add->set_vmp_file_path("a");
  add->set_vmp_url("b");
  add->set_file_save_path("c");
  add->set_xml_save_path("/x.json");
  conn.append_input(frame_of(modify).data(), frame_of(modify).size());
  conn.receive_requests();
  auto tele = take_request<message::teleplay>(UI_MODIFY_JSON);
  ASSERT_TRUE(tele);
  // The record carries the kernel's routing serial, which leads back to
  // this connection and the client's serial.
  const auto route = CVmUIReplyRoutes::find(tele->serial);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->connection, 9);
  EXPECT_EQ(route->serial, 21);
  // The request sets sub index 4, a father hash and a hash, yet for UI_MODIFY_JSON none of them
  // reaches the record. A handler shared with the add command must keep this difference.
  EXPECT_EQ(tele->sub_index, 0);
  EXPECT_TRUE(tele->father_hash.is_zero());
  EXPECT_TRUE(tele->hash.is_zero());
  EXPECT_EQ(tele->xml_save_path, L"/x.json");

  // 297 reads its hash as 40 hex digits: 20 raw bytes give the zero hash.
  for (const auto& [hash_text, zero] :
       std::vector<std::pair<std::string, bool>>{{vmtest::hash_bytes('r'), true},
                                                 {std::string(40, 'A'), false},
                                                 {std::string(39, 'A') + "g", true}}) {
    // The three texts separate length from content: the last has the right 40 characters, but its
    // final g is no hex digit, and that alone gives the zero hash.
    auto small = ui_msg(UI_ADD_SMALL_VIDEO_TASK);
    small.set_hash_id(hash_text);
    small.mutable_m_add_small_video_task()->set_media_name("clip");
    small.mutable_m_add_small_video_task()->set_task_size(10);
    small.mutable_m_add_small_video_task()->set_is_http_task(true);
    conn.append_input(frame_of(small).data(), frame_of(small).size());
    conn.receive_requests();
    auto r = take_request<message::small_video_task>(UI_ADD_SMALL_VIDEO_TASK);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hash.is_zero(), zero) << hash_text;
    EXPECT_EQ(r->media_name, L"clip");
  }

  auto virt = ui_msg(UI_ADD_VIRTUAL_TASK, 2);
  virt.mutable_m_add_virtual_task()->set_url("vmp://u");
  virt.mutable_m_add_virtual_task()->set_file_save_path("/s");
  virt.mutable_m_add_virtual_task()->set_ui_param(3);
  virt.mutable_m_add_virtual_task()->set_hash_have_preload(std::string(40, '1'));
  conn.append_input(frame_of(virt).data(), frame_of(virt).size());
  conn.receive_requests();
  auto v = take_request<message::virtual_task>(UI_ADD_VIRTUAL_TASK);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->url, L"vmp://u");
  EXPECT_EQ(v->ui_param, 3);
  // Hex digits are read in pairs, so forty times '1' becomes bytes of 0x11. Copying the raw text
  // would give 0x31, the character code.
  EXPECT_EQ(v->hash_have_preload.data()[0], 0x11);
}

TEST_F(UIConnectionTest, IgnoredCommandsAreConsumedSilently) {
  auto bye = ui_msg(UI_BYE);
  bye.mutable_m_bye_mode()->set_mode(7);
  // All five frames go in together, so a command that left bytes behind or stopped the loop would
  // show up in the input check. 999 covers a command the connection has no handling for, and bye
  // uses mode 7 where a later test uses mode 1.
  auto replies = feed(frame_of(ui_msg(UI_DESTROY_BOOT_TASK)) + frame_of(ui_msg(UI_IGNORED_290)) +
                      frame_of(ui_msg(UI_IGNORED_295)) + frame_of(bye) + frame_of(ui_msg(999)));
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(conn.input().empty());
  // Silence toward the client is not enough: the task side must not receive a record either.
  EXPECT_EQ(pump().queue_size(0), 0u);
}

TEST_F(UIConnectionTest, FluxRepliesCutDifferently) {
  global_info().add_download_bytes(5ULL << 30, 0); // 5 GiB
  global_info().add_upload_bytes(3ULL << 20, 0);
  auto replies = feed(frame_of(ui_msg(UI_GET_DOWNLOAD_FLUX)) + frame_of(ui_msg(UI_GET_FLUX)));
  ASSERT_EQ(replies.size(), 2u);
  // This reply cuts the byte count to 32 bits before converting to MiB: 5 GiB modulo 4 GiB leaves
  // 1 GiB, which is 1024 MiB.
  EXPECT_EQ(replies[0].msg.m_get_download_flux_resp().download_flux(), 1024);
  // The other command converts the full 64-bit count, so the same 5 GiB gives 5120 MiB, and the 3
  // MiB uploaded give 3.
  EXPECT_EQ(replies[1].msg.m_get_flux_resp().download_flux(), 5120);
  EXPECT_EQ(replies[1].msg.m_get_flux_resp().up_flux(), 3);
}

TEST_F(UIConnectionTest, ByeModeOneUsesTheInactiveUploadSpeed) {
  // The value is in KiB/s and must be set before the bye frame is fed, as the resulting rate is
  // checked right after that one pass.
  config_set_int(69, 10);
  auto bye = ui_msg(UI_BYE);
  bye.mutable_m_bye_mode()->set_mode(1);
  EXPECT_TRUE(feed(frame_of(bye)).empty());
  // 10 KiB/s, adjusted by the usual rule without keep: max((r + 43008) / 2, r).
  EXPECT_EQ(global_info().max_upload_rate(), (10240u + 43008u) / 2);
}

TEST_F(UIConnectionTest, TrackerQueryWithoutTrackersAnswersAnEmptyList) {
  auto msg = ui_msg(UI_QUERY_TRACKER, 6);
  msg.set_hash_id(vmtest::hash_bytes('t'));
  auto replies = feed(frame_of(msg));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg.command(), UI_RESP_TRACKER);
  // No trackers is still an answer: the client gets a count of 0 with its own hash echoed rather
  // than no reply.
  EXPECT_EQ(replies[0].msg.m_query_tracker_resp().tracker_num(), 0);
  EXPECT_EQ(replies[0].msg.hash_id(), vmtest::hash_bytes('t'));
  EXPECT_TRUE(replies[0].extra.empty());
}

// --- replies built from pump results ---

TEST_F(UIConnectionTest, OneResultLeavesPerPassInPostingOrder) {
  for (int serial : {1, 2}) {
    auto r = std::make_unique<message::message_param>();
    // The serial is set here directly instead of being drawn by CVmUIReplyRoutes, and the reply
    // carries it unchanged.
    r->serial = serial;
    r->value = 0;
    post_record(1, UI_RESP_ADD_TASK, std::move(r));
  }
  // Both records are already waiting, so the single reply shows that a pass stops after one result
  // and leaves the second for the next pass.
  auto first = pass();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].msg.serial_number(), 1);
  EXPECT_EQ(first[0].msg.m_add_task_resp().err_code(), 0);
  auto second = pass();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].msg.serial_number(), 2);
  EXPECT_TRUE(pass().empty());
}

TEST_F(UIConnectionTest, TaskInfoReplies) {
  auto empty = std::make_unique<message::query_task_info>();
  empty->serial = 3;
  post_record(1, UI_QUERY_TASK_INFO, std::move(empty));
  auto r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.command(), UI_RESP_TASK_INFO);
  EXPECT_EQ(r[0].msg.m_query_task_info_resp().file_num(), 0);
  EXPECT_TRUE(r[0].extra.empty());

  auto two = std::make_unique<message::query_task_info>();
  two->tasks[VM::peer(vmtest::hash_bytes('a').data(), 20)].subfiles = {{L"1", 0, 1}, {L"2", 0, 2}, {L"3", 0, 3}};
  // Indexing alone creates a task without subfiles, which must count as a task but add nothing to
  // the subfile list.
  two->tasks[VM::peer(vmtest::hash_bytes('b').data(), 20)];
  // The copy has to be made before two is moved into the queue, since the pump owns the record
  // from then on.
  auto copy = std::make_unique<message::query_task_info>(*two);
  post_record(1, UI_QUERY_TASK_INFO, std::move(two));
  post_record(1, UI_QUERY_SUBFILE_INFO_ALL, std::move(copy));
  r = pass();
  ASSERT_EQ(r.size(), 1u);
  // file_num counts tasks, not files: two tasks give 2 although the first has three subfiles. The
  // extra bytes hold one fixed-size record per task.
  EXPECT_EQ(r[0].msg.m_query_task_info_resp().file_num(), 2);
  EXPECT_EQ(r[0].extra.size(), 2 * reply_record::kTaskInfoSize);
  r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.command(), UI_RESP_SUBFILE_INFO_ALL);
  // Here the count runs over subfiles of all tasks together, 3 from the first and 0 from the
  // second.
  EXPECT_EQ(r[0].msg.m_query_task_subfile_info_resp().sub_file_num(), 3);
  EXPECT_EQ(r[0].extra.size(), 3216u);
}

TEST_F(UIConnectionTest, SimpleInfoReplyJoinsSubfileNames) {
  auto q = std::make_unique<message::query_task_info>();
  q->serial = 8;
  auto& with = q->tasks[VM::peer(vmtest::hash_bytes('a').data(), 20)];
  with.subfiles = {{L"x.mp4", 0, 1}, {L"y.mp4", 0, 1}};
  with.progress = 500;
  with.file_save_path = L"/d";
  with.vmp_ready = true;
  q->tasks[VM::peer(vmtest::hash_bytes('b').data(), 20)];
  post_record(1, UI_QUERY_TASK_SIMPLE_INFO, std::move(q));
  auto r = pass();
  ASSERT_EQ(r.size(), 1u);
  const auto& msg = r[0].msg;
  EXPECT_EQ(msg.command(), UI_RESP_TASK_SIMPLE_INFO);
  ASSERT_EQ(msg.m_query_task_simple_info_resp_size(), 2);
  EXPECT_EQ(msg.m_query_task_simple_info_resp(0).hash_id(), vmtest::hash_bytes('a'));
  // Names are joined with '|' between them and none at the end. The second task has no subfiles
  // and yields an empty string, not a missing entry.
  EXPECT_EQ(msg.m_query_task_simple_info_resp(0).file_names(), "x.mp4|y.mp4");
  EXPECT_EQ(msg.m_query_task_simple_info_resp(0).download_progress(), 500);
  EXPECT_TRUE(msg.m_query_task_simple_info_resp(0).is_vmp_ok());
  EXPECT_EQ(msg.m_query_task_simple_info_resp(1).file_names(), "");
}

TEST_F(UIConnectionTest, EnumerationResults) {
  // Not loaded yet: task_num -1, no extra bytes.
  auto not_loaded = std::make_unique<message::manage_task_param_resp>();
  not_loaded->connection_id = 9;
  not_loaded->serial = 4;
  not_loaded->third = 0;
  post_record(1, UI_MANAGE_TASK, std::move(not_loaded));
  auto r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.command(), UI_RESP_ENUM_TASK);
  EXPECT_EQ(r[0].msg.m_enum_task_resp().task_num(), -1);
  EXPECT_TRUE(r[0].extra.empty());

  // Loaded, one task: ENUM_INFO in the extra bytes.
  auto loaded = std::make_unique<message::manage_task_param_resp>();
  loaded->connection_id = 9;
  loaded->third = 0;
  loaded->tasks_loaded = 1;
  // The first hash of the pair comes out as hash_id_son below; the second is left as a default
  // peer.
  loaded->hashes.emplace_back(VM::peer(vmtest::hash_bytes('s').data(), 20), VM::peer());
  // The lists from here on run parallel to hashes, one entry per task, so a record with more tasks
  // needs all of them at the same length.
  loaded->index = {9};
  loaded->index_code = {3}; // the order
  loaded->progress = {700};
  loaded->state = {1281};
  loaded->vmp_save_path = {L"/v"};
  loaded->file_save_path = {L"/f"};
  loaded->file_name = {L"name"};
  post_record(1, UI_MANAGE_TASK, std::move(loaded));
  r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.m_enum_task_resp().task_num(), 1);
  PBSocketInterface::ENUM_INFO info;
  // Unlike the fixed-size records of the task info reply, these extra bytes are themselves a
  // serialized protobuf message.
  ASSERT_TRUE(info.ParseFromString(r[0].extra));
  ASSERT_EQ(info.m_task_enum_info_size(), 1);
  EXPECT_EQ(info.m_task_enum_info(0).hash_id_son(), vmtest::hash_bytes('s'));
  EXPECT_EQ(info.m_task_enum_info(0).order(), 3);
  EXPECT_EQ(info.m_task_enum_info(0).progress(), 700);
  EXPECT_EQ(info.m_task_enum_info(0).file_name(), "name");
  // The record was given no URL, and the field is left unset rather than sent as an empty string.
  EXPECT_FALSE(info.m_task_enum_info(0).has_url());

  // A third value other than 0: freed without reply.
  auto other = std::make_unique<message::manage_task_param_resp>();
  other->connection_id = 9;
  other->third = 5;
  post_record(1, UI_MANAGE_TASK, std::move(other));
  EXPECT_TRUE(pass().empty());
  // An empty queue shows that the record was consumed; left in place it would hold up the results
  // behind it.
  EXPECT_EQ(pump().queue_size(1), 0u);
}

TEST_F(UIConnectionTest, EnumerationForAnotherConnectionIsRoutedOrDropped) {
  CVmUIConnection other;
  other.set_id(10);
  auto r = std::make_unique<message::manage_task_param_resp>();
  r->connection_id = 10;
  r->third = 0;
  post_record(1, UI_MANAGE_TASK, std::move(r));
  // conn takes the record but must not answer it itself, since the record names connection 10.
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(pump().queue_size(1), 0u); // appended to connection 10's output
  EXPECT_EQ(other.process(), 0);
  std::string out;
  other.take_output(out);
  EXPECT_EQ(vmtest::replies_of(out).size(), 1u);

  auto gone = std::make_unique<message::manage_task_param_resp>();
  gone->connection_id = 77; // no such connection any more
  gone->third = 0;
  post_record(1, UI_MANAGE_TASK, std::move(gone));
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(pump().queue_size(1), 0u); // not re-posted forever
}

// Two clients number their requests alike (each from 1, as separate
// processes do); whichever connection takes a result from the pump, the
// reply goes to the one that asked, with that client's serial.
TEST_F(UIConnectionTest, ResultsGoToTheConnectionThatAskedWhoeverTakesThem) {
  CVmUIConnection other;
  other.set_id(10);
  auto ask = [](CVmUIConnection& c, char hash) {
    auto query = ui_msg(UI_QUERY_TASK_INFO, 5);
    query.mutable_m_query_task_info()->set_task_num(1);
    // The queried hash travels behind the message as extra bytes of the frame, with task_num
    // saying how many there are.
    const std::string bytes = frame_of(query, vmtest::hash_bytes(hash));
    c.append_input(bytes.data(), bytes.size());
    // Using only receive_requests() keeps the asking connection from taking a result, so the test
    // decides who takes which one.
    EXPECT_EQ(c.receive_requests(), 0);
  };
  auto out_of = [](CVmUIConnection& c) {
    std::string out;
    c.take_output(out);
    return vmtest::replies_of(out);
  };
  ask(conn, 'a');
  ask(other, 'b');
  pump().run();
  // Two identical serials have become two separate results, and both are still waiting because no
  // connection has run since.
  ASSERT_EQ(pump().queue_size(1), 2u);
  // The other connection runs first and takes conn's result, then its own.
  EXPECT_EQ(other.send_next_result(), 0);
  EXPECT_EQ(other.send_next_result(), 0);
  auto mine = out_of(conn);
  auto theirs = out_of(other);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(mine[0].msg.serial_number(), 5);
  // The serials are both 5, so only the hash at the start of the extra bytes can prove that the
  // answers were not swapped.
  EXPECT_EQ(mine[0].extra.substr(0, 20), vmtest::hash_bytes('a'));
  EXPECT_EQ(theirs[0].msg.serial_number(), 5);
  EXPECT_EQ(theirs[0].extra.substr(0, 20), vmtest::hash_bytes('b'));

  // A client that has gone gets nothing, and nobody gets its answer.
  {
    // The connection is destroyed at the end of this scope while its request is still queued, so
    // the result turns up after its client has left.
    CVmUIConnection gone;
    gone.set_id(11);
    ask(gone, 'c');
  }
  pump().run();
  // conn takes the orphaned result and drops it. Falling back to the connection that took it would
  // hand one client another's answer.
  EXPECT_EQ(conn.send_next_result(), 0);
  EXPECT_TRUE(out_of(conn).empty());
  EXPECT_TRUE(out_of(other).empty());
  EXPECT_EQ(pump().queue_size(1), 0u);

  // A notice that no request asked for reaches every client.
  auto login = std::make_unique<message::loginserver_cmd>();
  login->count = 0;
  post_record(1, UI_RESP_LOGIN_SERVER_CMD, std::move(login));
  // One call by one connection is enough to put the notice into the output of both.
  EXPECT_EQ(other.send_next_result(), 0);
  EXPECT_EQ(out_of(conn).size(), 1u);
  EXPECT_EQ(out_of(other).size(), 1u);
}

TEST_F(UIConnectionTest, ReplyFieldsOfSmallerResults) {
  auto utc = std::make_unique<message::set_utc_resp>();
  utc->serial = 12;
  utc->error_code = 3;
  post_record(1, UI_RESP_SET_CHANNEL_UTC, std::move(utc));
  auto r = pass();
  ASSERT_EQ(r.size(), 1u);
  // IsInitialized() is false while a required protobuf field is unset. The record brings no
  // adjustment, so the reply has to fill in 0 explicitly.
  ASSERT_TRUE(r[0].msg.IsInitialized()); // adjustment_value is set
  EXPECT_EQ(r[0].msg.m_set_channel_utc_resp().error_code(), 3);
  EXPECT_EQ(r[0].msg.m_set_channel_utc_resp().adjustment_value(), 0);

  auto login = std::make_unique<message::loginserver_cmd>();
  login->count = 1;
  login->commands[5] = 6;
  post_record(1, UI_RESP_LOGIN_SERVER_CMD, std::move(login));
  r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.command(), UI_RESP_LOGIN_SERVER_CMD);
  EXPECT_EQ(r[0].msg.serial_number(), 0);
  EXPECT_EQ(r[0].msg.m_loginserver_resp().cmd_num(), 1);
  // One command, the pair 5 and 6, takes 8 extra bytes.
  EXPECT_EQ(r[0].extra.size(), 8u);

  auto boot = std::make_unique<message::message_param>();
  boot->hash = VM::peer(vmtest::hash_bytes('b').data(), 20);
  boot->value = 1;
  boot->first_text = L"/v";
  boot->second_text = L"/j";
  post_record(1, UI_RESP_BOOT_TASK, std::move(boot));
  r = pass();
  ASSERT_EQ(r.size(), 1u);
  // An unset serial also reads as 0, so only has_serial_number() can show that this notice carries
  // none.
  EXPECT_FALSE(r[0].msg.has_serial_number());
  EXPECT_EQ(r[0].msg.m_boot_task_resp().json_save_path(), "/j");

  for (int32_t dropped : {531, 542}) {
    post_record(1, dropped, std::make_unique<message::message_param>());
    // No reply may appear, and the queue check after the loop confirms that the records were
    // removed and not left waiting.
    EXPECT_TRUE(pass().empty());
  }
  EXPECT_EQ(pump().queue_size(1), 0u);
}

// The stand-in task side answers the whole road: add, enumerate, query.
TEST_F(UIConnectionTest, StandInTaskSideAnswersAddEnumerateAndQuery) {
  auto add = ui_msg(UI_ADD_VIRTUAL_TASK, 30);
  // The 40 hex digits in the URL become the task's hash: "CC" is the byte 0xcc, twenty times over,
  // as the reply shows below.
  add.mutable_m_add_virtual_task()->set_url("vmp://" + std::string(40, 'C') + "|mn=film");
  add.mutable_m_add_virtual_task()->set_file_save_path("/s");
  add.mutable_m_add_virtual_task()->set_ui_param(0);
  // This pass only posts the request. The reply needs pump().run() to produce the result and a
  // further pass to send it.
  feed(frame_of(add));
  pump().run();
  auto r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.command(), UI_RESP_ADD_VIRTUAL_TASK);
  EXPECT_EQ(r[0].msg.serial_number(), 30);
  EXPECT_EQ(r[0].msg.hash_id(), std::string(20, '\xcc'));

  auto enumerate = ui_msg(UI_MANAGE_TASK, 31);
  enumerate.mutable_m_manage_task()->set_manage_code(0);
  enumerate.mutable_m_manage_task()->set_value(0);
  enumerate.mutable_m_manage_task()->set_cur_tick(0);
  feed(frame_of(enumerate));
  pump().run();
  r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.command(), UI_RESP_ENUM_TASK);
  // The one task is the one added above, as the fake task side keeps it between requests.
  EXPECT_EQ(r[0].msg.m_enum_task_resp().task_num(), 1);

  auto query = ui_msg(UI_QUERY_TASK_DETAIL, 32);
  query.set_hash_id(std::string(20, '\xcc'));
  feed(frame_of(query));
  pump().run();
  r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.command(), UI_RESP_TASK_DETAIL);
  EXPECT_EQ(r[0].extra.size(), reply_record::kTaskDetailSize);

  // The task still exists, but an unloaded list must answer -1, which a client can tell from 0 for
  // an empty list.
  fake().set_tasks_loaded(false);
  feed(frame_of(enumerate));
  pump().run();
  r = pass();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.m_enum_task_resp().task_num(), -1);
}

} // namespace
