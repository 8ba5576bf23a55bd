// The application's call interface talking to the kernel's local interfaces
// (UI socket server, dispatcher, message pump with the stand-in task side)
// running on their own pool thread, over a real loopback connection.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "VM/VmCommands.h"
#include "common/SocketInterface/VmUIInterface.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmLocalIOHost.h"
#include "kernel/LocalIO/VmReplyRecords.h"

namespace {

using PBSocketInterface::UI_MSG_RESP;

class Inbox {
public:
  int32_t push(UI_MSG_RESP* r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.push_back(*r);
    m_cv.notify_all();
    return 0;
  }
  // The first reply with this command, waiting up to 5 s for it to arrive.
  bool next(int32_t command, UI_MSG_RESP& out) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(5), [&] {
      for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
        if (it->command() == command) {
          out = *it;
          m_replies.erase(it);
          return true;
        }
      }
      return false;
    });
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<UI_MSG_RESP> m_replies;
};

class LocalIOIntegration : public ::testing::Test {
protected:
  void SetUp() override {
    global_info_reset();
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    global_info().set_mac_address(mac);
    global_info().load_persisted(); // builds the own peer id
    global_info().set_web_server_port(htons(8808));
    ASSERT_EQ(host.start(), 0);
    VmUIInterface::set_kernel_port(0); // read in-process, as the application does
    VmUIInterface::set_sync_wait_ms(0);
    VmUIInterface::set_mobile_callback_fun_ptr([this](UI_MSG_RESP* r) { return inbox.push(r); }, 0);
  }
  void TearDown() override {
    VmUIInterface::shutdown();
    host.stop();
  }
  UI_MSG_RESP hello() {
    VmUIInterface::send_hello_msg(VmUIInterface::kTransportSocket);
    UI_MSG_RESP r;
    EXPECT_TRUE(inbox.next(UI_RESP_HELLO, r));
    return r;
  }
  CVmLocalIOHost host;
  Inbox inbox;
};

TEST_F(LocalIOIntegration, HelloIsAnsweredWithSerialOne) {
  const UI_MSG_RESP r = hello();
  EXPECT_EQ(r.serial_number(), 1);
  EXPECT_EQ(VmUIInterface::get_msg_send_serial_num(), 1);
  EXPECT_EQ(VmUIInterface::is_kernel_active(), 0);
}

TEST_F(LocalIOIntegration, GlobalParametersMacAndPeerIdMatchTheKernel) {
  hello();
  VmUIInterface::get_globe_param(6, VmUIInterface::kTransportSocket);
  UI_MSG_RESP r;
  ASSERT_TRUE(inbox.next(UI_RESP_GLOBE_PARAM, r));
  EXPECT_EQ(r.m_get_globe_param_resp().value(), 26658); // 8808 in network byte order

  PBSocketInterface::UI_MSG mac;
  mac.set_command(UI_GET_MAC);
  VmUIInterface::send_raw(mac, {}, VmUIInterface::kTransportSocket);
  ASSERT_TRUE(inbox.next(UI_RESP_MAC, r));
  EXPECT_EQ(r.m_get_mac_resp().mac(), std::string("\x02\x11\x22\x33\x44\x55", 6));

  PBSocketInterface::UI_MSG id;
  id.set_command(UI_GET_PEER_ID);
  VmUIInterface::send_raw(id, {}, VmUIInterface::kTransportSocket);
  ASSERT_TRUE(inbox.next(UI_RESP_PEER_ID, r));
  const VM::peer own = global_info().GetGlobalPeerId();
  EXPECT_FALSE(own.is_zero());
  EXPECT_EQ(r.m_get_peer_id_resp().peer_id(), std::string(reinterpret_cast<const char*>(own.data()), 20));
}

TEST_F(LocalIOIntegration, QueryByHashesAnswersOneRecordPerHash) {
  hello();
  VmUIInterface::query_task_info_by_hashes({std::string(20, 'a'), std::string(20, 'b'), std::string(20, 'c')},
                                           VmUIInterface::kTransportSocket);
  UI_MSG_RESP r;
  ASSERT_TRUE(inbox.next(UI_RESP_TASK_INFO, r));
  EXPECT_EQ(r.m_query_task_info_resp().file_num(), 3);
  EXPECT_EQ(r.payload_len(), static_cast<int32_t>(3 * reply_record::kTaskInfoSize));
  EXPECT_EQ(r.payload().substr(0, 20), std::string(20, 'a'));
}

TEST_F(LocalIOIntegration, AddedTaskIsEnumerated) {
  hello();
  VmUIInterface::add_virtual_task(L"vmp://" + std::wstring(40, L'D') + L"|mn=film", L"/tmp/s", 0, 0, 0,
                                  VmUIInterface::kTransportSocket);
  const int32_t serial = VmUIInterface::get_msg_send_serial_num();
  UI_MSG_RESP r;
  ASSERT_TRUE(inbox.next(UI_RESP_ADD_VIRTUAL_TASK, r));
  EXPECT_EQ(r.serial_number(), serial);
  EXPECT_EQ(r.hash_id(), std::string(20, '\xdd'));
  VmUIInterface::manage_task(std::string(20, '\0'), 0, 0, false, VmUIInterface::kTransportSocket);
  ASSERT_TRUE(inbox.next(UI_RESP_ENUM_TASK, r));
  EXPECT_EQ(r.m_enum_task_resp().task_num(), 1);
  PBSocketInterface::ENUM_INFO info;
  ASSERT_TRUE(info.ParseFromString(r.payload()));
  EXPECT_EQ(info.m_task_enum_info(0).file_name(), "film");
}

TEST_F(LocalIOIntegration, KernelClosingTheConnectionMarksTheTransportFailed) {
  hello();
  host.stop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (VmUIInterface::is_kernel_active() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(VmUIInterface::is_kernel_active(), 1);
}

TEST_F(LocalIOIntegration, CapturedReplyDecodesWithProtoc) {
  hello();
  VmUIInterface::get_globe_param(6, VmUIInterface::kTransportSocket);
  UI_MSG_RESP r;
  ASSERT_TRUE(inbox.next(UI_RESP_GLOBE_PARAM, r));
  const auto dir = std::filesystem::temp_directory_path() / ("localio_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto captured = dir / "reply.bin";
  std::ofstream(captured, std::ios::binary) << r.SerializeAsString();
  const std::string command = std::string("protoc --decode=PBSocketInterface.UI_MSG_RESP -I ") + VM_SOURCE_DIR +
                              "/src/VM " + VM_SOURCE_DIR + "/src/VM/UI_Kernel_MSG.proto < " + captured.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string decoded;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), pipe) != nullptr)
    decoded += buf;
  EXPECT_EQ(::pclose(pipe), 0);
  std::filesystem::remove_all(dir);
  EXPECT_NE(decoded.find("command: 522"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("value: 26658"), std::string::npos) << decoded;
}

// vmkctl sends every request command of the schema and prints a decoded reply
// (or says that none is expected).
TEST(Vmkctl, EveryRequestCommandGoesThrough) {
  const std::string hash(40, 'A');
  const std::vector<std::string> commands = {
      "hello", "bye 0", "get-mac", "get-peer-id", "get-nat", "get-download-flux", "get-flux", "mark",
      "get-globe 6", "set-globe 6 3", "set-net-type 1", "report text", "enum", "manage " + hash + " 2",
      "query-info", "query-subfiles-all", "query-simple " + hash, "query-detail " + hash,
      "query-subfiles " + hash, "query-trackers " + hash, "query-peers " + hash, "get-play-pos " + hash,
      "set-play-pos " + hash + " 0 5", "play-state " + hash + " 281", "get-active-sub " + hash,
      "set-active-sub " + hash + " " + hash, "add-task vmp://x /tmp", "add-live vmp://live /tmp",
      "add-virtual 'vmp://" + hash + "|mn=a' /tmp", "add-small-video " + hash + " clip 10 http",
      "get-utc " + hash, "set-utc " + hash + " 1 2", "get-subpiece-count " + hash,
      "mp4-info " + hash + " 0 1000", "set-mp4-pos " + hash + " 0 1000", "boot-task p 1",
      "modify-json /tmp/none.json"};
  const std::string tool = std::string(VM_BINARY_DIR) + "/bin/vmkctl --local --timeout 500 --json ";
  int answered = 0;
  for (const auto& c : commands) {
    FILE* pipe = ::popen((tool + c + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof(buf), pipe) != nullptr)
      out += buf;
    const int status = ::pclose(pipe);
    // The stand-in task side has no such task for some queries: those time out
    // (exit 1) with "no reply", which is what the kernel does for them too.
    if (status == 0) {
      ++answered;
      EXPECT_EQ(out.front(), '{') << c << ": " << out;
    } else {
      EXPECT_NE(out.find("no reply"), std::string::npos) << c << ": " << out;
    }
  }
  EXPECT_GE(answered, 25);
}

} // namespace
