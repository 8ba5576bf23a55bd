#include "kernel/SingleThd/CVmWebAddrs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kernel/CVmAsyHost.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "foundation/VmClock.h"

namespace {

struct Handed {
  peer_info peer;
  std::string host, path;
  int32_t kind;
  bool flag;
};

class WebAddrsTest : public ::testing::Test {
protected:
  CVmWebAddrs make() {
    CVmWebAddrs::Hooks hooks;
    hooks.push = [this](const std::wstring& host) {
      pushed.push_back(host);
      return 0;
    };
    hooks.lookup = [this](const std::wstring& host) {
      const auto it = resolved.find(host);
      return it == resolved.end() ? -1 : it->second;
    };
    return CVmWebAddrs(hooks);
  }
  CVmWebAddrs::AddWebPeer adder() {
    return [this](const peer_info& peer, const std::string& host, const std::string& path, int32_t kind, bool flag) {
      handed.push_back({peer, host, path, kind, flag});
      return 0;
    };
  }

  std::vector<std::wstring> pushed;
  std::map<std::wstring, int32_t> resolved;
  std::vector<Handed> handed;
};

TEST_F(WebAddrsTest, ResolvedHostsBecomeHttpSourcesOnce) {
  CVmWebAddrs addrs = make();
  EXPECT_EQ(addrs.add_web_address(1, L"http://meta.example:8080/d/x.json", 1), 0);
  EXPECT_EQ(addrs.add_web_address(0, L"http://meta.example/other.vmp", 0), 0); // same host: dropped
  EXPECT_EQ(addrs.add_web_address(0, L"http://seed.example/s.vmp", 0), 0);
  EXPECT_EQ(pushed.size(), 3u);
  EXPECT_EQ(addrs.size(), 2u);

  EXPECT_EQ(addrs.add_http_peers(adder()), 0); // nothing resolved yet
  resolved[L"meta.example"] = static_cast<int32_t>(htonl(0x0A000002));
  EXPECT_EQ(addrs.add_http_peers(adder()), 1);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].host, "meta.example");
  EXPECT_EQ(handed[0].path, "/d/x.json");
  EXPECT_EQ(handed[0].kind, 5);
  EXPECT_TRUE(handed[0].flag);
  EXPECT_EQ(handed[0].peer.public_ip, 0x0A000002u);
  EXPECT_EQ(handed[0].peer.tcp_port, 8080);
  EXPECT_EQ(addrs.size(), 1u);
  EXPECT_EQ(addrs.add_http_peers(adder()), 0);
  resolved[L"seed.example"] = static_cast<int32_t>(htonl(0x0A000003));
  EXPECT_EQ(addrs.add_http_peers(adder()), 1);
  EXPECT_EQ(handed[1].kind, 6);
  EXPECT_EQ(handed[1].peer.tcp_port, 80);
  EXPECT_TRUE(addrs.empty());
}

TEST_F(WebAddrsTest, UrlsThatDoNotSplitAreRefused) {
  CVmWebAddrs addrs = make();
  const std::wstring long_host = L"http://" + std::wstring(250, L'h') + L"/x";
  const std::wstring long_path = L"http://h.example/" + std::wstring(250, L'p');
  for (const std::wstring& url : {std::wstring(L"http://no-path"), std::wstring(L"http://h:99999/x"), long_host,
                                  long_path, std::wstring(L"")}) {
    EXPECT_EQ(addrs.add_web_address(1, url, 0), -1);
  }
  EXPECT_EQ(addrs.add_web_address(2, L"http://h.example/x", 0), -1); // kinds are 0 and 1
  EXPECT_TRUE(addrs.empty());
  EXPECT_TRUE(pushed.empty());
}

// The ready gate of a grid: closed for the delay after start while an
// address waits; the first (0, 0) state with nothing waiting clears the delay
// for every grid.
TEST(GridReadyGate, DelayHoldsUntilClearedWithNothingWaiting) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking);
  VM::ScopedClock scoped(clock);
  CVmWebAddrs::reset_ready_delay();
  CVpTasksMgmt manager;
  CVmNetGrid grid(nullptr, &manager);
  grid.resume(false);
  EXPECT_EQ(grid.add_web_address(0, L"http://never.invalid/seed.vmp", 0), 0);
  EXPECT_EQ(grid.get_small_file_state(0), 0);
  grid.set_small_file_state(0, 0);
  EXPECT_DOUBLE_EQ(CVmWebAddrs::ready_delay(), 6.0);
  EXPECT_FALSE(grid.is_ready());
  clock.advance(6000);
  EXPECT_TRUE(grid.is_ready()); // the metafile is wanted
  grid.web_addrs() = CVmWebAddrs();
  grid.set_small_file_state(0, 0);
  EXPECT_DOUBLE_EQ(CVmWebAddrs::ready_delay(), 0.0);
  grid.set_small_file_state(0, 1);
  grid.set_small_file_state(1, 1);
  EXPECT_FALSE(grid.is_ready());
  CVmWebAddrs::reset_ready_delay();
  // The host resolver the web address set going sleeps on the kernel clock,
  // which is this test's and goes with it: left running, it woke in the
  // clock's memory after the test (seen by UBSan on a busy machine).
  CVmAsyHost::destroy_instance();
}

} // namespace
