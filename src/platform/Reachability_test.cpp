/*
 * Tests link classification and change notifications against small directory trees that imitate
 * /proc and /sys. Each fixture writes route tables and operstate files, and a Reachability pointed
 * at its roots reads them as it would the machine's. One test reads the real machine instead and
 * compares the result with its own parse of the IPv4 table. The notification test drives a single
 * object through a fixed order of steps, where each expected count depends on the steps before it.
 */
#include "platform/Reachability.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

// The parser discards the first line unread, so without this header the first route of a test
// would be lost.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A /proc and /sys pair describing one machine's network.
class NetFixture {
public:
  // Process id and object address make the directory name distinct among live fixtures, and
  // remove_all clears leftovers of an earlier run that had the same name. The table starts with
  // only its header, which reads as no network.
  NetFixture() {
    m_root = fs::temp_directory_path() / ("reach-test-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(m_root);
    fs::create_directories(proc() + "/net");
    fs::create_directories(sys() + "/class/net");
    set_routes("");
  }
  ~NetFixture() { fs::remove_all(m_root); }

  std::string proc() const { return (m_root / "proc").string(); }
  std::string sys() const { return (m_root / "sys").string(); }

  void add_interface(const std::string& name, const std::string& state, bool wireless) {
    const fs::path dir = fs::path(sys()) / "class/net" / name;
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(dir / "operstate") << state << "\n";
    if (wireless) fs::create_directories(dir / "wireless");
  }
  // Opening the stream truncates the file, so each call replaces the whole table.
  void set_routes(const std::string& lines) { std::ofstream(proc() + "/net/route") << kRouteHeader << lines; }
  void set_ipv6_routes(const std::string& lines) { std::ofstream(proc() + "/net/ipv6_route") << lines; }
  // Builds a line that passes every IPv4 check: zero destination, zero mask, and flags 0003 with
  // the up bit set.
  static std::string default_via(const std::string& iface) {
    return iface + "\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  }

private:
  fs::path m_root;
};

// Covers each kind plus the ways to end up with none. The expected flags are derived from the
// kind, so a new case needs only kind and status.
TEST(Reachability, ClassifiesTheDefaultRouteInterface) {
  struct Case {
    const char* name;
    std::function<void(NetFixture&)> setup;
    ConnectionKind kind;
    NetworkStatus status;
  };
  // Wi-Fi and wired differ in kind but share one status. The garbage case has lines with fewer
  // than eight fields, which the parser must skip without throwing.
  const std::vector<Case> cases = {
      {"wireless", [](NetFixture& f) { f.add_interface("wlan0", "up", true); f.set_routes(NetFixture::default_via("wlan0")); },
       ConnectionKind::kWifi, NetworkStatus::kReachableViaWiFi},
      {"wired", [](NetFixture& f) { f.add_interface("eth0", "up", false); f.set_routes(NetFixture::default_via("eth0")); },
       ConnectionKind::kWired, NetworkStatus::kReachableViaWiFi},
      {"cellular modem", [](NetFixture& f) { f.add_interface("wwan0", "unknown", false); f.set_routes(NetFixture::default_via("wwan0")); },
       ConnectionKind::kCellular, NetworkStatus::kReachableViaWWAN},
      {"no default route", [](NetFixture& f) {
         f.add_interface("eth0", "up", false);
         // The link is up, but destination and mask are not zero, so this is a subnet route and
         // must not count as a default.
         f.set_routes("eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
       }, ConnectionKind::kNone, NetworkStatus::kNotReachable},
      {"default route on a down link", [](NetFixture& f) { f.add_interface("eth0", "down", false); f.set_routes(NetFixture::default_via("eth0")); },
       ConnectionKind::kNone, NetworkStatus::kNotReachable},
      {"IPv6 default route only", [](NetFixture& f) {
         // The IPv4 table holds only its header here, so detection has to fall through to the IPv6
         // table. The next hop is nonzero because a zero one would be passed over.
         f.add_interface("eth1", "up", false);
         f.set_ipv6_routes("00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                           "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth1\n");
       }, ConnectionKind::kWired, NetworkStatus::kReachableViaWiFi},
      {"garbage route file", [](NetFixture& f) { f.set_routes("x y z\n\n\t\t\n"); }, ConnectionKind::kNone,
       NetworkStatus::kNotReachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps interfaces and routes from leaking into the next.
    NetFixture fixture;
    c.setup(fixture);
    Reachability r(NotificationCenter::create(), fixture.proc(), fixture.sys());
    EXPECT_EQ(r.current_kind(), c.kind);
    EXPECT_EQ(r.current_status(), c.status);
    EXPECT_EQ(r.flags().reachable, c.kind != ConnectionKind::kNone);
    EXPECT_EQ(r.flags().is_wwan, c.kind == ConnectionKind::kCellular);
  }
}

// The result depends on the host, so the test asserts only what holds on a machine with or without
// a network.
TEST(Reachability, ReportsThisMachine) {
  // An IPv4 default route over an up interface means reachable.
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);
  bool has_default = false;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gw, flags, a, b, c, mask;
    f >> iface >> dest >> gw >> flags >> a >> b >> c >> mask;
    std::string state;
    std::ifstream("/sys/class/net/" + iface + "/operstate") >> state;
    if (dest == "00000000" && mask == "00000000" && (state == "up" || state == "unknown")) has_default = true;
  }
  const NetworkStatus status = Reachability::shared().current_status();
  // Checked in one direction only: without an IPv4 default route the machine may still be
  // reachable over IPv6.
  if (has_default) {
    EXPECT_NE(status, NetworkStatus::kNotReachable);
  }
  // Holds only while no kind is forced on the shared object, because a forced kind would hide what
  // detect() reads.
  EXPECT_EQ(Reachability::shared().current_kind(), Reachability::detect("/proc", "/sys"));
}

// Counts posts after every step, so both a missing and a surplus notification show up at the step
// that caused it.
TEST(Reachability, EachStatusChangePostsExactlyOneNotification) {
  NetFixture fixture; // a machine with no network
  auto center = NotificationCenter::create();
  std::vector<std::pair<int64_t, std::string>> posts;
  // The observer runs on the calling thread inside the post, so the vector can be checked right
  // after each call without waiting.
  auto token = center->observe(Reachability::kChangedNotification, [&](const Notification& n) {
    posts.emplace_back(n.user_info.at("status").to_int(), n.user_info.at("kind").to_string());
  });
  Reachability r(center, fixture.proc(), fixture.sys());
  struct Step {
    std::optional<ConnectionKind> force;
    size_t expected_posts; // after this step
  };
  const std::vector<Step> steps = {
      {ConnectionKind::kWifi, 1},     {ConnectionKind::kWifi, 1},  // same again: nothing
      {ConnectionKind::kWired, 1},                                  // same status 1: nothing
      {ConnectionKind::kCellular, 2}, {ConnectionKind::kNone, 3},
      {std::nullopt, 3},                                            // the machine: none as well
  };
  // The first step posts even though nothing was read before: set_forced_kind() reads the machine
  // as its baseline, finds none, and sees status 3 become 1.
  for (const auto& s : steps) {
    r.set_forced_kind(s.force);
    EXPECT_EQ(posts.size(), s.expected_posts);
  }
  EXPECT_EQ(posts, (std::vector<std::pair<int64_t, std::string>>{{1, "wifi"}, {2, "cellular"}, {3, "none"}}));

  // A real change found by refresh() also posts once.
  fixture.add_interface("wlan0", "up", true);
  fixture.set_routes(NetFixture::default_via("wlan0"));
  // The last forced step left kNone as the baseline, so this call finds 3 turned into 1 and posts;
  // the next finds 1 again and does not. That makes three posts plus one.
  EXPECT_EQ(r.refresh(), NetworkStatus::kReachableViaWiFi);
  EXPECT_EQ(r.refresh(), NetworkStatus::kReachableViaWiFi);
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts.back(), (std::pair<int64_t, std::string>{1, "wifi"}));
}

} // namespace
} // namespace platform::foundation
