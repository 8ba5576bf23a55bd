// The application's call interface talking to the kernel's local interfaces
// (UI socket server, dispatcher, message pump with the tests' stand-in task side)
// running on their own pool thread, over a real loopback connection.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "common/SocketInterface/CVmUINetIO.h"
#include "common/SocketInterface/VmUIInterface.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmLocalIOHost.h"
#include "kernel/LocalIO/CVmSocketIO.h"
#include "kernel/LocalIO/VmReplyRecords.h"
#include "kernel/LocalIO/testing/CVmFakeTaskAnalysis.h"
#include "foundation/VmUniqueFd.h"
#include "vm_test_dirs.h"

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
  // The first reply with this command, waiting up to `wait` for it to arrive
  // (the default only catches a hang: a loaded machine answers late).
  bool next(int32_t command, UI_MSG_RESP& out,
            std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, wait, [&] {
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
    ASSERT_EQ(host.start(std::make_unique<CVmFakeTaskAnalysis>(),
                         std::make_unique<CVmFakePlayerAnalysis>()),
              0);
    VmUIInterface::set_kernel_port(0); // read in-process, as the application does
    CVmUINetIO::set_in_process_port_reader([]() -> uint16_t { return global_info().ui_socket_port(); });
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

// Three clients in loops at once, as three vmkctl loops would be: each
// numbers its requests from 1 (a hello, then 200 status queries, one at a
// time, each for a task hash of its own) and must get exactly its own
// answers: the reply to each serial, about its own hash, and nothing else.
TEST_F(LocalIOIntegration, ThreeConcurrentClientsEachGetOnlyTheirOwnAnswers) {
  hello(); // the application's own transport shares the kernel with them
  constexpr int kClients = 3;
  constexpr int kCalls = 200;
  struct Tally {
    int answered = 0;
    int wrong = 0;   // a reply to another client's request
    int missing = 0; // no reply within the guard
  };
  std::vector<Tally> tally(kClients);
  auto client = [&](int index, Tally& t) {
    VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(host.port());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      t.missing = kCalls + 1;
      return;
    }
    std::string in;
    // Sends one request and reads until the reply to `serial` comes; false
    // when none came (the loop stops there: the next replies would be late).
    auto call = [&](const PBSocketInterface::UI_MSG& msg, const std::string& extra, const std::string& hash) {
      std::string frame;
      VM::append_frame(frame, msg.SerializeAsString(), extra);
      if (::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        ++t.missing;
        return false;
      }
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
        VM::FrameView view;
        while (VM::next_frame(in, view) == VM::FrameStatus::kComplete) {
          UI_MSG_RESP r;
          const bool parsed = r.ParseFromArray(view.message.data(), static_cast<int>(view.message.size()));
          const bool mine = parsed && r.serial_number() == msg.serial_number() &&
                            (hash.empty() || view.extra.substr(0, 20) == hash);
          in.erase(0, view.size);
          if (!mine) {
            ++t.wrong;
            continue;
          }
          ++t.answered;
          return true;
        }
        pollfd p{fd.get(), POLLIN, 0};
        if (std::chrono::steady_clock::now() > give_up) {
          ++t.missing;
          return false;
        }
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) {
          ++t.missing;
          return false;
        }
        in.append(buf, static_cast<size_t>(n));
      }
    };
    PBSocketInterface::UI_MSG hi;
    hi.set_command(UI_HELLO);
    hi.set_serial_number(1);
    if (!call(hi, {}, {})) return;
    for (int i = 0; i < kCalls; ++i) {
      PBSocketInterface::UI_MSG query;
      query.set_command(UI_QUERY_TASK_INFO);
      query.set_serial_number(2 + i);
      query.mutable_m_query_task_info()->set_task_num(1);
      std::string hash(20, static_cast<char>('A' + index));
      hash[18] = static_cast<char>(i >> 8);
      hash[19] = static_cast<char>(i & 0xFF);
      if (!call(query, hash, hash)) return;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back(client, i, std::ref(tally[i]));
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tally[i].wrong, 0);
    EXPECT_EQ(tally[i].missing, 0);
    EXPECT_EQ(tally[i].answered, kCalls + 1);
  }
  // The application's connection got none of theirs.
  UI_MSG_RESP stray;
  EXPECT_FALSE(inbox.next(UI_RESP_TASK_INFO, stray, std::chrono::milliseconds(0)));
}

// Another local process opens UI connections as fast as it can (some say
// hello at once, none waits for an answer) and keeps only its newest 300
// open. The application's own connection, made and greeted before the churn,
// must be answered every time it asks while the churn goes on; a client that
// connects afresh during the churn only gets a place when the churn leaves
// one, which is printed, not asserted.
namespace churn {
constexpr int kKept = 300;

// The churning child: raw system calls only (it is forked from a process with
// running threads). Writes one byte to `started` after its first 1,000
// connections, runs until `stop` reports the parent's end closed, then writes
// its count of connections and ends.
[[noreturn]] void run(uint16_t port, int started, int stop, const std::string& hello) {
  int fds[kKept];
  for (int& fd : fds)
    fd = -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  long made = 0;
  for (;;) {
    int& slot = fds[made % kKept];
    if (slot >= 0) ::close(slot);
    slot = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (slot >= 0) {
      // Closed with a reset: no time-wait state, so the churn does not use
      // up the machine's local ports.
      const linger reset{1, 0};
      ::setsockopt(slot, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::connect(slot, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      if (made % 2 == 0) ::send(slot, hello.data(), hello.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ++made;
    if (made == 1000) {
      const char one = 1;
      (void)!::write(started, &one, 1);
    }
    if (made % 256 == 0) {
      pollfd p{stop, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) break;
    }
  }
  (void)!::write(started, &made, sizeof made);
  ::_exit(0);
}
} // namespace churn

TEST_F(LocalIOIntegration, TheApplicationsConnectionIsAnsweredThroughAChurnOfNewConnections) {
  hello();
  PBSocketInterface::UI_MSG hi;
  hi.set_command(UI_HELLO);
  hi.set_serial_number(1);
  std::string hello_frame;
  VM::append_frame(hello_frame, hi.SerializeAsString());

  int started[2], stop[2];
  ASSERT_EQ(::pipe(started), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(started[0]);
    ::close(stop[1]);
    churn::run(host.port(), started[1], stop[0], hello_frame);
  }
  ::close(started[1]);
  ::close(stop[0]);
  char one = 0;
  pollfd p{started[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  ASSERT_EQ(::read(started[0], &one, 1), 1);

  // The application asks, as it polls its tasks, while the churn goes on.
  constexpr int kAsks = 20;
  int answered = 0;
  for (int i = 0; i < kAsks; ++i) {
    PBSocketInterface::UI_MSG mac;
    mac.set_command(UI_GET_MAC);
    const int32_t serial = VmUIInterface::send_raw(mac, {}, VmUIInterface::kTransportSocket);
    UI_MSG_RESP r;
    if (inbox.next(UI_RESP_MAC, r) && r.serial_number() == serial) ++answered;
  }
  // A client connecting afresh, as vmkctl does, during the churn.
  int fresh_answered = 0;
  for (int i = 0; i < 5; ++i) {
    VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(host.port());
    timeval limit{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
    if (::send(fd.get(), hello_frame.data(), hello_frame.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(hello_frame.size()))
      continue;
    pollfd q{fd.get(), POLLIN, 0};
    char byte;
    if (::poll(&q, 1, 2000) == 1 && ::recv(fd.get(), &byte, 1, 0) == 1) ++fresh_answered;
  }

  ::close(stop[1]);
  long made = 0;
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  EXPECT_EQ(::read(started[0], &made, sizeof made), static_cast<ssize_t>(sizeof made));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(started[0]);
  std::printf("churn: %ld connections in %.1f s (%.0f a second); the application answered %d of "
              "%d; a fresh client answered %d of 5\n",
              made, seconds, made / seconds, answered, kAsks, fresh_answered);
  EXPECT_EQ(answered, kAsks);
  EXPECT_EQ(VmUIInterface::is_kernel_active(), 0);
}

// The local interfaces without a task side refuse to start, and say why; the
// UI socket is not opened.
TEST(LocalIOHost, RefusesToStartWithoutItsAnalyses) {
  CVmLocalIOHost host;
  testing::internal::CaptureStderr();
  EXPECT_EQ(host.start(nullptr, std::make_unique<CVmFakePlayerAnalysis>()), -1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("message pump: no UI analysis installed"), std::string::npos) << said;
  EXPECT_EQ(host.port(), 0);
  EXPECT_EQ(CVmSocketIO::get_instance(), nullptr);
}

// vmkctl sends every request command of the schema to the local interfaces
// of this process and prints a decoded reply (or says that none is expected).
TEST(Vmkctl, EveryRequestCommandGoesThrough) {
  global_info_reset();
  CVmLocalIOHost host;
  ASSERT_EQ(host.start(std::make_unique<CVmFakeTaskAnalysis>(),
                       std::make_unique<CVmFakePlayerAnalysis>()),
            0);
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
  const std::string tool = std::string(VM_BINARY_DIR) + "/bin/vmkctl --port " +
                           std::to_string(host.port()) + " --timeout 500 --json ";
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
