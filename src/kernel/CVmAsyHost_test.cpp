#include "kernel/CVmAsyHost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"

namespace {

// A resolver that answers from a table; each call bumps the answer so that a
// second resolution of a name is told apart from the first.
class FakeResolver {
public:
  CVmAsyHost::Resolver fn() {
    return [this](const std::string& host) -> uint32_t {
      m_calls.push_back(host);
      auto it = m_table.find(host);
      if (it == m_table.end()) return 0;
      return it->second++;
    };
  }
  std::map<std::string, uint32_t> m_table;
  std::vector<std::string> m_calls;
};

TEST(CVmAsyHost, PushLookupAndRepush) {
  FakeResolver fake;
  fake.m_table["media.example"] = 100;
  CVmAsyHost host(fake.fn());

  EXPECT_EQ(host.lookup(L"media.example"), -1); // never pushed
  EXPECT_EQ(host.push(L"media.example"), 0);
  EXPECT_EQ(host.lookup(L"media.example"), -1); // not resolved yet
  EXPECT_TRUE(host.resolve_next());
  EXPECT_EQ(host.lookup(L"media.example"), 100);
  host.push(L"media.example"); // queued again: the old answer is dropped
  EXPECT_EQ(host.lookup(L"media.example"), -1);
  EXPECT_TRUE(host.resolve_next());
  EXPECT_EQ(host.lookup(L"media.example"), 101);
  EXPECT_FALSE(host.resolve_next());
}

TEST(CVmAsyHost, TwoPushesResolveTwiceAndTheFirstResultStays) {
  FakeResolver fake;
  fake.m_table["a.example"] = 7;
  CVmAsyHost host(fake.fn());
  host.push(L"a.example");
  host.push(L"a.example");
  EXPECT_EQ(host.queued(), 2u);
  EXPECT_TRUE(host.resolve_next());
  EXPECT_TRUE(host.resolve_next());
  EXPECT_EQ(fake.m_calls.size(), 2u);
  EXPECT_EQ(host.lookup(L"a.example"), 7);
}

TEST(CVmAsyHost, FailedResolutionCachesZero) {
  FakeResolver fake;
  CVmAsyHost host(fake.fn());
  host.push(L"nowhere.example");
  host.resolve_next();
  EXPECT_EQ(host.lookup(L"nowhere.example"), 0);
}

TEST(CVmAsyHost, NetworkStatusQueuesPresetHostsInOrder) {
  VM::settings_set("resolver_preset_hosts", "one.test, two.test,three.test,four.test");
  FakeResolver fake;
  fake.m_table["two.test"] = 2;
  CVmAsyHost host(fake.fn());
  host.push(L"two.test");
  host.resolve_next();
  ASSERT_EQ(host.lookup(L"two.test"), 2);
  fake.m_calls.clear();

  struct Case {
    int32_t status;
    size_t queued;
  };
  for (const Case c : {Case{0, 0}, Case{1, 4}, Case{2, 8}, Case{3, 12}}) {
    EXPECT_EQ(host.on_network_status(c.status), 0);
    EXPECT_EQ(host.queued(), c.queued) << c.status;
  }
  EXPECT_EQ(host.lookup(L"two.test"), -1); // cached, yet queued again
  for (int i = 0; i < 4; ++i)
    host.resolve_next();
  EXPECT_EQ(fake.m_calls,
            (std::vector<std::string>{"one.test", "two.test", "three.test", "four.test"}));
  VM::settings_reset();
  EXPECT_EQ(CVmAsyHost::preset_hosts().size(), 4u); // the table's defaults
}

TEST(CVmAsyHost, SingletonThreadResolvesWithTheSystemResolver) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
  VM::ScopedClock scoped(clock);
  asy_host_push(L"localhost");
  asy_host_push(L"no-such-host.velmorin.invalid");
  ASSERT_TRUE(clock.wait_for_sleepers(1, 20000)); // first name done, pausing 100 ms
  in_addr loopback{};
  inet_pton(AF_INET, "127.0.0.1", &loopback);
  EXPECT_EQ(asy_host_lookup(L"localhost"), static_cast<int32_t>(loopback.s_addr));
  EXPECT_EQ(asy_host_lookup(L"no-such-host.velmorin.invalid"), -1); // one name per pass
  clock.advance(100);
  ASSERT_TRUE(clock.wait_for_sleepers(1, 20000));
  EXPECT_EQ(asy_host_lookup(L"no-such-host.velmorin.invalid"), 0);
  clock.advance(100); // queue empty: the thread now waits for a push
  CVmAsyHost::destroy_instance();
  EXPECT_EQ(clock.sleepers(), 0);
}

// The resolver looks names up through resolve_host, under the kernel's
// resolver lock: a lookup replaced there is the one it uses.
TEST(CVmAsyHost, ResolvesThroughTheKernelsResolveHost) {
  std::vector<std::string> asked;
  resolver_set_lookup([&asked](const std::string& host) {
    asked.push_back(host);
    return std::vector<uint32_t>{0x0700000Au};
  });
  CVmAsyHost host;
  host.push(L"media.test");
  EXPECT_TRUE(host.resolve_next());
  resolver_set_lookup({});
  EXPECT_EQ(host.lookup(L"media.test"), 0x0700000A);
  EXPECT_EQ(asked, std::vector<std::string>{"media.test"});
}

} // namespace
