#include "kernel/common/VmNet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmUniqueFd.h"

namespace {

uint32_t address_of(unsigned a, unsigned b, unsigned c, unsigned d) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                  static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
  uint32_t value;
  std::memcpy(&value, bytes, 4); // network order: the bytes as they appear on the wire
  return value;
}

TEST(VmNet, AddressTextBothWays) {
  const uint32_t loopback = address_of(127, 0, 0, 1);
  EXPECT_EQ(ip_to_string(loopback), "127.0.0.1");
  EXPECT_EQ(ip_from_string("127.0.0.1"), loopback);
  EXPECT_EQ(ip_from_wstring(L"127.0.0.1"), loopback);
  EXPECT_EQ(ip_to_string2(static_cast<int32_t>(address_of(192, 168, 200, 254))), "192.168.200.254");
  EXPECT_EQ(ip_to_string(0), "0.0.0.0");

  for (const char* bad :
       {"", "localhost", "1.2.3", "256.1.1.1", "1.2.3.4 ", "1.2.3.4.5", "0x7f.0.0.1"}) {
    EXPECT_EQ(ip_from_string(bad), 0xFFFFFFFFu) << bad;
  }
}

TEST(VmNet, SockaddrKeepsNetworkOrderValues) {
  const sockaddr_in sa = make_sockaddr(address_of(10, 1, 2, 3), htons(8080));
  EXPECT_EQ(sa.sin_family, AF_INET);
  EXPECT_EQ(sa.sin_addr.s_addr, address_of(10, 1, 2, 3));
  EXPECT_EQ(ntohs(sa.sin_port), 8080);
}

// Lookups are serialised under the resolver lock: the system resolver never
// works on two names at once, whichever threads ask.
TEST(VmNetResolver, LookupsRunOneAtATime) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  resolver_set_lookup([&](const std::string&) -> std::vector<uint32_t> {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    for (int i = 0; i < 1000; ++i)
      std::this_thread::yield();
    --inside;
    return {address_of(10, 0, 0, 7)};
  });
  std::vector<std::thread> threads;
  std::vector<uint32_t> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = resolve_host("host" + std::to_string(i) + ".test"); });
  for (auto& t : threads)
    t.join();
  resolver_set_lookup({});
  EXPECT_EQ(most.load(), 1);
  for (uint32_t r : results)
    EXPECT_EQ(r, address_of(10, 0, 0, 7));
}

TEST(VmNet, ResolveLocalhostAndNumericNames) {
  const uint32_t loopback = address_of(127, 0, 0, 1);
  EXPECT_EQ(resolve_host("localhost") & 0xFF, 127u); // 127.x.x.x, the first byte on the wire
  EXPECT_EQ(resolve_host("127.0.0.1"), loopback);
  EXPECT_EQ(resolve_host(""), 0u);
  EXPECT_EQ(resolve_host("no-such-host.invalid"), 0u);

  const sockaddr_in sa = resolve_sockaddr("127.0.0.1", htons(9));
  EXPECT_EQ(sa.sin_addr.s_addr, loopback);
  EXPECT_EQ(ntohs(sa.sin_port), 9);
  EXPECT_EQ(resolve_sockaddr("no-such-host.invalid", htons(9)).sin_addr.s_addr, 0u);

  std::vector<uint32_t> list{1};
  EXPECT_EQ(resolve_host_all("", list), 0);
  EXPECT_EQ(list, std::vector<uint32_t>{1});
  EXPECT_EQ(resolve_host_all("no-such-host.invalid", list), 0);
  EXPECT_EQ(list, std::vector<uint32_t>{1});
  const int n = resolve_host_all("localhost", list);
  ASSERT_GE(n, 1);
  ASSERT_EQ(list.size(), 1u + n);
  EXPECT_EQ(list[0], 1u);
  EXPECT_EQ(list[1], resolve_host("localhost"));
}

TEST(VmNet, ConcurrentLookupsAreSerialisedAndAgree) {
  std::vector<std::thread> threads;
  std::vector<uint32_t> results(4);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = resolve_host("127.0.0.1"); });
  }
  for (auto& t : threads)
    t.join();
  for (uint32_t r : results)
    EXPECT_EQ(r, address_of(127, 0, 0, 1));
}

TEST(VmNet, Hton64ReversesBytesOnThisHost) {
  const uint64_t value = 0x0102030405060708ULL;
  const uint64_t wire = hton64(value);
  unsigned char bytes[8];
  std::memcpy(bytes, &wire, 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(bytes[i], i + 1); // most significant byte first
  EXPECT_EQ(ntoh64(hton64(value)), value);
  EXPECT_EQ(hton64(hton64(0xFEDCBA9876543210ULL)), 0xFEDCBA9876543210ULL);
}

TEST(VmNet, SocketHelpers) {
  VM::UniqueFd sock(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(sock);
  EXPECT_EQ(::fcntl(sock.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(socket_set_nonblocking(sock.get()), 0);
  EXPECT_NE(::fcntl(sock.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(socket_set_nonblocking(-1), -1);
  EXPECT_EQ(socket_close(sock.release()), 0);

  // A non-blocking accept on an idle listener fails with "would block".
  VM::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in sa = make_sockaddr(htonl(INADDR_LOOPBACK), 0);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  ASSERT_EQ(socket_set_nonblocking(listener.get()), 0);
  EXPECT_EQ(::accept(listener.get(), nullptr, nullptr), -1);
  EXPECT_TRUE(socket_error_would_block(errno));
  EXPECT_FALSE(socket_readable_now(listener.get()));
  EXPECT_FALSE(socket_readable_now(-1));
  EXPECT_FALSE(socket_error_would_block(ECONNRESET));

  // Binding the same port again fails with "address in use".
  socklen_t len = sizeof(sa);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&sa), &len), 0);
  VM::UniqueFd second(::socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_EQ(::bind(second.get(), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), -1);
  EXPECT_TRUE(socket_error_address_in_use(errno));

  // A non-blocking connect to it is in progress or done at once.
  VM::UniqueFd client(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(socket_set_nonblocking(client.get()), 0);
  const int rc = ::connect(client.get(), reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  EXPECT_TRUE(rc == 0 || socket_error_in_progress(errno));
  // Once it is made, the listener has a connection to accept.
  pollfd made{client.get(), POLLOUT, 0};
  ASSERT_EQ(::poll(&made, 1, 60000), 1);
  EXPECT_TRUE(socket_readable_now(listener.get()));
  VM::UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
  EXPECT_TRUE(accepted);
  EXPECT_FALSE(socket_readable_now(listener.get()));
}

TEST(VmNet, PieceCount) {
  struct Case {
    int64_t size;
    int64_t pieces;
  };
  const Case cases[] = {{0, 0},
                        {-5, 0},
                        {1, 1},
                        {262144, 1},
                        {262145, 2},
                        {524288, 2},
                        {INT64_MAX, INT64_MAX / 262144 + 1}};
  for (const Case& c : cases)
    EXPECT_EQ(piece_count(c.size), c.pieces) << c.size;
}

ifreq make_ifreq(const char* name, int family, uint32_t address) {
  ifreq entry{};
  std::strncpy(entry.ifr_name, name, IFNAMSIZ - 1);
  sockaddr_in sa{};
  sa.sin_family = static_cast<sa_family_t>(family);
  sa.sin_addr.s_addr = address;
  std::memcpy(&entry.ifr_addr, &sa, sizeof(sa));
  return entry;
}

TEST(VmNet, LocalAddressTakesTheLastInterfaceWithAnIpv4Address) {
  const uint32_t lo = address_of(127, 0, 0, 1);
  const uint32_t eth = address_of(192, 168, 1, 20);
  const ifreq list[] = {make_ifreq("lo", AF_INET, lo), make_ifreq("eth0", AF_INET, eth),
                        make_ifreq("tun0", AF_INET, 0), make_ifreq("x", AF_INET6, eth)};
  EXPECT_EQ(select_local_ipv4(list), eth);
  EXPECT_EQ(select_local_ipv4(std::span<const ifreq>(list, 1)), lo);
  EXPECT_EQ(select_local_ipv4(std::span<const ifreq>(list + 2, 2)), 0u);
  EXPECT_EQ(select_local_ipv4({}), 0u);

  // This machine has at least a loopback interface with an address.
  EXPECT_NE(local_ipv4_address(), 0u);
}

TEST(VmNet, CounterTracksPeakAcrossThreads) {
  VM::counter c;
  EXPECT_EQ(counter_increment_track_max(c), 1u);
  EXPECT_EQ(counter_increment_track_max(c), 2u);
  EXPECT_EQ(counter_decrement(c), 1u);
  EXPECT_EQ(counter_value(c), 1u);
  EXPECT_EQ(c.maximum.load(), 2u);

  VM::counter shared;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        counter_increment_track_max(shared);
        counter_decrement(shared);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter_value(shared), 0u);
  EXPECT_GE(shared.maximum.load(), 1u);
  EXPECT_LE(shared.maximum.load(), 4u);

  EXPECT_EQ(&connecting_counter(), &connecting_counter());
}

} // namespace
