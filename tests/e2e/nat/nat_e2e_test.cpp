// Kernels behind simulated NATs: a small internet in network namespaces
// (natlab.sh: a public namespace with the stand-ins, per site a router
// namespace with an nftables NAT and a host namespace behind it). Each
// kernel runs in its host namespace and learns its NAT type from the NAT
// detection stand-in; the test waits (with a deadline) for the type the
// kernel reports over its UI socket.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testbed/support/VmChildProcess.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

const std::string kLab = std::string(VM_SOURCE_DIR) + "/tests/e2e/nat/natlab.sh";
const std::string kVmkerneld = std::string(VM_BINARY_DIR) + "/bin/vmkerneld";
const std::string kVmkctl = std::string(VM_BINARY_DIR) + "/bin/vmkctl";
const std::string kVmtestbed = std::string(VM_BINARY_DIR) + "/bin/vmtestbed";
// The public namespace's addresses (natlab.sh): the stand-ins answer on the
// first, the detection stand-in's second-kind answers leave from the second.
const std::string kPublicIp = "198.51.100.1";
const std::string kOtherIp = "198.51.100.2";

std::string ip_tool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(p, X_OK) == 0) return p;
  return "ip";
}

// Why namespaces cannot be made here, or empty when they can.
std::string lab_unavailable() {
  const VM::CommandResult r = VM::run_shell(kLab + " check 2>&1");
  return r.exit_code == 0 ? std::string() : (r.out.empty() ? std::string("natlab.sh check failed") : r.out);
}

// One lab for the length of a test: namespaces up in the constructor, down in
// the destructor (also after a failed assertion).
class Lab {
public:
  Lab(std::string name, const std::vector<std::string>& sites) : m_name(std::move(name)) {
    std::string command = kLab + " up " + m_name;
    for (const auto& s : sites) command += " " + s;
    const VM::CommandResult r = VM::run_shell(command + " 2>&1");
    m_up = r.exit_code == 0;
    m_error = r.out;
  }
  ~Lab() { VM::run_shell(kLab + " down " + m_name); }
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;
  bool up() const { return m_up; }
  const std::string& error() const { return m_error; }
  std::string ns(const std::string& which) const { return m_name + which; }

private:
  std::string m_name;
  bool m_up = false;
  std::string m_error;
};

// A vmkerneld in a host namespace, with its own home and the stand-ins'
// settings rewritten to their public address.
class NsKernel {
public:
  // `ns` empty: this process's namespace. The home is <dir>/home (kept when it exists).
  NsKernel(const std::string& ns, const fs::path& dir, const std::string& settings_text, int run = 0) : m_ns(ns) {
    fs::create_directories(dir / "home");
    {
      std::ofstream out(dir / "settings.conf");
      out << (ns.empty() ? settings_text : std::regex_replace(settings_text, std::regex("127\\.0\\.0\\.1"), kPublicIp));
    }
    m_out = dir / ("vmkerneld" + std::to_string(run) + ".out");
    m_child = std::make_unique<VM::VmChildProcess>(
        in_ns({kVmkerneld, "--home", (dir / "home").string(), "--settings", (dir / "settings.conf").string()}),
        m_out.string());
  }

  // Waits for the UI socket port line; 0 when it did not come in time.
  int ui_port(milliseconds deadline) {
    const auto end = steady_clock::now() + deadline;
    static const std::regex line("ui_socket_port=([0-9]+)");
    while (m_port == 0 && steady_clock::now() < end && !m_child->poll_exit()) {
      std::smatch m;
      const std::string text = VM::read_text(m_out);
      if (std::regex_search(text, m, line)) m_port = std::stoi(m[1]);
      else std::this_thread::sleep_for(milliseconds(50)); // a process start, not a protocol timer
    }
    return m_port;
  }

  // vmkctl in the kernel's namespace; its standard output.
  std::string vmkctl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{kVmkctl, "--port", std::to_string(m_port)};
    argv.insert(argv.end(), args.begin(), args.end());
    return VM::run_command(in_ns(argv)).out;
  }

  // Progress of a task in per mille; -1 when the query failed.
  int progress(const std::string& hash) const {
    static const std::regex field("\"downloadProgress\":([0-9]+)");
    std::smatch m;
    const std::string out = vmkctl({"--json", "query-info", hash});
    return std::regex_search(out, m, field) ? std::stoi(m[1]) : -1;
  }

  // Waits until the task reaches `permille`; the last progress seen.
  int wait_progress(const std::string& hash, int permille, milliseconds deadline) const {
    const auto end = steady_clock::now() + deadline;
    int p = -1;
    while ((p = progress(hash)) < permille && steady_clock::now() < end)
      std::this_thread::sleep_for(milliseconds(200)); // polling a real process
    return p;
  }

  // The address and port of the kernel's shared UDP socket (bound to its
  // namespace's own address), as "ADDRESS PORT"; empty when not found.
  std::pair<std::string, int> udp_socket() const {
    const VM::CommandResult r = VM::run_command(in_ns({"ss", "-Hulnp"}));
    static const std::regex row("([0-9.]+):([0-9]+) .*pid=([0-9]+),");
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, row) && m[1] != "0.0.0.0" && std::stoi(m[3]) == m_child->pid())
        return {m[1], std::stoi(m[2])};
    }
    return {};
  }

  // Waits for the kernel's own stop sequence to end, bounded only against
  // a hang, as the other kernel harness does. The sequence pauses about
  // 1.5 s by itself (the reporters' threads end at their next pass): the
  // child process's default of 3 s ran out under load and the kernel was
  // killed (137) while it was stopping cleanly.
  int stop() { return m_child->stop(seconds(30)); }

  // The NAT type the kernel reports; -1 when the query failed.
  int nat_type() const {
    static const std::regex type("nat_type: ([0-9]+)");
    std::smatch m;
    const std::string out = vmkctl({"get-nat"});
    return std::regex_search(out, m, type) ? std::stoi(m[1]) : -1;
  }

  // Waits until the kernel knows its NAT type; the type, or -1 / 0 when it
  // did not come in time.
  int wait_nat_type(milliseconds deadline) const {
    const auto end = steady_clock::now() + deadline;
    int t = nat_type();
    while (t <= 0 && steady_clock::now() < end) {
      std::this_thread::sleep_for(milliseconds(200)); // polling a real process
      t = nat_type();
    }
    return t;
  }

  std::string output() const { return VM::read_text(m_out); }

  // Adds the film from its metafile into `save` and starts it.
  void add_film(const fs::path& metafile, const fs::path& save) const {
    fs::create_directories(save);
    vmkctl({"add-movie", metafile.string(), "", save.string() + "/"});
    vmkctl({"manage", hash_of(metafile), "1", "1"});
  }

  // Adds the film and hands the kernel its whole data (the in-progress file
  // filled, then checked in); true when the task is complete within `deadline`.
  bool seed_film(const fs::path& metafile, const fs::path& source, const fs::path& save, const std::string& name,
                 milliseconds deadline) const {
    const std::string hash = hash_of(metafile);
    fs::create_directories(save);
    vmkctl({"add-movie", metafile.string(), "", save.string() + "/"});
    const fs::path in_progress = save / (name + ".fc!");
    const auto end = steady_clock::now() + deadline;
    while (!fs::exists(in_progress) && steady_clock::now() < end)
      std::this_thread::sleep_for(milliseconds(50)); // the storage thread makes it
    if (!fs::exists(in_progress)) return false;
    fs::copy_file(source, in_progress, fs::copy_options::overwrite_existing);
    vmkctl({"manage", hash, "3"});
    if (wait_progress(hash, 1000, std::chrono::duration_cast<milliseconds>(end - steady_clock::now())) != 1000)
      return false;
    vmkctl({"manage", hash, "1", "1"});
    return true;
  }

private:
  static std::string hash_of(const fs::path& metafile) { return metafile.stem().string(); }

  std::vector<std::string> in_ns(std::vector<std::string> argv) const {
    if (m_ns.empty()) return argv;
    std::vector<std::string> out{ip_tool(), "netns", "exec", m_ns};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }

  std::string m_ns;
  fs::path m_out;
  std::unique_ptr<VM::VmChildProcess> m_child;
  int m_port = 0;
};

// The stand-ins in the lab's public namespace, through a wrapper that enters
// it; the settings they give the kernels name their public address.
class PublicStandIns {
public:
  PublicStandIns(const Lab& lab, const fs::path& dir, const std::string& config_json) {
    const fs::path wrapper = dir / "vmtestbed-pub";
    {
      std::ofstream out(wrapper);
      out << "#!/bin/sh\nexec " << ip_tool() << " netns exec " << lab.ns("pub") << " " << kVmtestbed << " \"$@\"\n";
    }
    fs::permissions(wrapper, fs::perms::owner_all);
    VM::VmTestbedOptions options;
    options.binary = wrapper.string();
    options.config_json = config_json;
    m_testbed = std::make_unique<VM::VmTestbed>(options);
  }
  VM::VmTestbed& testbed() { return *m_testbed; }
  std::string settings() const { return VM::read_text(m_testbed->settings_path()); }
  std::string log(const std::string& name) const {
    return VM::read_text(m_testbed->state_dir() / "received" / name);
  }

private:
  std::unique_ptr<VM::VmTestbed> m_testbed;
};

struct Expected {
  const char* kind;
  std::vector<int> types; // any of these
};

TEST(NatE2E, TheDetectorReportsEachSimulatedNat) {
  if (const std::string why = lab_unavailable(); !why.empty()) {
    GTEST_SKIP() << "network namespaces with nftables cannot be made here: " << why;
  }
  // Full cone lets the second kind's answer from another address through
  // (type 9); restricted and port-restricted cones drop it (type 1: the
  // detector does not tell them apart); a symmetric NAT maps each server
  // port to another port, upward or downward (types 2 and 4).
  const std::vector<Expected> expected = {
      {"full_cone", {9}}, {"restricted", {1}}, {"port_restricted", {1}}, {"symmetric", {2, 4}}};
  std::vector<std::string> sites;
  for (size_t i = 0; i < expected.size(); ++i) sites.push_back(std::to_string(i + 1) + ":" + expected[i].kind);
  Lab lab("nd" + std::to_string(getpid() % 100000), sites);
  ASSERT_TRUE(lab.up()) << lab.error();

  VM::VmTempDir dir("vmnat.");
  PublicStandIns standins(lab, dir.path(), R"({"nat_detector": {"mode": "open", "other_ip": ")" + kOtherIp + R"("}})");
  const std::string settings = standins.settings();

  std::vector<std::unique_ptr<NsKernel>> kernels;
  for (size_t i = 0; i < expected.size(); ++i) {
    kernels.push_back(std::make_unique<NsKernel>(lab.ns("h" + std::to_string(i + 1)),
                                                 dir.path() / expected[i].kind, settings));
  }
  for (auto& k : kernels) ASSERT_NE(k->ui_port(seconds(30)), 0) << k->output();

  // A detection cycle takes a few passes and, when answers go missing, up to
  // 6 s before its analysis; 30 s bounds it with room.
  std::vector<int> seen(expected.size(), -1);
  const auto end = steady_clock::now() + seconds(30);
  bool all = false;
  while (!all && steady_clock::now() < end) {
    all = true;
    for (size_t i = 0; i < kernels.size(); ++i) {
      if (seen[i] > 0) continue;
      const int t = kernels[i]->nat_type();
      if (t > 0) seen[i] = t;
      else all = false;
    }
    if (!all) std::this_thread::sleep_for(milliseconds(200)); // polling a real process
  }
  const std::string log = standins.log("nat_detector.log");
  for (size_t i = 0; i < expected.size(); ++i) {
    bool match = false;
    for (int t : expected[i].types) match = match || seen[i] == t;
    EXPECT_TRUE(match) << expected[i].kind << ": the kernel reports NAT type " << seen[i] << "\n"
                       << "detector log:\n" << log;
  }
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A kernel behind a full-cone NAT holds a film; a kernel behind a symmetric
// NAT, told of the first one's public address only (its configured peer),
// links to it over reliable UDP through both NATs and gets the film
// byte-equal. The full cone forwards the symmetric side's first datagram, so
// the link needs no traversal.
TEST(NatE2E, AKernelBehindASymmetricNatGetsAFilmFromOneBehindAFullCone) {
  if (const std::string why = lab_unavailable(); !why.empty()) {
    GTEST_SKIP() << "network namespaces with nftables cannot be made here: " << why;
  }
  VM::VmTempDir dir("vmnatfilm.");
  // The seed first fetches the film on this machine's loopback, from the
  // media-server stand-ins (their addresses are loopback ones).
  VM::VmTestbed local;
  const fs::path source = dir.path() / "film.mp4";
  ASSERT_EQ(VM::run_shell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 4 -c:v libx264 "
                          "-preset ultrafast -b:v 2M -movflags +faststart " + shell_quote(source.string()))
                .exit_code,
            0);
  const std::string hash = local.make_film(source, "film.mp4");
  ASSERT_EQ(hash.size(), 40u);
  const auto size = fs::file_size(source);
  const fs::path seed_dir = dir.path() / "seed";
  {
    NsKernel seed("", seed_dir, VM::read_text(local.settings_path()));
    ASSERT_NE(seed.ui_port(seconds(30)), 0) << seed.output();
    const std::string url = "vmp://" + hash + "|auto=4|vt=0|c=|m=nat|ts=" + std::to_string(size) +
                            "|sz=" + std::to_string(size) + "|td=0|crt=0|torrent=null.vmp|mn=film.mp4";
    fs::create_directories(dir.path() / "seed-save");
    seed.vmkctl({"add-virtual", url, (dir.path() / "seed-save").string() + "/"});
    seed.vmkctl({"manage", hash, "1", "1"});
    ASSERT_EQ(seed.wait_progress(hash, 1000, seconds(60)), 1000) << seed.output();
    EXPECT_EQ(seed.stop(), 0);
  }

  Lab lab("nf" + std::to_string(getpid() % 100000), {"1:full_cone", "2:symmetric"});
  ASSERT_TRUE(lab.up()) << lab.error();
  // No stand-in is reachable from the namespaces: only the two kernels talk.
  // The link's upload pacing starts at its fastest: the film should take
  // seconds, not the minute the default start rate needs.
  const std::string nothing = "udpt_upload_floor=100000000\nudpt_connection_start_rate=100000000\n";
  NsKernel seed(lab.ns("h1"), seed_dir, nothing, 1);
  ASSERT_NE(seed.ui_port(seconds(30)), 0) << seed.output();
  ASSERT_EQ(seed.wait_progress(hash, 1000, seconds(20)), 1000) << seed.output();
  seed.vmkctl({"manage", hash, "1", "1"});
  seed.vmkctl({"set-globe", "1", "0"});
  const auto [inside, port] = seed.udp_socket();
  ASSERT_NE(port, 0) << "the seed's UDP socket";
  EXPECT_EQ(inside, "10.0.1.2");

  // The fetcher knows the seed's public address (its NAT keeps the port).
  const fs::path fetch_dir = dir.path() / "fetcher";
  fs::create_directories(fetch_dir / "home" / "Documents");
  {
    std::ofstream ini(fetch_dir / "home" / "Documents" / "velmorin.ini");
    ini << "[participation]\njust_peer_ip=192.0.2.1\njust_peer_port=1\njust_peer_udp_port=" << port
        << "\nenable_force_peer=1\n";
  }
  NsKernel fetcher(lab.ns("h2"), fetch_dir, nothing);
  ASSERT_NE(fetcher.ui_port(seconds(30)), 0) << fetcher.output();
  const fs::path metafile = local.state_dir() / "media" / "play" / hash / (hash + ".vmp");
  ASSERT_TRUE(fs::exists(metafile)) << metafile;
  const fs::path save = dir.path() / "fetched";
  fs::create_directories(save);
  fetcher.vmkctl({"add-movie", metafile.string(), "", save.string() + "/"});
  fetcher.vmkctl({"manage", hash, "1", "1"});
  ASSERT_EQ(fetcher.wait_progress(hash, 1000, seconds(90)), 1000)
      << fetcher.vmkctl({"watch", hash, "--count", "1"}) << fetcher.output();
  const VM::CommandResult same =
      VM::run_command({"cmp", source.string(), (save / "film.mp4").string()});
  EXPECT_EQ(same.exit_code, 0) << same.out;
}

// --- connects through the agent server ---

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The link's pacing lifted (as in the swarm tests), so that the film moves in
// seconds.
const std::vector<std::string> kRelaySettings = {
    "udpt_upload_floor=50000000",  "udpt_connection_start_rate=50000000", "udpt_announce_per_tick=16",
    "udpt_receive_buffers=16",     "peer_serves_per_step=16",            "peer_udpt_request_window=16",
    "peer_requests_per_step=16",   "task_dispatch_start_delay=0",        "ondemand_far_ahead_rate=1000000000",
    "reactor_busy_pause_ms=1",     "udp_read_budget=1024",               "udp_write_budget=1024",
    "udpt_busy_pause_ms=2",        "file_thread_pause_ms=5",             "pool_inner_pause_ms=1",
    "pool_pause_ms=2"};

// Kernels behind NATs that let nothing in unasked: every kernel announces its
// public address and NAT type to the tracker stand-in and logs in to the
// agent server stand-in, all in the public namespace. The config names the
// public address in the answers that name a stand-in (the tracker list, the
// agent server's redirect); the login server gives a NAT value, so that the
// peer tracker hears of the seed's film at once (without one it waits 25 s).
class RelayLab {
public:
  RelayLab(const std::string& name, const std::vector<std::string>& sites)
      : m_lab(name + std::to_string(getpid() % 100000), sites), m_dir("vmnatrelay.") {}

  // Answer switches of the agent server (a JSON rule), from its start: its
  // control port is in the public namespace.
  void set_agent_answers(const std::string& rules) { m_agent_answers = rules; }

  // False (with the reason) when the namespaces did not come up.
  bool up(std::string& why) {
    if (!m_lab.up()) {
      why = m_lab.error();
      return false;
    }
    m_standins = std::make_unique<PublicStandIns>(
        m_lab, m_dir.path(),
        std::string(R"({"nat_detector": {"mode": "open", "other_ip": ")") + kOtherIp +
            R"("}, "login_server": {"extra": 7}, "peer_tracker": {"timeout": 5, "interval": 1},)" +
            R"( "tracker_locator": {"host": ")" + kPublicIp + R"("}, "agent_bootstrap": {"host": ")" + kPublicIp +
            R"("}, "agent_server": {"answers": [)" + m_agent_answers + "]}}");
    // A film no media server holds: the kernels can only get it from each other.
    const fs::path source = m_dir.path() / "source";
    {
      std::mt19937 random(19);
      std::vector<uint32_t> block(1 << 18); // 1 MiB
      std::ofstream out(source, std::ios::binary);
      for (int i = 0; i < 3; ++i) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
      }
    }
    m_source = source;
    m_hash = m_standins->testbed().make_film(source, kName, m_dir.path() / "films");
    m_metafile = m_dir.path() / "films" / "play" / m_hash / (m_hash + ".vmp");
    return m_hash.size() == 40 && fs::exists(m_metafile);
  }

  // Starts a kernel in the host namespace of `site`.
  NsKernel& start(int site) {
    const fs::path dir = m_dir.path() / ("kernel" + std::to_string(site));
    fs::create_directories(dir / "home" / "Documents");
    {
      std::ofstream ini(dir / "home" / "Documents" / "velmorin.ini");
      // The traversal's dump lines on: they show its road.
      ini << "[participation]\nlistening_port=" << site << "\nenable_travel_dump=1\n";
    }
    // A peer that the first default tracker lists (its group flag 0) is
    // dialled straight over reliable UDP, with no traversal, and dialled
    // again only after 40 s; one that the second lists is reached through
    // the agent server. Both trackers answered the fetcher within a few ms,
    // and whether a pass fell between their answers (as under load it did)
    // decided whether a traversal ran within the test's wait. The kernels
    // here know only the second tracker.
    std::string settings =
        std::regex_replace(m_standins->settings(), std::regex("tracker_default_(host|port)_1=[^\n]*\n"), "") + "\n";
    for (const auto& line : kRelaySettings) settings += line + "\n";
    m_kernels.push_back(std::make_unique<NsKernel>(m_lab.ns("h" + std::to_string(site)), dir, settings));
    return *m_kernels.back();
  }

  // The seed at site 1 with the whole film, known to the peer tracker, and
  // a fetcher up at site 2 (kernels 0 and 1); empty, else what went wrong.
  std::string start_seed_and_fetcher() {
    NsKernel& seed = start(1);
    if (seed.ui_port(seconds(30)) == 0) return "the seed did not come up\n" + seed.output();
    if (!seed.seed_film(m_metafile, m_source, save(1), kName, seconds(30)))
      return "the seed did not take the film\n" + seed.output();
    NsKernel& fetcher = start(2);
    if (!wait_seed_known(seconds(30))) return "the peer tracker did not hear of the seed\n" + seed.output();
    if (fetcher.ui_port(seconds(30)) == 0) return "the fetcher did not come up\n" + fetcher.output();
    return {};
  }
  NsKernel& kernel(size_t i) { return *m_kernels.at(i); }

  fs::path save(int site) const { return m_dir.path() / ("save" + std::to_string(site)); }
  const fs::path& source() const { return m_source; }
  const fs::path& metafile() const { return m_metafile; }
  const std::string& hash() const { return m_hash; }
  std::string agent_log() const { return m_standins->log("agent_server.log"); }

  // Waits until the seed has told the peer tracker that it holds the whole
  // film (the trackers answer with it from then on).
  bool wait_seed_known(milliseconds deadline) const {
    const std::string line = "tasks=" + upper(m_hash) + ":1000";
    const auto end = steady_clock::now() + deadline;
    while (steady_clock::now() < end) {
      if (m_standins->log("peer_tracker.log").find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(100)); // polling a real process
    }
    return false;
  }
  static constexpr const char* kName = "film.mp4";

private:
  Lab m_lab;
  VM::VmTempDir m_dir;
  std::unique_ptr<PublicStandIns> m_standins;
  std::string m_agent_answers;
  fs::path m_source;
  fs::path m_metafile;
  std::string m_hash;
  std::vector<std::unique_ptr<NsKernel>> m_kernels; // stop before the folders go
};

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Both NATs drop whatever the inside host has not asked for, so neither
// kernel can open a link to the other directly: the fetcher's connect
// request goes through the agent server to the seed, both send greetings
// through their NATs, and the reliable-UDP link follows the path they open.
// One seed behind a port-restricted cone; fetchers behind a restricted, a
// port-restricted and a full cone.
TEST(NatE2E, KernelsBehindConeNatsExchangeAFilmThroughTheAgentServer) {
  if (const std::string why = lab_unavailable(); !why.empty()) {
    GTEST_SKIP() << "network namespaces with nftables cannot be made here: " << why;
  }
  RelayLab lab("nr", {"1:port_restricted", "2:restricted", "3:port_restricted", "4:full_cone"});
  std::string why;
  ASSERT_TRUE(lab.up(why)) << why;
  NsKernel& seed = lab.start(1);
  ASSERT_NE(seed.ui_port(seconds(30)), 0) << seed.output();
  ASSERT_TRUE(seed.seed_film(lab.metafile(), lab.source(), lab.save(1), RelayLab::kName, seconds(30)))
      << seed.output();
  std::vector<NsKernel*> fetchers{&lab.start(2), &lab.start(3), &lab.start(4)};
  ASSERT_TRUE(lab.wait_seed_known(seconds(30))) << seed.output();
  // A traversal needs the kernel's own public address and NAT type: the
  // fetchers ask for the film once they know them. The full cone's fetcher
  // (type 9) sends no greeting of its own: the seed's gets through to it.
  const std::vector<int> types{1, 1, 9};
  for (size_t i = 0; i < fetchers.size(); ++i) {
    ASSERT_NE(fetchers[i]->ui_port(seconds(30)), 0) << fetchers[i]->output();
    ASSERT_EQ(fetchers[i]->wait_nat_type(seconds(30)), types[i]) << fetchers[i]->output();
  }
  for (size_t i = 0; i < fetchers.size(); ++i) fetchers[i]->add_film(lab.metafile(), lab.save(static_cast<int>(i) + 2));
  for (size_t i = 0; i < fetchers.size(); ++i) {
    ASSERT_EQ(fetchers[i]->wait_progress(lab.hash(), 1000, seconds(60)), 1000)
        << "fetcher " << i << ":\n" << fetchers[i]->output() << "\nseed:\n" << seed.output() << "\nagent server:\n" << lab.agent_log();
    const VM::CommandResult same =
        VM::run_command({"cmp", lab.source().string(), (lab.save(static_cast<int>(i) + 2) / RelayLab::kName).string()});
    EXPECT_EQ(same.exit_code, 0) << same.out;
    // The link followed a traversal that this fetcher started.
    EXPECT_GE(count_of(fetchers[i]->output(), "Traversal session availed"), 1) << fetchers[i]->output();
  }
  EXPECT_GE(count_of(lab.agent_log(), "delivered=1"), 3) << lab.agent_log();
}

// A symmetric NAT gives each destination a port of its own that the other
// side cannot know: greetings to the port the tracker heard of are dropped
// there, and the port-restricted cone drops the symmetric side's greetings,
// which come from a port it never sent to. The traversal ends failed after
// its greeting periods; the fetcher gets nothing, stays up and stops cleanly.
TEST(NatE2E, AKernelBehindASymmetricNatGivesUpOnOneBehindAPortRestrictedCone) {
  if (const std::string why = lab_unavailable(); !why.empty()) {
    GTEST_SKIP() << "network namespaces with nftables cannot be made here: " << why;
  }
  RelayLab lab("ns", {"1:port_restricted", "2:symmetric"});
  std::string why;
  ASSERT_TRUE(lab.up(why)) << why;
  const std::string failed = lab.start_seed_and_fetcher();
  ASSERT_TRUE(failed.empty()) << failed;
  NsKernel& fetcher = lab.kernel(1);
  const int type = fetcher.wait_nat_type(seconds(30));
  ASSERT_TRUE(type == 2 || type == 4) << type << "\n" << fetcher.output();
  fetcher.add_film(lab.metafile(), lab.save(2));
  // Three greeting periods of 3 s after the start, and the relay before them.
  const auto end = steady_clock::now() + seconds(40);
  while (count_of(fetcher.output(), "Traversal session failed") == 0 && steady_clock::now() < end)
    std::this_thread::sleep_for(milliseconds(200)); // polling a real process
  const std::string out = fetcher.output();
  EXPECT_GE(count_of(out, "Traversal session failed"), 1) << out << "\nagent server:\n" << lab.agent_log();
  EXPECT_EQ(count_of(out, "Traversal session availed"), 0) << out;
  EXPECT_GE(count_of(lab.agent_log(), "delivered=1"), 1) << lab.agent_log();
  EXPECT_EQ(fetcher.progress(lab.hash()), 0);
  EXPECT_EQ(fetcher.stop(), 0) << out;
}

// The agent server refuses every relay and sends the record back as the
// seed's failed answer: the fetcher's traversal ends at once, before its
// first greeting period runs out, the seed never hears of it, and the
// fetcher stays up and stops cleanly.
TEST(NatE2E, ARefusedRelayEndsTheTraversalAtOnce) {
  if (const std::string why = lab_unavailable(); !why.empty()) {
    GTEST_SKIP() << "network namespaces with nftables cannot be made here: " << why;
  }
  RelayLab lab("nf", {"1:port_restricted", "2:restricted"});
  lab.set_agent_answers(R"({"kind": "relay", "refuse": 5})");
  std::string why;
  ASSERT_TRUE(lab.up(why)) << why;
  const std::string failed = lab.start_seed_and_fetcher();
  ASSERT_TRUE(failed.empty()) << failed;
  NsKernel& seed = lab.kernel(0);
  NsKernel& fetcher = lab.kernel(1);
  ASSERT_EQ(fetcher.wait_nat_type(seconds(30)), 1) << fetcher.output();
  fetcher.add_film(lab.metafile(), lab.save(2));
  const auto end = steady_clock::now() + seconds(30);
  while (count_of(fetcher.output(), "Traversal session failed") == 0 && steady_clock::now() < end)
    std::this_thread::sleep_for(milliseconds(100)); // polling a real process
  const std::string out = fetcher.output();
  EXPECT_GE(count_of(out, "On proxy message failed for result : 5|mode is 1|"), 1)
      << out << "\nagent server:\n" << lab.agent_log();
  EXPECT_GE(count_of(out, "Traversal session failed"), 1) << out;
  // Failed on the refusal, not on the greeting periods (three Hellos more).
  EXPECT_LE(count_of(out, "Send Hello message"), 1) << out;
  EXPECT_EQ(count_of(out, "Traversal session availed"), 0) << out;
  EXPECT_GE(count_of(lab.agent_log(), "refused=5"), 1) << lab.agent_log();
  EXPECT_EQ(count_of(lab.agent_log(), "delivered=1"), 0) << lab.agent_log();
  EXPECT_EQ(count_of(seed.output(), "mode is 2|"), 0) << seed.output(); // no answering session
  EXPECT_EQ(fetcher.stop(), 0) << out;
}

// The symmetric NAT's mapping toward the fetcher is one the seed's greetings
// make: the restricted cone lets them in (it has sent to the seed's address),
// the fetcher answers to where they came from, and the link goes there.
TEST(NatE2E, AKernelBehindARestrictedConeGetsAFilmFromOneBehindASymmetricNat) {
  if (const std::string why = lab_unavailable(); !why.empty()) {
    GTEST_SKIP() << "network namespaces with nftables cannot be made here: " << why;
  }
  RelayLab lab("nt", {"1:symmetric", "2:restricted"});
  std::string why;
  ASSERT_TRUE(lab.up(why)) << why;
  const std::string failed = lab.start_seed_and_fetcher();
  ASSERT_TRUE(failed.empty()) << failed;
  NsKernel& seed = lab.kernel(0);
  NsKernel& fetcher = lab.kernel(1);
  ASSERT_EQ(fetcher.wait_nat_type(seconds(30)), 1) << fetcher.output();
  fetcher.add_film(lab.metafile(), lab.save(2));
  ASSERT_EQ(fetcher.wait_progress(lab.hash(), 1000, seconds(60)), 1000)
      << fetcher.output() << "\nseed:\n" << seed.output() << "\nagent server:\n" << lab.agent_log();
  const VM::CommandResult same =
      VM::run_command({"cmp", lab.source().string(), (lab.save(2) / RelayLab::kName).string()});
  EXPECT_EQ(same.exit_code, 0) << same.out;
  EXPECT_GE(count_of(fetcher.output(), "Traversal session availed"), 1) << fetcher.output();
}

} // namespace
