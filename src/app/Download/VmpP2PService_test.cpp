// The kernel bridge against a fake kernel end: start record, the gate with
// its queue, handshake, hello and restart retries on the manual clock, and
// the commands' conversions.

#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Download/VmpKernelNotifications.h"

#include <arpa/inet.h>

#include <array>

using namespace vmp_test;
using Calls = std::vector<std::string>;

namespace p2p_service_test {

const std::string kHash = "00112233445566778899aabbccddeeff00112233";

TEST(VmpStartRecordTest, FieldsLandAtTheirOffsets) {
  struct Case {
    const char* mac;
    std::array<uint8_t, 6> bytes;
  };
  const Case cases[] = {
      {"0A:1B:2C:3D:4E:5F", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
      {"a:b:c:d:e:f", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
      {"1FF:2:3:4:5:6", {0xFF, 2, 3, 4, 5, 6}},      // low eight bits of a group
      {"01:02:zz:04:05:06", {1, 2, 0, 0, 0, 0}},     // a group that does not parse ends the scan
      {"", {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The first six bytes of the record are compared raw, so the test pins the position of the
    // address as well as its value; the two bytes after it must stay zero.
    const CVmStartRecord r = VmpP2PService::makeStartRecord(c.mac, "2.0.9.2", "192.168.1.20", "bundle");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), bytes)) << c.mac;
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(bytes[7], 0);
  }
  const std::string longVersion(40, 'v');
  const std::string longBundle(80, 'b');
  const CVmStartRecord r = VmpP2PService::makeStartRecord("1:2:3:4:5:6", longVersion, "10.0.0.7", longBundle);
  // Both texts are cut to leave room for a terminator: 40 characters become 31 and 80 become 63,
  // so reading the fields as C strings stays within them.
  EXPECT_EQ(std::string(r.ui_version), std::string(31, 'v'));
  EXPECT_EQ(std::string(r.bundle_name), std::string(63, 'b'));
  EXPECT_EQ(r.client_type, 198u);
  EXPECT_EQ(r.local_ip, inet_addr("10.0.0.7"));
}

class VmpP2PServiceTest : public BridgeTest {};

TEST_F(VmpP2PServiceTest, CommandsOfTheStartBlockWaitForTheHandshakeAndRunInOrder) {
  // The start value of -7 shows whether the add command has run: it must survive while the command
  // is queued and be overwritten once the request goes out.
  auto serial = std::make_shared<int32_t>(-7);
  onTaskQueue([&] {
    bridge()->loadP2PServiceInQueue();
    bridge()->addVirtualTaskWithUrl("vmp://x", "/save", serial);
    bridge()->startTaskWithHashID(kHash);
  });
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"kernel_start", "register_callback", "hello", "hello"}))
      << "the first gated command arms the hello retry, which says hello at once";
  EXPECT_EQ(m_kernel->startRecord.client_type, 198u);
  EXPECT_EQ(*serial, -7);
  onTaskQueue([&] {
    // The queue is inspected through the commands' diagnostic texts, in the order of issue.
    EXPECT_EQ(bridge()->blockedCommands(), (Calls{"add_virtual_task|vmp://x|/save", "manage_task|" + kHash + "|1|1"}));
    EXPECT_TRUE(bridge()->hasHelloTimer());
  });

  // An observer of the enumeration issues a command: it runs before the queue.
  auto seen = m_center->observe(vmp_kernel_note::kEnumTaskInfo, [this](const pf::Notification&) {
    bridge()->getHttpPort();
  });
  // The hello reply alone does not open the gate. It makes the bridge request an enumeration, seen
  // as manage_task with an empty hash and operation 0, and the queued commands wait for that
  // answer.
  m_kernel->reply(makeReply(UI_RESP_HELLO));
  drain();
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"manage_task|<0>|0|0"}));
  // A count of 0 is a valid enumeration, meaning no tasks, and releases the queue. The observer's
  // request comes first because the notification is delivered before the queue is drained.
  m_kernel->reply(enumReply(0));
  drain();
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"get_globe_param|6", "add_virtual_task|vmp://x|/save",
                                          "manage_task|" + kHash + "|1|1"}));
  // The add is the fifth request after start and registration: two hellos, the enumeration, the
  // port query, then this one.
  EXPECT_EQ(*serial, 5) << "the add command records the serial of its own request";

  // The hello retry's next tick finds the handshake done and disarms itself.
  m_clock->advance_seconds(5.0);
  onTaskQueue([&] { EXPECT_FALSE(bridge()->hasHelloTimer()); });
  EXPECT_TRUE(m_kernel->takeCalls().empty());
}

TEST_F(VmpP2PServiceTest, HelloRetryRepeatsUntilBothRepliesAndAnInvalidCountEnumeratesAgain) {
  onTaskQueue([&] {
    bridge()->loadP2PServiceInQueue();
    bridge()->setMaxTaskNumber(2);
  });
  // Drops the calls made during start, so that the next check sees only what the two clock steps
  // cause.
  m_kernel->takeCalls();
  m_clock->advance_seconds(5.0);
  m_clock->advance_seconds(5.0);
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"hello", "hello"}));

  m_kernel->reply(makeReply(UI_RESP_HELLO));
  m_kernel->reply(enumReply(-1)); // the kernel has not loaded its tasks yet
  drain();
  // One enumeration answers the hello reply, the other the count of -1. The maximum task number
  // stays queued, since an invalid count does not finish the handshake.
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"manage_task|<0>|0|0", "manage_task|<0>|0|0"}));
  onTaskQueue([&] { EXPECT_FALSE(bridge()->isEnumFinishedReturn()); });
  m_clock->advance_seconds(5.0);
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"manage_task|<0>|0|0"})) << "with a hello but no enumeration the tick enumerates";

  // A second hello reply enumerates again; each valid enumeration drains.
  m_kernel->reply(enumReply(1, {kHash}));
  m_kernel->reply(makeReply(UI_RESP_HELLO));
  m_kernel->reply(enumReply(1, {kHash}));
  drain();
  // The first valid enumeration releases the queued setting, and the hello after it asks for
  // another enumeration. The second valid answer finds the queue empty, so the setting is not sent
  // twice.
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"set_globe_param|6|2", "manage_task|<0>|0|0"}));
}

TEST_F(VmpP2PServiceTest, TransportFailureRestartsAndKeepsTheQueue) {
  startReady();
  m_kernel->failed = true;
  // With this flag a reconnect does not cure the failure, which lets the test watch several
  // restart rounds before recovery.
  m_kernel->failsAfterReconnect = true;
  onTaskQueue([&] {
    bridge()->stopTaskWithHashID(kHash);
    bridge()->deleteTaskWithHashID(kHash);
    EXPECT_FALSE(bridge()->isHelloMsgReturn());
    EXPECT_TRUE(bridge()->hasRestartTimer());
  });
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"kernel_restart", "reconnect", "hello", "kernel_restart", "reconnect",
                                          "hello"}))
      << "arming restarts once and the immediate tick, still failed, restarts again";
  m_clock->advance_seconds(5.0);
  // While the transport stays broken, each five-second tick makes exactly one more round of
  // restart, reconnect and hello.
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"kernel_restart", "reconnect", "hello"}));

  m_kernel->failsAfterReconnect = false;
  m_clock->advance_seconds(5.0); // reconnects healthy
  m_clock->advance_seconds(5.0); // the tick sees it and says hello
  // The first tick still runs a whole round, because the failure is cured only by its reconnect.
  // The second finds a healthy transport, says only hello and disarms the timer.
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"kernel_restart", "reconnect", "hello", "hello"}));
  onTaskQueue([&] { EXPECT_FALSE(bridge()->hasRestartTimer()); });

  m_kernel->reply(makeReply(UI_RESP_HELLO));
  m_kernel->reply(enumReply(0));
  drain();
  // The queue survived the restarts: after the enumeration, the stop and the delete come out as
  // three calls on the same hash, in the order they were issued, with operation 5 last.
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"manage_task|<0>|0|0", "manage_task|" + kHash + "|2|0",
                                          "manage_task|" + kHash + "|2|0", "manage_task|" + kHash + "|5|0"}));
}

TEST_F(VmpP2PServiceTest, AFailureWhileDrainingRequeuesTheCommandAtTheEnd) {
  onTaskQueue([&] {
    bridge()->loadP2PServiceInQueue();
    // Both settings are queued, as no handshake has taken place yet; their values 1 and 2 make the
    // order visible later.
    bridge()->setNetType(1);
    bridge()->setNetType(2);
  });
  m_kernel->reply(makeReply(UI_RESP_HELLO));
  drain();
  m_kernel->takeCalls();
  m_kernel->failed = true;
  m_kernel->failsAfterReconnect = true;
  m_kernel->reply(enumReply(0));
  drain();
  onTaskQueue([&] {
    // Draining takes type 1 first, meets the failure and puts it back behind type 2. A command
    // that fails while draining therefore loses its place, and callers cannot count on the
    // original order after such a failure.
    EXPECT_EQ(bridge()->blockedCommands(), (Calls{"set_net_type|2", "set_net_type|1"}));
    EXPECT_TRUE(bridge()->hasRestartTimer());
  });
}

TEST_F(VmpP2PServiceTest, OperationsWithAbsentArgumentsSendNothing) {
  startReady();
  auto serial = std::make_shared<int32_t>(-1);
  onTaskQueue([&] {
    bridge()->setIpAddress(0);
    // Both out-of-range indexes, here and in the next call, have the top bit set, so they would be
    // negative as 32-bit signed numbers.
    bridge()->setDownloadPos(kHash, 0x80000000u, 5);
    bridge()->getDownloadPos(kHash, 0xFFFFFFFFu, 5);
    bridge()->addVirtualTaskWithUrl("", "/save", serial);
    bridge()->addVirtualTaskWithUrl("vmp://x", "", serial);
    bridge()->addVideoTaskWithHashID(kHash, "", serial);
    bridge()->addLiveTaskWithUrl("", "/save", serial);
    bridge()->manageTaskWithHashID("", 1, 1);
    bridge()->reportSth("");
    bridge()->reportSth("r", "");
    bridge()->queryTaskInfoWithHashId("");
    bridge()->queryTrackerInfoWithHashID("");
    bridge()->queryPeerInfoWithHashID("");
  });
  EXPECT_TRUE(m_kernel->takeCalls().empty());
  // A refused add leaves the caller's serial untouched, so -1 still tells that no request was
  // made.
  EXPECT_EQ(*serial, -1);
}

TEST_F(VmpP2PServiceTest, CommandsConvertTheirArguments) {
  startReady();
  auto a = std::make_shared<int32_t>(0);
  auto b = std::make_shared<int32_t>(0);
  onTaskQueue([&] {
    bridge()->addVideoTaskWithHashID("ABCDEF0123456789ABCDEF0123456789ABCDEF01", "短视频", a);
    bridge()->addLiveTaskWithUrl("vmp://l|vt=2|mn=频道", "/live", b);
    bridge()->manageTaskWithHashID(kHash.substr(1), 10, 1);       // 39 characters: empty hash
    bridge()->manageTaskWithHashID(kHash + "0", 10, 0);           // 41 characters: empty hash
    bridge()->setDownloadPos(kHash, 0, 0x1FFFFFFFFull);           // low 32 bits, sign-extended
    bridge()->getMp4InfoWithHashId(kHash, 2, 0x1FFFFFFFFull);     // direct: full 64 bits
    bridge()->reportSth("http://r/?a=1");
    bridge()->reportSth("http://r/?b=2", kHash);
    bridge()->queryTaskInfoWithHashId(kHash);
    bridge()->setIpAddress(0x0A000007);
  });
  // The value 0x1FFFFFFFF separates the two position paths: its low 32 bits are 0xFFFFFFFF, which
  // reads as -1, while the direct query passes the whole 8589934591. A report without a hash goes
  // out with the empty one, printed as <0>, and 0x0A000007 is sent as the plain number 167772167.
  EXPECT_EQ(m_kernel->takeCalls(),
            (Calls{"add_small_video_task|ABCDEF0123456789ABCDEF0123456789ABCDEF01|短视频",
                   "add_live_task|vmp://l|vt=2|mn=频道|/live", "manage_task|<0>|10|1", "manage_task|<0>|10|0",
                   "set_mp4_time_pos|" + kHash + "|0|-1", "get_mp4_info|" + kHash + "|2|8589934591",
                   "report|<0>|http://r/?a=1", "report|" + kHash + "|http://r/?b=2", "query_task_info|" + kHash,
                   "set_globe_param|7|167772167"}));
  // Only the order and sign of the serials are checked, so requests sent during the handshake do
  // not matter to this test.
  EXPECT_LT(*a, *b);
  EXPECT_GT(*a, 0);
}

} // namespace p2p_service_test
