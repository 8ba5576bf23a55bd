// Kernels feeding each other through real processes. Seeds (vmkerneld child
// processes) fetch an ffmpeg-made film from vmtestbed's media servers; then
// every media-server answer is switched off and a fresh kernel, told about
// the seeds only by its configured-peers setting ("enable_force_peer"), adds
// the film from its bare hash (`torrent=null.vmp`). Everything it gets (the
// metafile's size and bytes, the answer to its heads request, every piece)
// comes from the seeds over reliable UDP (the media servers log every
// request, and none came after they went silent); storage checks each piece against
// the metafile, and the stored file must equal the source. A seed whose
// stored data was spoiled while it was stopped serves pieces that fail their
// check: the fresh kernel drops those pieces, asks them again and still
// finishes byte-equal.
//
// Waits poll the real processes with a deadline and assume no speed; the
// seeds' upload cap is lifted (`set-globe 1 0`) and every kernel lifts the
// link's pacing settings (kFastLink) so that the films move in seconds.

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "tests/e2e/tasks/TaskKernel.h"

namespace {

namespace fs = std::filesystem;
using Poco::JSON::Object;
using vmtask_e2e::TaskKernel;
using Clock = std::chrono::steady_clock;

constexpr auto kDownloadDeadline = std::chrono::seconds(120);
const std::string kFilmName = "film.mp4";

// The kernel's defaults pace a reliable-UDP link far below what loopback
// carries (a new connection uploads 2500 B/s for its first 5 s, the total
// upload limit starts at 40000 B/s and grows 30 % per 5 s, one sub-piece is
// served and announced per step): every kernel here lifts them, as the
// peer-link benchmark does, so that a film moves in seconds.
constexpr const char* kFastLink =
    "udpt_upload_floor=50000000\nudpt_connection_start_rate=50000000\nudpt_announce_per_tick=16\n"
    "udpt_receive_buffers=16\npeer_serves_per_step=16\npeer_udpt_request_window=16\n"
    "peer_requests_per_step=16\ntask_dispatch_start_delay=0\nondemand_far_ahead_rate=1000000000\n"
    "reactor_busy_pause_ms=1\nudp_read_budget=1024\nudp_write_budget=1024\nudpt_busy_pause_ms=2\n"
    "file_thread_pause_ms=5\npool_inner_pause_ms=1\npool_pause_ms=2\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where a kernel's peers reach it: its reliable-UDP socket, found in /proc
// (the process's socket inodes matched against its network namespace's UDP
// table). The kernel binds that socket to the host's address; its other
// unconnected UDP sockets listen on every address.
struct UdpEndpoint {
  std::string ip;
  uint16_t port = 0;
};

UdpEndpoint peer_endpoint_of(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string target = fs::read_symlink(it->path(), ec).string();
    if (ec) {
      ec.clear();
      continue;
    }
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  UdpEndpoint bound;
  UdpEndpoint wildcard;
  std::istringstream table(read_file("/proc/" + std::to_string(pid) + "/net/udp"));
  std::string line;
  std::getline(table, line); // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const size_t colon = local.find(':');
    if (remote != "00000000:0000" || inodes.count(inode) == 0 || colon != 8) continue;
    const auto address = static_cast<uint32_t>(std::stoul(local.substr(0, 8), nullptr, 16)); // as in memory
    UdpEndpoint found;
    found.port = static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    found.ip = std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
               std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
    if (address != 0) {
      bound = found;
    } else if (wildcard.port == 0 || found.port < wildcard.port) {
      wildcard = found;
    }
  }
  if (bound.port != 0) return bound;
  if (wildcard.port != 0) wildcard.ip = "127.0.0.1";
  return wildcard;
}

// One kernel of the test: its home and save folders and its process.
struct Node {
  fs::path home;
  fs::path save;
  std::unique_ptr<TaskKernel> kernel;
};

class PeersE2E : public ::testing::Test {
protected:
  void SetUp() override {
    m_testbed = std::make_unique<VM::VmTestbed>();
    m_settings = m_dir.path() / "settings.conf";
    std::ofstream(m_settings) << read_file(m_testbed->settings_path()) << "\n" << kFastLink;
    make_film(4);
  }
  void TearDown() override {
    for (auto& node : m_nodes) {
      if (node->kernel) {
        EXPECT_EQ(node->kernel->stop(), 0) << node->kernel->output();
      }
    }
  }

  // An ffmpeg-made MP4 of `seconds` (a constant 3 Mbit/s: some 6 pieces for 4 s)
  // laid out as a film of the testbed's media servers.
  void make_film(int seconds) {
    m_source = m_dir.path() / kFilmName;
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=480x270:rate=25 -f lavfi -i sine=frequency=440 -t " +
        std::to_string(seconds) +
        " -c:v libx264 -preset ultrafast -b:v 3M -minrate 3M -maxrate 3M -bufsize 1M -x264-params nal-hrd=cbr"
        " -c:a aac -movflags +faststart '" +
        m_source.string() + "'";
    ASSERT_EQ(VM::run_shell(make).exit_code, 0) << make;
    m_hash = m_testbed->make_film(m_source);
    m_size = fs::file_size(m_source);
  }

  // A kernel with its own home; `profile` (velmorin.ini) when not empty.
  Node& start_node(const std::string& name, const std::string& profile = {}) {
    auto node = std::make_unique<Node>();
    node->home = m_dir.path() / name / "home";
    node->save = m_dir.path() / name / "save";
    fs::create_directories(node->home / "Documents");
    fs::create_directories(node->save);
    if (!profile.empty()) std::ofstream(node->home / "Documents" / "velmorin.ini") << profile;
    restart(*node);
    m_nodes.push_back(std::move(node));
    return *m_nodes.back();
  }

  void restart(Node& node) {
    if (node.kernel) {
      EXPECT_EQ(node.kernel->stop(), 0) << node.kernel->output();
    }
    node.kernel.reset();
    node.kernel = std::make_unique<TaskKernel>(node.home, m_settings);
    EXPECT_TRUE(node.kernel->ready()) << node.kernel->output();
  }

  Object::Ptr vmkctl(Node& node, std::vector<std::string> args, int* exit_code = nullptr) {
    args.insert(args.begin(), {vmtask_e2e::kVmkctl, "--json", "--port", std::to_string(node.kernel->ui_port())});
    const VM::CommandResult r = VM::run_command(args);
    if (exit_code != nullptr) *exit_code = r.exit_code;
    if (r.exit_code != 0) return nullptr;
    try {
      return Poco::JSON::Parser().parse(r.out).extract<Object::Ptr>();
    } catch (const Poco::Exception&) {
      return nullptr;
    }
  }

  // The task URL the application builds for a film whose metafile the
  // kernel must find itself.
  std::string task_url() const {
    return "vmp://" + m_hash + "|auto=4|vt=0|c=|m=M42|ts=" + std::to_string(m_size) +
           "|sz=" + std::to_string(m_size) + "|td=0|crt=0|torrent=null.vmp|mn=" + kFilmName;
  }

  void add_and_start(Node& node) {
    Object::Ptr reply = vmkctl(node, {"add-virtual", task_url(), node.save.string() + "/"});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->getObject("m_add_virtual_task_resp")->getValue<int>("err_code"), 0);
    int code = -1;
    vmkctl(node, {"manage", m_hash, "1"}, &code);
    ASSERT_EQ(code, 0);
  }

  int progress(Node& node) {
    Object::Ptr reply = vmkctl(node, {"query-info", m_hash});
    if (!reply || !reply->has("records")) return -1;
    return reply->getArray("records")->getObject(0)->getValue<int>("downloadProgress");
  }

  // Polls until `done` holds or the deadline passes (VM::poll_process).
  bool wait_for(const std::function<bool()>& done, std::chrono::seconds deadline = kDownloadDeadline) {
    return VM::poll_process(done, deadline);
  }

  fs::path data_file(const Node& node) const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(node.save, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && it->path().filename() == kFilmName) return it->path();
    }
    return {};
  }

  // A seed: the film from the media servers, whole, with its upload cap lifted.
  Node& start_seed(const std::string& name) {
    Node& seed = start_node(name);
    add_and_start(seed);
    EXPECT_TRUE(wait_for([&] { return progress(seed) == 1000; })) << seed.kernel->output();
    lift_upload_cap(seed);
    return seed;
  }

  void lift_upload_cap(Node& node) {
    int code = -1;
    vmkctl(node, {"set-globe", "1", "0"}, &code);
    EXPECT_EQ(code, 0);
  }

  UdpEndpoint endpoint(const Node& node) const { return peer_endpoint_of(node.kernel->pid()); }

  // From here on no media server answers anything.
  void silence_media_servers() {
    m_testbed->set_fault({"/", VM::FaultKind::kNotFound, 0, "media_server"});
    m_testbed->set_fault({"/play", VM::FaultKind::kSilence, 0, "media_dialect"});
    m_media_lines = media_lines();
  }

  // Metafile and data requests the media servers received (the locator's
  // JSON query on the same port is not one).
  size_t media_lines() const {
    size_t n = 0;
    std::istringstream http(m_testbed->read_received("media"));
    for (std::string line; std::getline(http, line);) n += line.find("/play/") != std::string::npos ? 1 : 0;
    std::istringstream dialect(m_testbed->read_received("media_dialect"));
    for (std::string line; std::getline(dialect, line);) n += line.empty() ? 0 : 1;
    return n;
  }

  // The profile of a kernel that uses only the given seeds.
  static std::string peers_profile(const std::vector<UdpEndpoint>& peers) {
    std::string list;
    std::string ips;
    for (const UdpEndpoint& peer : peers) {
      list += (list.empty() ? "" : ",") + std::to_string(peer.port);
      ips += (ips.empty() ? "" : ",") + peer.ip;
    }
    return "[participation]\nenable_force_peer=1\njust_peer_ip=" + ips + "\njust_peer_port=" + list +
           "\njust_peer_udp_port=" + list + "\n";
  }

  void expect_whole_film(Node& node) {
    ASSERT_TRUE(wait_for([&] { return progress(node) == 1000; }))
        << "progress " << progress(node) << "\n"
        << node.kernel->output();
    const fs::path data = data_file(node);
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(wait_for(
        [&] { return fs::file_size(data) == m_size && read_file(data) == read_file(m_source); },
        std::chrono::seconds(30)))
        << "the stored file differs from the source";
    EXPECT_EQ(VM::run_command({"cmp", "-s", data.string(), m_source.string()}).exit_code, 0);
  }

  VM::VmTempDir m_dir{"vmpeers."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
  fs::path m_settings; // the testbed's settings and kFastLink
  std::vector<std::unique_ptr<Node>> m_nodes;
  fs::path m_source;
  std::string m_hash;
  uintmax_t m_size = 0;
  size_t m_media_lines = 0;
};

// Kernels started one after another on one host, each over a home of its
// own and the testbed's settings, are ten devices: ten peer ids. (Their id
// carries the host's MAC and numbers drawn a few milliseconds after start;
// two alike were taken for one peer, or by a seed for itself.)
TEST_F(PeersE2E, TenKernelsOnOneHostHaveTenPeerIds) {
  std::set<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    Node& node = start_node("k" + std::to_string(i));
    Object::Ptr reply = vmkctl(node, {"get-peer-id"});
    ASSERT_TRUE(reply && reply->has("m_get_peer_id_resp")) << node.kernel->output();
    const std::string id = reply->getObject("m_get_peer_id_resp")->getValue<std::string>("peer_id");
    EXPECT_EQ(id.size(), 40u) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 10u);
}

// (b) The fresh task starts from its bare hash: the metafile comes from the
// seed (its size, then its bytes as sub-piece requests) and every piece is
// checked against it. (The seed's answer to the heads request is "none": the
// stand-in media servers give no heads list to pass on.)
TEST_F(PeersE2E, BareHashTaskTakesMetafileAndPiecesFromAPeer) {
  Node& seed = start_seed("seed");
  const UdpEndpoint at = endpoint(seed);
  ASSERT_NE(at.port, 0);
  silence_media_servers();

  Node& fresh = start_node("fresh", peers_profile({at}));
  SCOPED_TRACE("seed at " + at.ip + ":" + std::to_string(at.port) + "\n" +
               read_file("/proc/" + std::to_string(seed.kernel->pid()) + "/net/udp"));
  add_and_start(fresh);
  ASSERT_NO_FATAL_FAILURE(expect_whole_film(fresh));
  // The metafile the fresh kernel stored is the seed's, byte for byte.
  const std::string metafile = read_file(m_testbed->media_dir() / "play" / m_hash / (m_hash + ".vmp"));
  bool stored = false;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(fresh.home, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".vmp" && read_file(it->path()) == metafile) stored = true;
  }
  for (auto it = fs::recursive_directory_iterator(fresh.save, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".vmp" && read_file(it->path()) == metafile) stored = true;
  }
  EXPECT_TRUE(stored) << "no stored metafile equals the film's";
  EXPECT_EQ(media_lines(), m_media_lines) << "the media servers were asked after they went silent";
}

// (d) Two seeds, one of whose stored film was spoiled while it was stopped
// (one byte of every piece flipped, the file's size and modification time
// kept: a kernel checks its stored pieces again only when those changed, so
// it serves them as they are, as it would after damage it cannot see). The fresh kernel's
// storage refuses every piece of the spoiled seed and asks it again; the
// good seed brings those pieces: the stored film equals the source.
TEST_F(PeersE2E, CorruptPiecesFromAPeerAreDroppedAndTheFilmStillCompletes) {
  Node& good = start_seed("good");
  Node& spoilt = start_seed("spoilt");
  const fs::path spoilt_data = data_file(spoilt);
  ASSERT_FALSE(spoilt_data.empty());
  ASSERT_EQ(spoilt.kernel->stop(), 0) << spoilt.kernel->output();
  const auto stamp = fs::last_write_time(spoilt_data);
  {
    std::fstream file(spoilt_data, std::ios::in | std::ios::out | std::ios::binary);
    for (uintmax_t at = 1000; at < m_size; at += 262144) {
      file.seekg(static_cast<std::streamoff>(at));
      const char byte = static_cast<char>(file.get() ^ 0x5A);
      file.seekp(static_cast<std::streamoff>(at));
      file.put(byte);
    }
  }
  fs::last_write_time(spoilt_data, stamp);
  silence_media_servers();
  restart(spoilt);
  int code = -1;
  vmkctl(spoilt, {"manage", m_hash, "1"}, &code);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(wait_for([&] { return progress(spoilt) == 1000; }, std::chrono::seconds(20)))
      << "the spoilt seed no longer offers the film: " << progress(spoilt);
  lift_upload_cap(spoilt);

  const UdpEndpoint good_at = endpoint(good);
  const UdpEndpoint spoilt_at = endpoint(spoilt);
  ASSERT_NE(good_at.port, 0);
  ASSERT_NE(spoilt_at.port, 0);
  Node& fresh = start_node("fresh", peers_profile({spoilt_at, good_at}));
  add_and_start(fresh);
  ASSERT_NO_FATAL_FAILURE(expect_whole_film(fresh));
  EXPECT_EQ(media_lines(), m_media_lines) << "the media servers were asked after they went silent";
}

} // namespace
