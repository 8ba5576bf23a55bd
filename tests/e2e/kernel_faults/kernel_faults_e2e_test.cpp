// Faults of the kernel's start and of its tasks, through real processes:
// vmkerneld as a child, vmkctl at its UI socket, vmtestbed's media servers
// and live origin. Every wait polls the processes for the state it needs
// under a bound that only catches a hang.
// - A film fetched in part, whose task is removed (or whose control file is
//   lost), is added again over the same folder: its check finds the pieces
//   on disk and the film then finishes, byte-equal to its source.
// - Start requests sent as soon as the UI socket listens, before the stored
//   tasks are loaded, all start their task.
// - A second kernel on the same home refuses to start and says why; the
//   first keeps its home to itself until it stops, though the files at the
//   top of the home are deleted under it.
// - A player that reads a chunk its origin never delivers again and again
//   does not freeze the live channel for the player reading on, nor does
//   one that reads earlier chunks again while the next one is late.

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VM/UI_Kernel_MSG.pb.h"
#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmKernelProcess.h"
#include "testbed/support/VmLivePlaylist.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "tests/e2e/E2eReads.h"

namespace kernel_faults_e2e_test {

namespace fs = std::filesystem;
using Poco::JSON::Array;
using Poco::JSON::Object;
using vm_e2e::parse_object;
using vm_e2e::read_file;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(120);

// vmkctl --json at the UI socket on `port`: the reply object, or null.
Object::Ptr vmkctl(uint16_t port, std::vector<std::string> args) {
  args.insert(args.begin(), {VM::kVmkctlBinary, "--json", "--port", std::to_string(port)});
  const VM::CommandResult r = VM::run_command(args);
  return r.exit_code == 0 ? parse_object(r.out) : nullptr;
}

// The task's record of the info answer, or null.
Object::Ptr task_record(uint16_t port, const std::string& hash) {
  Object::Ptr reply = vmkctl(port, {"query-info", hash});
  if (!reply || !reply->has("records") || reply->getArray("records")->size() == 0) return nullptr;
  return reply->getArray("records")->getObject(0);
}

// Whether the kernel lists a task of that hash among its tasks.
bool listed(uint16_t port, const std::string& hash) {
  Object::Ptr reply = vmkctl(port, {"enum"});
  if (!reply || !reply->has("records")) return false;
  Array::Ptr entries = reply->getObject("records")->getArray("m_task_enum_info");
  for (size_t i = 0; entries && i < entries->size(); ++i)
    if (entries->getObject(static_cast<unsigned>(i))->getValue<std::string>("hash_id_son") == hash)
      return true;
  return false;
}

int field_of(uint16_t port, const std::string& hash, const std::string& field) {
  Object::Ptr r = task_record(port, hash);
  return r && r->has(field) ? r->getValue<int>(field) : -1;
}

std::string movie_url(const std::string& hash, uintmax_t size, const std::string& name) {
  return "vmp://" + hash + "|auto=4|vt=0|c=|m=M42|ts=" + std::to_string(size) +
         "|sz=" + std::to_string(size) + "|td=0|crt=0|torrent=null.vmp|mn=" + name;
}

// ---- A part-fetched film added again ----

enum class Loss { kTaskRemoved, kControlFileLost };

class ReAddedFilm : public ::testing::TestWithParam<Loss> {
protected:
  void SetUp() override {
    m_testbed = std::make_unique<VM::VmTestbed>();
    // A noisy picture: some 20 MB (about 80 pieces) in 40 s of film, quick
    // to make. What matters is a film whose first 32 pieces and more are
    // fetched when the task goes, with pieces still to come.
    m_source = m_dir.path() / "film.mp4";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i "
        "sine=frequency=440 -t 40 -vf noise=alls=30:allf=t -c:v libx264 -preset ultrafast "
        "-b:v 4M -c:a aac -movflags +faststart '" +
        m_source.string() + "'";
    ASSERT_EQ(VM::run_shell(make).exit_code, 0) << make;
    m_hash = m_testbed->make_film(m_source);
    m_size = fs::file_size(m_source);
    fs::create_directories(home());
    fs::create_directories(save_dir());
  }
  void TearDown() override {
    if (m_kernel) EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
  }
  fs::path home() const { return m_dir.path() / "home"; }
  fs::path save_dir() const { return m_dir.path() / "save"; }
  fs::path control() const { return home() / "Documents" / "velmorin" / "control"; }
  void start_kernel() {
    m_kernel = std::make_unique<VM::VmKernelProcess>(home(), m_testbed->settings_path());
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
  }
  void add_and_start() {
    Object::Ptr reply =
        vmkctl(m_kernel->ui_port(),
               {"add-virtual", movie_url(m_hash, m_size, "film.mp4"), save_dir().string() + "/"});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->getObject("m_add_virtual_task_resp")->getValue<int>("err_code"), 0);
    ASSERT_EQ(VM::run_command({VM::kVmkctlBinary, "--port", std::to_string(m_kernel->ui_port()),
                               "manage", m_hash, "1"})
                  .exit_code,
              0);
  }
  int progress() { return field_of(m_kernel->ui_port(), m_hash, "downloadProgress"); }
  fs::path data_file() const {
    for (const auto& e : fs::recursive_directory_iterator(save_dir()))
      if (e.is_regular_file() && e.path().filename() == "film.mp4") return e.path();
    return {};
  }

  VM::VmTempDir m_dir{"vmkfaults."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
  std::unique_ptr<VM::VmKernelProcess> m_kernel;
  fs::path m_source;
  std::string m_hash;
  uintmax_t m_size = 0;
};

// The task added again waits for its metafile, then checks the film's file
// and keeps the pieces it finds. Its grid had placed its window before the
// check, at piece 0, and took it for near the play position: the media
// servers were never asked for a piece 32 or more past it, and the film
// stayed at what the check had found for good.
TEST_P(ReAddedFilm, FindsItsPiecesAndFinishesByteEqual) {
  // Every piece over the dialect, each request held 300 ms: the film takes
  // about a minute, long enough to take the task away midway.
  const VM::ControlReply locator =
      m_testbed->control("POST", "/control/locator", "{\"mode\":\"dialect\"}");
  ASSERT_EQ(locator.status, 200) << locator.body;
  m_testbed->set_fault(
      {"/play/" + m_hash + "/piece/", VM::FaultKind::kDelay, 300, "media_dialect"});
  ASSERT_NO_FATAL_FAILURE(start_kernel());
  ASSERT_NO_FATAL_FAILURE(add_and_start());
  ASSERT_TRUE(VM::poll_process([&] { return progress() >= 500; }, kBound))
      << "progress " << progress();
  ASSERT_LT(progress(), 1000)
      << "the film finished before the task went: the pace is too fast for the test";

  if (GetParam() == Loss::kTaskRemoved) {
    vmkctl(m_kernel->ui_port(),
           {"manage", m_hash, "4"}); // removes the task, keeps its data: no reply
    ASSERT_TRUE(VM::poll_process([&] { return !listed(m_kernel->ui_port(), m_hash); }, kBound))
        << "the task was not removed";
  } else {
    m_kernel->kill();
    for (const auto& e : fs::directory_iterator(control()))
      fs::remove(e.path());
    ASSERT_NO_FATAL_FAILURE(start_kernel());
    ASSERT_FALSE(listed(m_kernel->ui_port(), m_hash))
        << "the task came back without its control file";
  }
  ASSERT_FALSE(fs::is_empty(save_dir())) << "the fetched part of the film is gone";

  ASSERT_NO_FATAL_FAILURE(add_and_start());
  ASSERT_TRUE(VM::poll_process(
      [&] {
        return m_kernel->output().find("intact pieces found beyond the record were kept") !=
               std::string::npos;
      },
      kBound))
      << m_kernel->output();
  m_testbed->clear_faults();
  ASSERT_TRUE(VM::poll_process([&] { return progress() == 1000; }, kBound))
      << "the film added again stopped at " << progress() << " per mille\n"
      << m_kernel->output();
  ASSERT_TRUE(VM::poll_process(
      [&] { return !data_file().empty() && read_file(data_file()) == read_file(m_source); },
      std::chrono::seconds(30)))
      << "the stored film differs from its source";
}

INSTANTIATE_TEST_SUITE_P(Lost, ReAddedFilm,
                         ::testing::Values(Loss::kTaskRemoved, Loss::kControlFileLost),
                         [](const ::testing::TestParamInfo<Loss>& info) {
                           return info.param == Loss::kTaskRemoved ? std::string("TaskRemoved")
                                                                   : std::string("ControlFileLost");
                         });

// ---- The kernel's start ----

class KernelStart : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(home());
    VM::write_local_kernel_settings(settings());
  }
  fs::path home() const { return m_dir.path() / "home"; }
  fs::path settings() const { return m_dir.path() / "settings.conf"; }
  std::string save() const { return (m_dir.path() / "save").string() + "/"; }

  VM::VmTempDir m_dir{"vmkstart."};
};

std::string task_hash(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "5a%038d", n);
  return buf;
}

// A UI client on its own socket: sends a hello, waits for its answer, then
// sends frames without waiting for anything.
class RawUiClient {
public:
  explicit RawUiClient(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~RawUiClient() {
    if (m_fd >= 0) ::close(m_fd);
  }
  RawUiClient(const RawUiClient&) = delete;
  RawUiClient& operator=(const RawUiClient&) = delete;

  bool hello() {
    PBSocketInterface::UI_MSG msg;
    msg.set_command(UI_HELLO);
    msg.set_serial_number(1);
    msg.mutable_m_hello_msg()->set_cur_tick(0);
    if (!send(msg)) return false;
    std::string bytes;
    char buffer[4096];
    pollfd p{m_fd, POLLIN, 0};
    // A bound for a hang only: the kernel answers a hello at once.
    while (::poll(&p, 1, 60000) == 1) {
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      bytes.append(buffer, static_cast<size_t>(n));
      VM::FrameView frame;
      while (VM::next_frame(bytes, frame) == VM::FrameStatus::kComplete) {
        PBSocketInterface::UI_MSG_RESP resp;
        if (resp.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())) &&
            resp.command() == UI_RESP_HELLO)
          return true;
        bytes.erase(0, frame.size);
      }
    }
    return false;
  }
  // manage <hash> 1, as the application starts a task.
  bool start(const std::string& hash_hex, int32_t serial) {
    PBSocketInterface::UI_MSG msg;
    msg.set_command(UI_MANAGE_TASK);
    msg.set_serial_number(serial);
    std::string raw;
    for (size_t i = 0; i < 40; i += 2)
      raw += static_cast<char>(std::stoi(hash_hex.substr(i, 2), nullptr, 16));
    msg.set_hash_id(raw);
    msg.mutable_m_manage_task()->set_manage_code(1);
    msg.mutable_m_manage_task()->set_value(0);
    msg.mutable_m_manage_task()->set_cur_tick(0);
    return send(msg);
  }

private:
  bool send(const PBSocketInterface::UI_MSG& msg) {
    std::string out;
    VM::append_frame(out, msg.SerializeAsString());
    for (size_t at = 0; at < out.size();) {
      const ssize_t n = ::send(m_fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  int m_fd = -1;
};

// Twenty stored tasks, and a client that sends a start for each of them the
// moment the restarted kernel's UI socket answers its hello, before the
// stored tasks are loaded (the kernel has not printed its ports yet). A
// request the socket took before the load was handled at once, found no
// task and was lost; every task must run.
TEST_F(KernelStart, StartsSentBeforeTheStoredTasksAreLoadedAllStartTheirTask) {
  constexpr int kTasks = 20;
  {
    VM::VmKernelProcess kernel(home(), settings());
    ASSERT_TRUE(kernel.ready()) << kernel.output();
    for (int i = 0; i < kTasks; ++i) {
      Object::Ptr reply =
          vmkctl(kernel.ui_port(), {"add-virtual", movie_url(task_hash(i), 3000000, "m"), save()});
      ASSERT_TRUE(reply) << i;
      ASSERT_EQ(reply->getObject("m_add_virtual_task_resp")->getValue<int>("err_code"), 0) << i;
    }
    ASSERT_NE(field_of(kernel.ui_port(), task_hash(0), "status"), 1281)
        << "an added task stays stopped";
    ASSERT_EQ(kernel.stop(), 0) << kernel.output();
  }

  // The restarted kernel runs as a child of this test with its output in a
  // file, and says where its UI socket listens the moment it opens it (the
  // UI socket's dump line, switched on in its profile). One connection a
  // task is opened then (the kernel takes one a pass): the first ones send
  // their start before the stored tasks are loaded, the last ones as the
  // ports are printed.
  std::ofstream(home() / "Documents" / "velmorin.ini") << "[participation]\nenable_time_dump=1\n";
  const fs::path out = m_dir.path() / "kernel.out";
  VM::VmChildProcess child(
      {VM::kVmkerneldBinary, "--home", home().string(), "--settings", settings().string()},
      out.string());
  auto port_after = [&](const std::string& marker) {
    const std::string text = read_file(out);
    const size_t at = text.find(marker);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + marker.size());
  };
  // Spins on the output: the requests must go the moment the socket
  // listens, and a pause would let the load pass.
  int port = 0;
  for (const auto until = Clock::now() + kBound;
       port == 0 && Clock::now() < until && !child.poll_exit();)
    port = port_after("init socket ready|port=");
  ASSERT_NE(port, 0) << read_file(out);
  std::vector<std::string> failures(kTasks);
  std::vector<std::unique_ptr<RawUiClient>> clients(kTasks);
  std::vector<std::thread> senders;
  for (int i = 0; i < kTasks; ++i)
    senders.emplace_back([&, i] {
      const auto at = static_cast<size_t>(i);
      clients[at] = std::make_unique<RawUiClient>(static_cast<uint16_t>(port));
      if (!clients[at]->hello())
        failures[at] = "no hello answer";
      else if (!clients[at]->start(task_hash(i), 2))
        failures[at] = "the start could not be sent";
    });
  for (auto& sender : senders)
    sender.join();
  for (int i = 0; i < kTasks; ++i)
    EXPECT_EQ(failures[static_cast<size_t>(i)], "") << "task " << i;
  ASSERT_TRUE(VM::poll_process([&] { return port_after("ui_socket_port=") != 0; }, kBound))
      << read_file(out);
  const auto ui_port = static_cast<uint16_t>(port);
  std::vector<int> stopped;
  VM::poll_process(
      [&] {
        stopped.clear();
        for (int i = 0; i < kTasks; ++i)
          if (field_of(ui_port, task_hash(i), "status") != 1281) stopped.push_back(i);
        return stopped.empty();
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(stopped.empty()) << stopped.size() << " of " << kTasks
                               << " starts were lost, the first: task "
                               << (stopped.empty() ? -1 : stopped.front());
  clients.clear();
  EXPECT_EQ(child.stop(std::chrono::seconds(30)), 0) << read_file(out); // as VmKernelProcess::stop
}

// Two kernels on one home both ran and both wrote its control files and the
// same data files. The second refuses with a message, and touches nothing;
// once the first has gone, killed or stopped, the home can be used again.
TEST_F(KernelStart, ASecondKernelOnTheSameHomeRefusesUntilTheFirstHasGone) {
  auto first = std::make_unique<VM::VmKernelProcess>(home(), settings());
  ASSERT_TRUE(first->ready()) << first->output();
  Object::Ptr reply =
      vmkctl(first->ui_port(), {"add-virtual", movie_url(task_hash(1), 3000000, "m"), save()});
  ASSERT_TRUE(reply);
  const fs::path control = home() / "Documents" / "velmorin" / "control";
  auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(control))
      names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> before = listing();

  VM::VmKernelProcess second(home(), settings(), std::chrono::seconds(60));
  EXPECT_FALSE(second.ready()) << second.output();
  EXPECT_EQ(second.stop(), 1) << second.output();
  EXPECT_NE(second.output().find("another kernel is running on the home folder"), std::string::npos)
      << second.output();
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(field_of(first->ui_port(), task_hash(1), "errorCode"), 0) << "the first kernel goes on";

  // Every file at the top of the home deleted under the running kernel (a
  // lock kept on such a file went with it, and the next kernel ran beside
  // the first): a second start is still refused.
  std::vector<fs::path> deleted;
  for (const auto& e : fs::directory_iterator(home() / "Documents"))
    if (!e.is_directory()) deleted.push_back(e.path());
  for (const fs::path& p : deleted) fs::remove(p);
  VM::VmKernelProcess after_delete(home(), settings(), std::chrono::seconds(60));
  EXPECT_FALSE(after_delete.ready()) << after_delete.output();
  EXPECT_EQ(after_delete.stop(), 1) << after_delete.output();
  EXPECT_NE(after_delete.output().find("another kernel is running on the home folder"),
            std::string::npos)
      << after_delete.output();
  EXPECT_EQ(listing(), before);

  // A killed kernel's lock goes with its process.
  first->kill();
  first.reset();
  VM::VmKernelProcess third(home(), settings());
  ASSERT_TRUE(third.ready()) << third.output();
  EXPECT_TRUE(listed(third.ui_port(), task_hash(1)));
  EXPECT_EQ(third.stop(), 0) << third.output();
}

// ---- A live channel and a chunk read again ----

class LiveReRead : public ::testing::Test {
protected:
  void SetUp() override {
    VM::VmTestbedOptions options;
    options.config_json =
        "{\"live_origin\": {\"hash\": \"" + kHash + "\", \"segment_seconds\": 2, \"window\": 6}}";
    m_testbed = std::make_unique<VM::VmTestbed>(options);
    fs::create_directories(m_dir.path() / "home");
    m_kernel =
        std::make_unique<VM::VmKernelProcess>(m_dir.path() / "home", m_testbed->settings_path());
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
    Object::Ptr reply = vmkctl(m_kernel->ui_port(), {"add-live", "vmp://" + kHash + "|vt=2|mn=news",
                                                     (m_dir.path() / "save").string() + "/"});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->getObject("m_add_task_resp")->getValue<int>("err_code"), 0);
  }
  void TearDown() override {
    if (m_kernel) EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
  }
  std::string web(const std::string& path, int seconds) {
    const std::string url = "http://127.0.0.1:" + std::to_string(m_kernel->web_port()) + path;
    return VM::run_command({"curl", "-s", "-f", "-m", std::to_string(seconds), url}).out;
  }
  std::string chunk_path(uint32_t seq) const {
    return "/live/" + kHash + "?seq=" + std::to_string(seq);
  }
  Object::Ptr origin(const std::string& method, const std::string& path) {
    const std::string url =
        "http://127.0.0.1:" + std::to_string(m_testbed->port("live_origin")) + path;
    std::vector<std::string> args = {"curl", "-s", "-m", "10", "-X", method, url};
    if (method == "POST")
      args.insert(args.end(), {"-H", "Content-Type: application/json", "-d", "{\"count\": 1}"});
    return parse_object(VM::run_command(args).out);
  }
  // The segment the origin lists and never delivers, 0 while it has none.
  uint32_t vanished() {
    Object::Ptr state = origin("GET", "/state");
    Array::Ptr segments = state ? state->getArray("segments") : nullptr;
    for (size_t i = 0; segments && i < segments->size(); ++i)
      if (segments->getObject(static_cast<unsigned>(i))->getValue<bool>("vanished"))
        return segments->getObject(static_cast<unsigned>(i))->getValue<uint32_t>("seq");
    return 0;
  }
  // A player of the local playlist: each chunk it names after the last one
  // played, in order, until `done` holds or the bound passes.
  // A playlist that names nothing new is read again after kReadPause, as a
  // player does: read back to back, it spent a processor that the kernel
  // and the origin need on a loaded machine.
  void play(const std::function<bool()>& done, Clock::duration bound) {
    const auto until = Clock::now() + bound;
    while (Clock::now() < until) {
      bool played = false;
      for (uint32_t seq : VM::listed_chunks(web("/livestream/" + kHash + ".m3u8", 25))) {
        if (seq <= m_last) continue;
        m_last = seq;
        played = true;
        if (!web(chunk_path(seq), 15).empty()) m_played.push_back(seq);
        if (done()) return;
      }
      if (!played && done()) return;
      if (!played) std::this_thread::sleep_for(kReadPause); // polled, not waited out
    }
  }

  // The pause of a reader between two reads: short beside a 2 s segment, so
  // that a reader asking again and again still asks several times a
  // segment, without keeping a processor busy.
  static constexpr auto kReadPause = std::chrono::milliseconds(700);

  static inline const std::string kHash = "1a7e0c4a5e00000000000000000000000000feed";
  VM::VmTempDir m_dir{"vmklive."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
  std::unique_ptr<VM::VmKernelProcess> m_kernel;
  uint32_t m_last = 0;
  std::vector<uint32_t> m_played;
};

// The origin lists one segment it never delivers (404); a second reader
// asks the kernel for that chunk again and again, as a player retrying a
// failed segment does. Each read pulled the task's read position back to
// the chunk that never comes: the download stayed there and, a dozen chunks
// later, the playlist stood at one entry for good. The player reading on
// must get 16 chunks past the gone one.
TEST_F(LiveReRead, AGoneChunkReadAgainAndAgainDoesNotFreezeTheChannel) {
  play([&] { return m_played.size() >= 3; }, kBound);
  ASSERT_GE(m_played.size(), 3u) << m_kernel->output();
  ASSERT_TRUE(origin("POST", "/vanish"));
  uint32_t gone = 0;
  ASSERT_TRUE(VM::poll_process([&] { return (gone = vanished()) != 0; }, std::chrono::seconds(60)));

  std::atomic<bool> stop{false};
  std::atomic<int> rereads{0};
  std::thread reader([&] {
    while (!stop) {
      web(chunk_path(gone), 1);
      ++rereads;
      std::this_thread::sleep_for(kReadPause);
    }
  });
  constexpr uint32_t kPast = 16;
  play([&] { return m_last >= gone + kPast; }, std::chrono::seconds(2 * kPast) + kBound);
  stop = true;
  reader.join();
  EXPECT_GE(m_last, gone + kPast) << "the channel stopped at chunk " << m_last << ", "
                                  << m_last - gone << " past the gone chunk " << gone
                                  << " (read again " << rereads << " times)";
  EXPECT_GT(rereads.load(), 10);
  const std::vector<uint32_t> after(std::upper_bound(m_played.begin(), m_played.end(), gone),
                                    m_played.end());
  EXPECT_GE(after.size(), kPast - 2) << "chunks played past the gone one: " << after.size();
}

// The origin answers the next segment late (held until the test lets it
// go); meanwhile a second reader reads the chunks already played again and
// again, as a player waiting for the next segment does. Each read pulled the
// task's read position back: the download window went back with it, the
// playlist stood at one entry for seconds at a time, the channel crawled
// on at a chunk every ten seconds or so, and a player gave up on it. Once
// the segment comes the player must read on, 24 chunks past it.
TEST_F(LiveReRead, ALateChunkWhileEarlierOnesAreReadAgainDoesNotFreezeTheChannel) {
  play([&] { return m_played.size() >= 3; }, kBound);
  ASSERT_GE(m_played.size(), 3u) << m_kernel->output();
  const uint32_t played = m_last;
  VM::Fault late;
  late.service = "media_server";
  late.prefix = "/livestream/" + kHash + "/";
  late.kind = VM::FaultKind::kHold;
  late.times = 1;
  m_testbed->set_fault(late);

  std::atomic<bool> stop{false};
  std::atomic<int> rereads{0};
  std::thread reader([&] {
    while (!stop) {
      for (uint32_t seq : {played - 1, played}) web(chunk_path(seq), 5);
      ++rereads;
      std::this_thread::sleep_for(kReadPause);
    }
  });
  // Ten seconds of reads again before the segment comes (the origin keeps a
  // segment 12 s). Counted in rounds of reads (14), the hold outlasted the
  // media link's 25 s time-out on a loaded machine: the segment had left
  // the origin by then, and that is a case of its own, not this one.
  const auto held = Clock::now();
  play([&] { return rereads >= 4 && Clock::now() - held >= std::chrono::seconds(10); }, kBound);
  ASSERT_GE(rereads.load(), 4) << m_kernel->output();
  m_testbed->release_held("media_server", late.prefix, 1);
  const uint32_t at = m_last;
  constexpr uint32_t kPast = 24;
  play([&] { return m_last >= at + kPast; }, std::chrono::seconds(2 * kPast) + kBound);
  stop = true;
  reader.join();
  // What the kernel, the media server, the origin and the faults saw goes
  // with a failure: one loaded run's channel stopped at the segment that
  // came late.
  std::string seen = "\nkernel:\n" + m_kernel->output();
  for (const char* log : {"faults", "media", "live_origin"})
    seen += std::string("\n") + log + ":\n" + m_testbed->read_received(log);
  EXPECT_GE(m_last, at + kPast) << "the channel stopped at chunk " << m_last << ", " << m_last - at
                                << " past the chunk read when the segment came (" << at
                                << "), read again " << rereads << " times" << seen;
}

} // namespace kernel_faults_e2e_test
