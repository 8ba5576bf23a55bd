// Kernel replies through the bridge: reply entities decoded from golden
// record bytes, their notifications on the task queue and the main queue,
// and the download engine forwarding them to its delegates.

#include "app/Download/VmpDownloadEngine.h"
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Download/VmpKernelNotifications.h"
#include "app/Download/VmpKernelReportService.h"
#include "app/Download/VmpP2PServiceEnumTaskInfoRespEntity.h"
#include "app/Download/VmpP2PServiceQueryDetailInfoRespEntity.h"
#include "app/Download/VmpP2PServiceQueryPeerInfoRespEntity.h"
#include "app/Download/VmpP2PServiceQueryTrackInfoRespEntity.h"

using namespace vmp_test;
namespace note = vmp_kernel_note;

namespace {

// Lower case matters: the hashes are packed to 20 bytes for the replies and compared as text with
// what the notifications give back.
const std::string kHashA = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";
const std::string kHashB = "ffeeddccbbaa99887766554433221100ffeeddcc";

// Writes v in place, lowest byte first: 640 (0x280) becomes 80 02 00 00. The string must already
// hold at least o + 4 bytes.
void putU32(std::string& b, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[o + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One task-information record as the kernel writes it.
std::string taskRecord(const std::string& hashHex, uint32_t progress, int64_t size, const std::wstring& name,
                       int32_t error = 0) {
  // The size follows from the layout: the name field starts at 88 and has 260 units of four bytes,
  // which ends at 1128, and one last 32-bit value makes 1132. Bytes not written below stay zero.
  std::string r(1132, '\0');
  r.replace(0, 20, VMStringTrans::hashID20FromHashID40(hashHex));
  r.replace(20, 20, std::string(20, '\x5A')); // reserved bytes are ignored
  putU32(r, 40, 7);
  putU32(r, 44, static_cast<uint32_t>(error));
  putU32(r, 48, progress);
  // Fixed values that the tests expect back: 123456 as the download speed and, at offset 60, 42 as
  // the needed time.
  putU32(r, 52, 123456);
  putU32(r, 60, 42);
  // The 64-bit size is stored as two words, low word first. 3000000000 gives 0xB2D05E00 and 0; its
  // top bit is set, so a decoder that read the low word as signed would return a negative size.
  putU32(r, 72, static_cast<uint32_t>(size));
  putU32(r, 76, static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32));
  // A name of 260 characters fills the field and leaves no zero at its end, so the decoder has to
  // stop at the field's limit by itself.
  for (size_t i = 0; i < name.size() && i < 260; ++i)
    putU32(r, 88 + 4 * i, static_cast<uint32_t>(name[i]));
  putU32(r, 1128, 3);
  return r;
}

// The count is passed apart from the payload so that tests can make the two disagree.
PBSocketInterface::UI_MSG_RESP taskInfoReply(int32_t count, const std::string& payload) {
  auto r = makeReply(UI_RESP_TASK_INFO, 9);
  r.mutable_m_query_task_info_resp()->set_file_num(count);
  r.set_payload(payload);
  r.set_payload_len(static_cast<int32_t>(payload.size()));
  return r;
}

class KernelRepliesTest : public BridgeTest {
protected:
  // The base constructor has installed the fake by now, so each test body begins after the
  // handshake, with an empty call log.
  KernelRepliesTest() { startReady(); }
};

TEST_F(KernelRepliesTest, TaskInformationRecordsDecodeInOrderOnBothQueues) {
  // One reply feeds both lists, with one notification per record. The task-queue list is full
  // after drain(), the main-queue list only after pump().
  auto& onTask = record(note::kQueryTaskInfo);
  auto& onMain = record(note::kQueryTaskListInfo);
  const std::wstring longName(260, L'片'); // the whole field, no terminator
  m_kernel->reply(taskInfoReply(2, taskRecord(kHashA, 500, 3000000000LL, L"第一集.mp4", 2) +
                                       taskRecord(kHashB, 1000, 5, longName)));
  drain();
  ASSERT_EQ(onTask.size(), 2u);
  EXPECT_EQ(onTask[0].user_info.at(note::kHashId), pf::Value(kHashA));
  EXPECT_EQ(onTask[0].user_info.at(note::kDownloadProgress), pf::Value(500));
  EXPECT_EQ(onTask[0].user_info.at(note::kDownloadSpeed), pf::Value(123456));
  EXPECT_EQ(onTask[0].user_info.at(note::kNeedTime), pf::Value(42));
  EXPECT_EQ(onTask[0].user_info.at(note::kFileSize), pf::Value(3000000000LL));
  EXPECT_EQ(onTask[0].user_info.at(note::kErrorCode), pf::Value(2));
  EXPECT_EQ(onTask[1].user_info.at(note::kHashId), pf::Value(kHashB));
  EXPECT_TRUE(onMain.empty()) << "the diagnostic notifications wait for the main queue";
  pump();
  ASSERT_EQ(onMain.size(), 2u);
  const std::string first = onMain[0].user_info.at(note::kDescription).to_string();
  const std::string second = onMain[1].user_info.at(note::kDescription).to_string();
  EXPECT_NE(first.find("fileName:第一集.mp4\n"), std::string::npos) << first;
  EXPECT_EQ(first.find(kHashB), std::string::npos) << "the first text lists one record";
  EXPECT_NE(second.find("hashID:" + kHashB), std::string::npos);
  std::string expectedName;
  for (int i = 0; i < 260; ++i)
    expectedName += "片";
  // The newline straight after the 260th character shows that the name ends at its field and does
  // not run on into the value stored at 1128.
  EXPECT_NE(second.find("fileName:" + expectedName + "\nfileSize:5\n"), std::string::npos);
  EXPECT_EQ(onMain[1].user_info.at(note::kHashId), pf::Value(kHashB));
}

// The number of posts is the smaller of the count and the number of whole 1132-byte records that
// arrived.
TEST_F(KernelRepliesTest, ShortOrEmptyTaskInformationPostsOnlyWholeRecords) {
  auto& onTask = record(note::kQueryTaskInfo);
  const std::string one = taskRecord(kHashA, 1, 1, L"a");
  struct Case {
    int32_t count;
    std::string payload;
    size_t posts;
  };
  // In order: a count of 0 ignores a good record; 1131 bytes are one short of a record; 1132 + 600
  // bytes hold one whole record although the count says 3; two records with a count of 1 give one
  // post.
  const Case cases[] = {
      {0, one, 0},
      {1, one.substr(0, 1131), 0},
      {3, one + one.substr(0, 600), 1},       // a trailing part of a record is ignored
      {1, one + one, 1},                      // the count stops the reading
  };
  for (const auto& c : cases) {
    // The observer keeps writing to this same vector, so clearing it is enough to count each case
    // from zero.
    onTask.clear();
    m_kernel->reply(taskInfoReply(c.count, c.payload));
    drain();
    EXPECT_EQ(onTask.size(), c.posts) << c.count << "/" << c.payload.size();
  }
  // A payload_len larger than what arrived never reads past the bytes.
  auto lying = taskInfoReply(2, one);
  // 2264 is exactly two records, in agreement with the count of 2, but only 1132 bytes are
  // present, so one post is right.
  lying.set_payload_len(2264);
  onTask.clear();
  m_kernel->reply(lying);
  drain();
  EXPECT_EQ(onTask.size(), 1u);
}

TEST_F(KernelRepliesTest, EnumerationKeepsTheHashesBeforeAMalformedEntry) {
  auto& seen = record(note::kEnumTaskInfo);
  auto reply = enumReply(2, {kHashA, kHashB});
  std::string payload = reply.payload();
  // 0x0A is the protobuf tag of a length-delimited field 1 and 0x7F its length, followed by a
  // single byte. Parsing the payload as one message would fail on this tail, yet both entries
  // before it must still be reported.
  payload += std::string("\x0A\x7F\x12", 3); // an entry that claims 127 bytes and breaks off
  reply.set_payload(payload);
  reply.set_payload_len(static_cast<int32_t>(payload.size()));
  m_kernel->reply(reply);
  // An enumeration without tasks is announced too, with an empty array. The handshake's own
  // enumeration is not among the two seen, because it was played before record() was called.
  m_kernel->reply(enumReply(0));
  drain();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].object, pf::Value(pf::Array{kHashA, kHashB}));
  EXPECT_EQ(seen[1].object, pf::Value(pf::Array{}));
}

TEST_F(KernelRepliesTest, SmallRepliesPostTheirFields) {
  // The names cross over: the reply to UI_RESP_ADD_TASK arrives under kAddLiveTask, while
  // UI_RESP_ADD_VIRTUAL_TASK arrives under kAddTask.
  auto& add = record(note::kAddTask);
  auto& live = record(note::kAddLiveTask);
  auto& video = record(note::kAddVideoTask);
  auto& port = record(note::kGetGlobeParam);
  auto& pos = record(note::kGetDownloadPos);
  auto& setPos = record(note::kSetDownloadPos);

  auto r534 = makeReply(UI_RESP_ADD_VIRTUAL_TASK, 11, kHashA);
  r534.mutable_m_add_virtual_task_resp()->set_err_code(3);
  auto r515 = makeReply(UI_RESP_ADD_TASK, 12); // no hash: forty zeros
  r515.mutable_m_add_task_resp()->set_err_code(1);
  auto r543 = makeReply(UI_RESP_ADD_SMALL_VIDEO_TASK, 13, kHashB);
  r543.mutable_m_add_small_video_task_resp()->set_err_code(0);
  // This port comes in host order and is expected back unchanged, unlike the one carried by the
  // global parameter below.
  r543.mutable_m_add_small_video_task_resp()->set_server_port(8808);
  auto r522a = makeReply(UI_RESP_GLOBE_PARAM, 14);
  r522a.mutable_m_get_globe_param_resp()->set_globe_param(0);
  // 26658 is 0x6822; with its two bytes swapped it is 0x2268, which is 8808, the value expected
  // for parameter 6.
  r522a.mutable_m_get_globe_param_resp()->set_value(26658);
  // The copy keeps serial 14 and the value, so the parameter number is the only difference between
  // the reply that is announced and the one that is not.
  auto r522b = r522a;
  r522b.mutable_m_get_globe_param_resp()->set_globe_param(6); // 0x6822: port 8808 in network order
  auto r538 = makeReply(UI_RESP_MP4_INFO, 15, kHashA);
  r538.mutable_m_mp4info_resp()->set_r_time(90500);
  r538.mutable_m_mp4info_resp()->set_r_old_time(1000);
  r538.mutable_m_mp4info_resp()->set_index(0);
  r538.mutable_m_mp4info_resp()->set_r_offset(0);
  r538.mutable_m_mp4info_resp()->set_is_last_keyframe(false);
  auto r539 = makeReply(UI_RESP_MP4_TIME_POS, 16);
  // The list holds pointers, so the messages are not copied into it; they are played in the order
  // written.
  for (const auto* r : {&r534, &r515, &r543, &r522a, &r522b, &r538, &r539})
    m_kernel->reply(*r);
  m_kernel->reply(makeReply(UI_RESP_MAC, 17));       // not in the table: no trace
  m_kernel->reply(makeReply(UI_RESP_TASK_DETAIL, 18)); // read, posts nothing
  drain();

  ASSERT_EQ(add.size(), 1u);
  // Comparing the whole dictionary also fails on an unexpected extra key, which the single at()
  // checks would miss.
  EXPECT_EQ(add[0].user_info, (pf::Dictionary{{note::kHashId, kHashA}, {note::kSerialNum, 11}, {note::kErrorCode, 3}}));
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].user_info.at(note::kHashId), pf::Value(std::string(40, '0')));
  EXPECT_EQ(live[0].user_info.at(note::kErrorCode), pf::Value(1));
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].user_info.at(note::kServerPort), pf::Value(8808));
  ASSERT_EQ(port.size(), 1u) << "only parameter 6 is announced";
  EXPECT_EQ(port[0].user_info,
            (pf::Dictionary{{note::kSerialNum, 14}, {note::kGlobeParam, 6}, {note::kValue, 8808}}));
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(pos[0].user_info.at(note::kDownloadTime), pf::Value(90500));
  EXPECT_EQ(pos[0].user_info.at(note::kQueryTime), pf::Value(1000));
  ASSERT_EQ(setPos.size(), 1u);
  // The reply to setting a position brings nothing but its serial number.
  EXPECT_EQ(setPos[0].user_info, (pf::Dictionary{{note::kSerialNum, 16}}));
}

// The detail reply's text starts with the root description (class and
// address), then its own lines.
TEST(KernelReplyDescriptions, DetailReplyStartsWithTheRootDescription) {
  // Nothing is parsed into the entity, so the text shows its initial state: file number 0 and no
  // detail lines. It needs no bridge, hence the plain TEST.
  VmpP2PServiceQueryDetailInfoRespEntity detail;
  const std::string text = detail.description();
  // rfind with position 0 can match only at the very start, which makes this a prefix check.
  EXPECT_EQ(text.rfind("<VmpP2PServiceQueryDetailInfoRespEntity: ", 0), 0u) << text;
  EXPECT_NE(text.find(">fileNumber:0\ntaskDetailInfo:\n"), std::string::npos) << text;
}

TEST_F(KernelRepliesTest, TrackerAndPeerRecordsDecodeFromTheirBytes) {
  auto& trackers = record(note::kQueryTaskTrackInfo);
  auto& peers = record(note::kQueryTaskPeerInfo);
  // Two 32-bit values, then two text fields of 260 bytes at 8 and 268, add up to 528. The zero
  // fill ends both texts.
  std::string tracker(528, '\0');
  putU32(tracker, 0, 3);
  putU32(tracker, 4, 60);
  tracker.replace(8, 18, "udp://t.invalid:80");
  tracker.replace(268, 2, "ok");
  auto r519 = makeReply(UI_RESP_TRACKER, 1, kHashA);
  r519.mutable_m_query_tracker_resp()->set_tracker_num(3);
  // Two identical records, 2 × 528 = 1056 bytes, against a count of 3. The checks below look at
  // the second one, which decodes properly only if the reader advances by the exact record size.
  r519.set_payload(tracker + tracker);
  r519.set_payload_len(1056);

  std::string peer(78, '\0');
  // The port is stored low byte first: 90 1F reads as 0x1F90, which is 8080.
  peer[0] = '\x90';
  peer[1] = '\x1F'; // 8080
  // The address bytes are in reading order, 10.0.0.7. The explicit length of 4 is needed because
  // the literal contains zero bytes, at which the string would otherwise end.
  peer.replace(2, 4, std::string("\x0A\x00\x00\x07", 4));
  peer[6] = 2;
  putU32(peer, 8, 640);
  peer[32] = 1;
  // The upload rate fills the last four bytes, 74 to 77. That offset is no multiple of four, so
  // the record is packed and cannot be read through a normally aligned struct.
  putU32(peer, 74, 99);
  auto r520 = makeReply(UI_RESP_PEER_INFO, 2, kHashA);
  r520.mutable_m_query_peer_info_resp()->set_peer_num(1);
  r520.set_payload(peer);
  r520.set_payload_len(78);
  m_kernel->reply(r519);
  m_kernel->reply(r520);
  drain();

  // The same replies are parsed again directly, to check the decoded fields and not just the text.
  // Each parse posts its diagnostic notification as well, which is why two of each are expected
  // after pump().
  VmpP2PServiceQueryTrackInfoRespEntity t;
  t.parseRespMsg(r519);
  ASSERT_EQ(t.trackerInfos().size(), 2u) << "count 3 but two whole records";
  EXPECT_EQ(t.trackerInfos()[1].tracker, "udp://t.invalid:80");
  EXPECT_EQ(t.trackerInfos()[1].status, "ok");
  EXPECT_EQ(t.trackerInfos()[1].nextTime, 60u);
  VmpP2PServiceQueryPeerInfoRespEntity p;
  p.parseRespMsg(r520);
  ASSERT_EQ(p.peerInfos().size(), 1u);
  EXPECT_EQ(p.peerInfos()[0].ipAddress, "10.0.0.7");
  EXPECT_EQ(p.peerInfos()[0].port, 8080);
  EXPECT_EQ(p.peerInfos()[0].natType, 2);
  EXPECT_EQ(p.peerInfos()[0].peerUploadRate, 99u);

  pump();
  ASSERT_EQ(trackers.size(), 2u) << "the direct parse above posts too";
  EXPECT_NE(trackers[0].user_info.at(note::kDescription).to_string().find("tracker:udp://t.invalid:80\n"),
            std::string::npos);
  ASSERT_EQ(peers.size(), 2u);
  const std::string text = peers[0].user_info.at(note::kDescription).to_string();
  EXPECT_NE(text.find("ipAddress:10.0.0.7\nnatType:2\ndownloadProgress:640\n"), std::string::npos) << text;
  EXPECT_NE(text.find("d_interest:I\nu_interest:-\n"), std::string::npos) << text;
}

// --- the download engine ---

struct Recorder : VmpDownloadEngineDelegate {
  std::vector<std::string> calls;
  void addMediaTaskFinished(const std::string& h, int32_t e, int32_t s) override {
    calls.push_back("add|" + h + "|" + std::to_string(e) + "|" + std::to_string(s));
  }
  // std::to_string prints a float with six decimals, so 250 is logged as "250.000000". Whole
  // numbers up to 2^24 are exact in a float, which lets the expected texts be compared literally.
  void queryTaskFinished(const std::string& h, float speed, float progress, int32_t e) override {
    calls.push_back("query|" + h + "|" + std::to_string(speed) + "|" + std::to_string(progress) + "|" +
                    std::to_string(e));
  }
  void getTaskDownloadPosFinished(const std::string& h, float t) override {
    calls.push_back("pos|" + h + "|" + std::to_string(t));
  }
  void getHttpPortFinished(int32_t port) override { calls.push_back("port|" + std::to_string(port)); }
  void enumTaskFinished(const std::vector<std::string>& hashes) override {
    calls.push_back("enum|" + std::to_string(hashes.size()));
  }
};

struct OnlyQuery : VmpDownloadEngineDelegate {
  std::vector<std::string> calls;
  // Overrides a single callback; the others fall back to the base class, so a delegate may
  // implement just what it needs.
  void queryTaskFinished(const std::string& h, float, float, int32_t) override { calls.push_back("query|" + h); }
};

TEST_F(KernelRepliesTest, EveryEngineForwardsToItsOwnDelegate) {
  auto one = std::make_shared<Recorder>();
  auto two = std::make_shared<OnlyQuery>();
  auto engineOne = VmpDownloadEngine::create();
  auto engineTwo = VmpDownloadEngine::create();
  engineOne->setDelegate(one);
  engineTwo->setDelegate(two);

  auto add = makeReply(UI_RESP_ADD_VIRTUAL_TASK, 21, kHashA);
  add.mutable_m_add_virtual_task_resp()->set_err_code(0);
  auto pos = makeReply(UI_RESP_MP4_INFO, 22, kHashA);
  pos.mutable_m_mp4info_resp()->set_r_time(90500);
  auto port0 = makeReply(UI_RESP_GLOBE_PARAM, 23);
  // Parameter 1 must not reach the delegate: the expected calls hold one port line, from parameter
  // 6.
  port0.mutable_m_get_globe_param_resp()->set_globe_param(1);
  auto port6 = makeReply(UI_RESP_GLOBE_PARAM, 24);
  port6.mutable_m_get_globe_param_resp()->set_globe_param(6);
  port6.mutable_m_get_globe_param_resp()->set_value(26658);
  for (const auto* r : {&add, &pos, &port0, &port6})
    m_kernel->reply(*r);
  m_kernel->reply(taskInfoReply(1, taskRecord(kHashB, 250, 10, L"x", 0)));
  m_kernel->reply(enumReply(1, {kHashA}));
  // No pump() is needed, since the engines are fed by the task-queue notifications.
  drain();
  // The calls come in the order of the replies, across different notification names. In the first
  // line the error code 0 stands before the serial 21.
  EXPECT_EQ(one->calls, (std::vector<std::string>{"add|" + kHashA + "|0|21", "pos|" + kHashA + "|90500.000000",
                                                  "port|8808", "query|" + kHashB + "|123456.000000|250.000000|0",
                                                  "enum|1"}));
  // The second engine sees the same replies, but its delegate records only the query.
  EXPECT_EQ(two->calls, (std::vector<std::string>{"query|" + kHashB}));

  // A released engine forwards nothing more.
  engineTwo.reset();
  // The first engine still lives and forwards this reply; the second delegate is still held by the
  // test, so a stray call to it would be counted below.
  m_kernel->reply(taskInfoReply(1, taskRecord(kHashB, 250, 10, L"x", 0)));
  drain();
  EXPECT_EQ(two->calls.size(), 1u);

  // Requests go through the gate under the engine's own names.
  onTaskQueue([&] {
    // onTaskQueue() returns only after this block has run, so capturing by reference is fine and
    // the call log can be read at once.
    engineOne->queryDowloadPos(kHashA);
    engineOne->setDownloadPos(kHashA, 5000);
    engineOne->deleteTask(kHashA);
  });
  // The position calls use index 0, and the query sends time 0. Deleting takes two manage_task
  // requests, code 2 and then code 5; the exact list also shows that the replies above caused no
  // requests.
  EXPECT_EQ(m_kernel->takeCalls(), (std::vector<std::string>{"get_mp4_info|" + kHashA + "|0|0",
                                                             "set_mp4_time_pos|" + kHashA + "|0|5000",
                                                             "manage_task|" + kHashA + "|2|0",
                                                             "manage_task|" + kHashA + "|5|0"}));
}

} // namespace

namespace {

TEST_F(KernelRepliesTest, StatisticsReportsReachTheKernelThroughTheGate) {
  VmpKernelReportService service;
  service.reportToLowerService("http://stats/?a=1");
  // The report reaches the port on the task queue, so the log may be read only after this wait.
  // "<0>" in the expected line is the empty hash, meaning the report belongs to no task.
  drain();
  EXPECT_EQ(m_kernel->takeCalls(), (std::vector<std::string>{"report|<0>|http://stats/?a=1"}));
}

} // namespace
