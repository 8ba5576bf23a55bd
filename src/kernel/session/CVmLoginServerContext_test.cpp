/*
 * Checks the login-server context through a recorder whose hooks append what the context sends out
 * to lists and feed it fixed NAT values and a switchable mode. Each test builds its own context,
 * so the remembered mode starts fresh. The traffic totals and the MAC address sit in process-wide
 * state, so those tests first bring that state to a known point.
 */
#include "kernel/session/CVmLoginServerContext.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/CVpGlobalInfo.h"

namespace {

// The hooks capture this object's address, so a recorder must outlive the contexts built from it
// and must not be moved or copied in between.
struct recorder {
  std::vector<std::string> records;
  std::vector<std::pair<uint32_t, uint32_t>> commands;
  std::vector<int32_t> statuses;
  std::vector<uint32_t> extras;
  bool active = true;

  lsv_context_hooks hooks() {
    lsv_context_hooks h;
    h.report = [this](const char* r) { records.emplace_back(r); };
    h.post_server_command = [this](uint32_t c, uint32_t a) { commands.emplace_back(c, a); };
    h.set_network_status = [this](int32_t s) { statuses.push_back(s); };
    h.set_nat_extra = [this](uint32_t v) { extras.push_back(v); };
    h.active_mode = [this] { return active; };
    // Wider than a byte on purpose: get_nat_type keeps the low eight bits, so 0x1203 reads back as
    // 0x03.
    h.nat_type = [] { return 0x1203; };
    h.nat_local_address = [] {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(0xC0A80002);
      a.sin_port = htons(16000);
      return a;
    };
    return h;
  }
};

TEST(CVmLoginServerContext, server_command_is_reported_and_posted) {
  recorder r;
  CVmLoginServerContext c(r.hooks());
  const uint8_t text[] = {'h', 'i'};
  c.on_server_command(7, 99, 1, text, 2);
  // The record prints both numbers as signed 32-bit, so 0x80000000 becomes -2147483648 and
  // 0xFFFFFFFF becomes -1, while the posted pair keeps the unsigned values.
  c.on_server_command(0x80000000u, 1, 0xFFFFFFFFu, nullptr, 0);
  EXPECT_EQ(r.records, (std::vector<std::string>{"dt=login_cmd&cmd=7&sip=1",
                                                 "dt=login_cmd&cmd=-2147483648&sip=-1"}));
  EXPECT_EQ(r.commands, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1}, {0x80000000u, 0xFFFFFFFFu}}));
}

TEST(CVmLoginServerContext, login_record_fields) {
  recorder r;
  CVmLoginServerContext c(r.hooks());
  uint32_t server;
  const uint8_t octets[4] = {10, 1, 2, 3};
  std::memcpy(&server, octets, 4);
  c.report_login(812, 1, server, 2, 0);
  c.report_login(-1, 2, server, 0, 4);
  // sip: the first octet in the lowest byte, 10 + 1*256 + 2*65536 + 3*2^24.
  EXPECT_EQ(r.records, (std::vector<std::string>{"dt=login&tu=812&lm=1&sip=50462986&ln=2&re=0",
                                                 "dt=login&tu=-1&lm=2&sip=50462986&ln=0&re=4"}));
}

// The last counts are the process's: a second context reports from where the
// first stopped, not again from the start.
TEST(CVmLoginServerContext, traffic_in_kib_since_the_previous_call) {
  recorder r;
  CVmLoginServerContext c(r.hooks());
  CVmLoginServerContext other(r.hooks());
  global_info().add_upload_bytes(7 * 1024, 0);
  // The result is ignored: this call only moves the shared count to the current total, whatever
  // ran earlier in the process.
  c.take_upload_kib();
  // 5220 bytes are 5.09 KiB, reported as 5; the 100 bytes over are dropped.
  global_info().add_upload_bytes(5 * 1024 + 100, 0);
  EXPECT_EQ(other.take_upload_kib(), 5u);
  global_info().add_upload_bytes(1023, 0);
  EXPECT_EQ(c.take_upload_kib(), 0u);
  global_info().add_upload_bytes(1024, 0);
  EXPECT_EQ(c.take_upload_kib(), 1u); // the 1023 bytes before are not counted again
  c.take_download_kib();
  global_info().add_download_bytes(3 * 1024, 0);
  EXPECT_EQ(c.take_download_kib(), 3u);
}

TEST(CVmLoginServerContext, request_values) {
  recorder r;
  CVmLoginServerContext c(r.hooks());
  // The bytes are compared in memory order, so the check holds on either endianness.
  const uint32_t packed = CVmLoginServerContext::pack_version("3.0.4.12");
  uint8_t bytes[4];
  std::memcpy(bytes, &packed, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{3, 0, 4, 12}));
  EXPECT_EQ(*c.get_client_code(), 201);
  EXPECT_EQ(*c.get_nat_type(), 0x03);
  sockaddr_in local{};
  c.get_local_address(local);
  EXPECT_EQ(ntohs(local.sin_port), 16000);
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  global_info().set_mac_address(mac);
  EXPECT_EQ(std::memcmp(c.get_mac_address(), mac, 6), 0);
  EXPECT_EQ(std::memcmp(c.get_peer_id(), global_info().local_peer_id().data(), 20), 0);
  EXPECT_EQ(c.get_global_param_2(), htonl(global_info().globe_param_2()));
  c.set_nat_extra(77);
  c.set_network_status(-1);
  EXPECT_EQ(r.extras, std::vector<uint32_t>{77});
  EXPECT_EQ(r.statuses, std::vector<int32_t>{-1});
}

TEST(CVmLoginServerContext, mode_change_is_reported_once) {
  recorder r;
  CVmLoginServerContext c(r.hooks());
  // Reading the flag also stores the mode as remembered. Without this call the first
  // mode_changed() would return true, since the remembered mode starts as false and the recorder
  // is active.
  EXPECT_EQ(*c.get_mode_flag(), 0);
  EXPECT_FALSE(c.mode_changed());
  r.active = false;
  EXPECT_TRUE(c.mode_changed());
  EXPECT_FALSE(c.mode_changed());
  EXPECT_EQ(*c.get_mode_flag(), 1);
  r.active = true;
  EXPECT_TRUE(c.mode_changed());
  EXPECT_FALSE(c.mode_changed());
}

TEST(CVmLoginServerContext, without_hooks_nothing_happens_and_values_read_zero) {
  // Passes empty hooks explicitly, because the default constructor would take whatever hooks the
  // process has installed.
  CVmLoginServerContext c(lsv_context_hooks{});
  c.on_server_command(1, 2, 3, nullptr, 0);
  EXPECT_EQ(c.report_login(1, 1, 0, 0, 0), 0);
  EXPECT_EQ(*c.get_nat_type(), 0);
  sockaddr_in local;
  // Filled with ones so that a zero address below proves get_local_address cleared the structure
  // itself.
  std::memset(&local, 0xFF, sizeof local);
  c.get_local_address(local);
  EXPECT_EQ(local.sin_addr.s_addr, 0u);
  EXPECT_EQ(*c.get_mode_flag(), 0); // this build runs in active mode
}

} // namespace
