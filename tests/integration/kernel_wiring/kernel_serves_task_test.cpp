// The kernel started in the test process serves a task that the real task
// container and piece storage hold: through the web server the start
// sequence brought up (its task services installed by CVmInit) and through a
// player connection on the UI socket (the factory CVmInit installs).
//
// Task management does not load stored tasks or add tasks yet, so the test
// does what it will do: it points the container at the control folder and
// adds a virtual task, whose pieces the grid stand-in writes through piece
// storage. The kernel clock is a manual one in blocking mode, moved on while
// a client waits. A kernel starts once per process: ctest runs each case in
// a process of its own, and a case that finds the kernel started skips.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "VM/Player_Kernel_MSG.pb.h"
#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/common/VmTempDir_test.h"
#include "foundation/VmUniqueFd.h"
#include "foundation/VmUtf.h"
#include "kernel/start/VmKernel.h"
#include "testbed/support/VmRunCommand.h"

namespace kernel_serves_task_integration_test {

constexpr uint64_t kPiece = 262144;
const std::wstring kHashHex = L"0DDBA11000000000000000000000000000FEED01";

bool g_kernel_used = false; // set by the first case of this process

VM::CommandResult sh(const std::string& command) { return VM::run_shell(command); }

class KernelServesTask : public ::testing::Test {
protected:
  void SetUp() override {
    if (g_kernel_used) GTEST_SKIP() << "the kernel starts once per process; run this case alone";
    if (sh("command -v ffmpeg >/dev/null && command -v curl >/dev/null").exit_code != 0)
      GTEST_SKIP() << "ffmpeg or curl missing";
    g_kernel_used = true;

    m_movie = m_dir.file("movie.mp4");
    ASSERT_EQ(sh("ffmpeg -v error -f lavfi -i testsrc=duration=1:size=320x240:rate=25 -vf "
                 "noise=alls=20:allf=t -c:v mpeg4 -q:v 6 -y " +
                 m_movie)
                  .exit_code,
              0);
    m_size = std::filesystem::file_size(m_movie);
    m_pieces = static_cast<uint32_t>((m_size + kPiece - 1) / kPiece);
    ASSERT_GE(m_pieces, 2u);

    ::setenv("HOME", m_dir.file("home").c_str(), 1);
    VM::settings_set("update_host", "127.0.0.1:1");
    // Kernel threads sleep on this clock until the process ends.
    m_clock = new VM::ManualClock(VM::ManualClock::Mode::kBlocking);
    VM::set_clock(m_clock);
    CVmStartRecord record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.ui_version, "5.2.0", sizeof record.ui_version - 1);
    std::strncpy(record.bundle_name, "com.velmorin.ipad", sizeof record.bundle_name - 1);
    record.client_type = 198;
    testing::internal::CaptureStdout();
    ASSERT_EQ(kernel_start(&record), 0);
    testing::internal::GetCapturedStdout();
    // The start sequence installed the network grid; the stand-in replaces
    // it (the clock stands still, so stored tasks do not load meanwhile).
    set_peers_factory([this](ITaskForNet& task) {
      auto grid = std::make_unique<CVmFakeGrid>(task, m_movie, 2);
      m_grid = grid.get();
      return grid;
    });
    m_web_port = ntohs(global_info().web_server_port());
    ASSERT_NE(m_web_port, 0);
  }

  // Adds the movie as a virtual task and lets the grid stand-in write every
  // piece through piece storage.
  void add_stored_movie() {
    const std::string control = m_dir.file("home/Documents/velmorin/control");
    std::filesystem::create_directories(control);
    std::filesystem::create_directories(m_dir.file("home/media"));
    ASSERT_EQ(task_container_load_tasks(string_to_wstring(control) + L"/"), 0);
    const std::wstring url = L"vmp://" + kHashHex + L"|vt=0|m=M1|sz=" + std::to_wstring(m_size) +
                             L"|crt=0|torrent=null.vmp|mn=movie";
    url_def::CVmTaskParam param;
    parse_task_param(url, param);
    auto& container = CVmTaskContainer::instance();
    ASSERT_EQ(container.create_virtual_task(
                  param, url, string_to_wstring(m_dir.file("home/media")) + L"/", 0, 0, 0),
              0);
    ITaskForApp* task = container.find_task(hash());
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->start(1281), 0);
    ASSERT_NE(m_grid, nullptr);
    for (uint32_t pass = 0; pass <= m_pieces; ++pass)
      m_grid->run();
    ASSERT_TRUE(task_bitfield_has_piece(hash(), 0, static_cast<int32_t>(m_pieces) - 1));
  }

  // Runs `f` on a thread of its own while moving the kernel clock on, so that
  // the pool thread keeps making passes until `f` has returned.
  template <class F> auto while_clock_runs(F&& f) {
    auto done = std::async(std::launch::async, std::forward<F>(f));
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      m_clock->advance(10);
    return done.get();
  }

  VM::peer hash() const { return peer_from_hex_wide(kHashHex); }
  std::string hash_text() const { return wstring_to_string(kHashHex); }
  std::string dd(uint64_t offset, uint64_t count) const {
    return sh("dd if=" + m_movie + " iflag=skip_bytes,count_bytes bs=65536 skip=" +
              std::to_string(offset) + " count=" + std::to_string(count) + " status=none")
        .out;
  }

  VM::test::TempDir m_dir;
  std::string m_movie;
  uint64_t m_size = 0;
  uint32_t m_pieces = 0;
  VM::ManualClock* m_clock = nullptr;
  CVmFakeGrid* m_grid = nullptr;
  uint16_t m_web_port = 0;
};

TEST_F(KernelServesTask, WebServerOfTheStartedKernelServesTheStoredTask) {
  add_stored_movie();
  const std::string url = "\"http://127.0.0.1:" + std::to_string(m_web_port) + "/movie/" +
                          hash_text() + ".mp4?movie_index=0\"";
  const std::string body = m_dir.file("body");
  const VM::CommandResult range =
      while_clock_runs([&] { return sh("curl -s -m 20 -r 300000-310000 -o " + body + " " + url); });
  ASSERT_EQ(range.exit_code, 0);
  EXPECT_TRUE(sh("cat " + body).out == dd(300000, 10001));
  const VM::CommandResult whole = while_clock_runs([&] {
    return sh("curl -s -m 20 -o " + body + " " + url + " && cmp " + body + " " + m_movie);
  });
  EXPECT_EQ(whole.exit_code, 0) << whole.out;
}

TEST_F(KernelServesTask, PlayerConnectionOnTheUiSocketReadsTheStoredTask) {
  add_stored_movie();
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(get_ui_socket_port());
  ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  std::string bytes;
  auto append = [&](const PBSocketInterface::PLAYER_MSG& msg) {
    const std::string m = msg.SerializePartialAsString();
    VM::append_frame(bytes, m.data(), static_cast<int32_t>(m.size()), nullptr, 0);
  };
  PBSocketInterface::PLAYER_MSG hello;
  hello.set_command(PLAYER_HELLO);
  append(hello);
  // The hello goes alone (a first frame with more behind it is not
  // analysed), and the read only once the kernel has taken the hello: no
  // byte left unread on its side of the connection.
  ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  bytes.clear();
  const bool taken = while_clock_runs([port = get_ui_socket_port()] {
    const auto unread = [port] {
      std::ifstream in("/proc/net/tcp");
      std::string line;
      std::getline(in, line); // the column titles
      unsigned long total = 0;
      while (std::getline(in, line)) {
        unsigned local_port = 0, state = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %x %lx:%lx", &local_port, &state, &tx,
                        &rx) == 4 &&
            local_port == port && state != 0x0A)
          total += rx;
      }
      return total;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (unread() != 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    return unread() == 0;
  });
  ASSERT_TRUE(taken);
  // Across the boundary of pieces 0 and 1.
  constexpr int64_t kOffset = static_cast<int64_t>(kPiece) - 1000;
  constexpr int32_t kLength = 5000;
  PBSocketInterface::PLAYER_MSG read;
  read.set_command(PLAYER_READ_BUFFER);
  read.set_hash_id(std::string(reinterpret_cast<const char*>(hash().data()), 20));
  read.set_file_name("movieA");
  read.mutable_m_read_buffer()->set_offset(kOffset);
  read.mutable_m_read_buffer()->set_len(kLength);
  read.mutable_m_read_buffer()->set_situation(0);
  append(read);
  ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));

  // One answer frame: the read's reply with the bytes as its extra part.
  const std::string frame_bytes = while_clock_runs([&] {
    std::string input;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    VM::FrameView frame;
    while (std::chrono::steady_clock::now() < give_up) {
      if (VM::next_frame(input, frame) == VM::FrameStatus::kComplete)
        return input.substr(0, frame.size);
      pollfd p{fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      input.append(buffer, static_cast<size_t>(n));
    }
    return std::string();
  });
  VM::FrameView frame;
  ASSERT_EQ(VM::next_frame(frame_bytes, frame), VM::FrameStatus::kComplete)
      << "no answer: the player connection was refused or closed";
  PBSocketInterface::PLAYER_MSG_RESP resp;
  ASSERT_TRUE(resp.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())));
  EXPECT_EQ(resp.command(), PLAYER_RESP_READ_BUFFER);
  EXPECT_EQ(resp.m_read_buffer_resp().len(), kLength);
  EXPECT_EQ(resp.m_read_buffer_resp().offset(), kOffset);
  EXPECT_TRUE(std::string(frame.extra) == dd(kOffset, kLength));
}

} // namespace kernel_serves_task_integration_test
