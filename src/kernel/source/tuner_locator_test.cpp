// The locator's pieces that need no server: the stored-address text, the
// reply reader and the result table's announcement.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "kernel/source/CVmTunerTaskAnnounce.h"
#include "kernel/source/CVmTunerTaskReactor.h"
#include "kernel/source/tuner_ip_store.h"
#include "kernel/source/tuner_ms_table.h"
#include "kernel/source/tuner_reply.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace {

// The tests that use the table share this key, so addresses left in the singleton by one would
// show in the next; hence the destroy() calls around its use.
const std::string kHash(20, '\x11');

// Stands for the receiver of announcements. Entry i of the three vectors belongs to call i, and
// the peers are copied because notify is a local of announce() that is gone once that returns.
class RecordingBroker : public iTunerBroker {
public:
  int on_peer_list(const std::string& hash, const tracker_common::announce_notify_t& notify, int32_t flag,
                   uint16_t rank) override {
    hashes.push_back(hash);
    lists.push_back(notify.peers);
    flags.emplace_back(flag, rank);
    return 0;
  }
  std::vector<std::string> hashes;
  std::vector<std::vector<tracker_common::peer_info_t>> lists;
  std::vector<std::pair<int32_t, uint16_t>> flags;
};

TEST(TunerIpStore, PersistedTextRoundTripsAndIsChecked) {
  vm_tuner_ip_info_t info;
  info.count = 2;
  info.ips[0] = 2130706433; // 127.0.0.1
  info.ips[1] = 167772161;
  const std::string text = tuner_ip_store::encode(info);
  EXPECT_EQ(text.substr(0, text.find('&')), "2 2130706433 167772161");
  const auto back = tuner_ip_store::decode(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->count, 2);
  EXPECT_EQ(back->ips[1], 167772161u);
  // The texts fail at different steps. For "2 1 2" the right check is 49, because the repeated
  // characters cancel and '1' is left, so 0 is refused. An empty list encodes to "0&48", whose
  // check is right but whose count is not accepted. "2 1" carries its right check, 35, and fails
  // only when the second number is missing.
  const std::vector<std::string> refused = {
      "",
      "2 1 2",                                   // no check
      "2 1 2&0",                                 // wrong check
      tuner_ip_store::encode(vm_tuner_ip_info_t{}), // count 0
      "11 1 2 3 4 5 6 7 8 9 10 11&" + std::to_string(static_cast<int8_t>(0)), // too many (check wrong too)
      "2 1&" + std::to_string(static_cast<int8_t>('2' ^ ' ' ^ '1')),         // fewer numbers than claimed
      "2 1 x&1",
  };
  for (const std::string& t : refused) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(tuner_ip_store::decode(t));
  }
}

TEST(TunerIpStore, KeepsTenDistinctAddressesInTheProfile) {
  ScopedTempHome home;
  // A store made earlier may have loaded its list already; removing it makes the next instance()
  // read the configuration afresh.
  tuner_ip_store::destroy();
  for (uint32_t ip = 1; ip <= 10; ++ip) EXPECT_TRUE(tuner_ip_store::instance().add(ip));
  // The full list is tested before duplicates, so both 11 and 3 are refused here for want of a
  // free slot.
  EXPECT_FALSE(tuner_ip_store::instance().add(11));
  EXPECT_FALSE(tuner_ip_store::instance().add(3));
  tuner_ip_store::destroy();
  // A fresh store loads what was written.
  const std::vector<uint32_t> stored = tuner_ip_store::instance().addresses();
  ASSERT_EQ(stored.size(), 10u);
  EXPECT_EQ(stored.front(), 1u);
  EXPECT_EQ(stored.back(), 10u);
  tuner_ip_store::destroy();
  // The right check for this body is 35, so the three addresses are dropped as a whole. The text
  // is set while no instance exists, because a store reads the item just once.
  config_set_string(config_item::kTuner, L"3 1 2 3&99");
  EXPECT_TRUE(tuner_ip_store::instance().addresses().empty());
  tuner_ip_store::destroy();
}

TEST(TunerReply, ResultsAndRegisteredAddresses) {
  struct Case {
    const char* name;
    std::string body;
    int result;
    size_t addresses;
  };
  // An address can reach the table before the reply turns out unreadable: the case with 5 among
  // its URLs reports 51 and still leaves one address behind. Success does not promise an address
  // either, as an empty urls list gives 50 with none.
  const std::vector<Case> cases = {
      {"two servers", R"({"return":"succ","playlist":[{"urls":["http://127.0.0.1:8081/a","http://127.0.0.2/b"]}]})", 50, 2},
      {"same twice", R"({"return":"succ","playlist":[{"urls":["http://127.0.0.1:8081/a","http://127.0.0.1:8081/c"]}]})", 50, 1},
      {"later playlist ignored", R"({"return":"succ","playlist":[{"urls":[]},{"urls":["http://127.0.0.3/"]}]})", 50, 0},
      {"empty playlist", R"({"return":"succ","playlist":[]})", 51, 0},
      {"error", R"({"return":"error"})", 52, 0},
      {"other return", R"({"return":"busy"})", 51, 0},
      {"not JSON", "<html>", 51, 0},
      // The reader throws past its nesting limit; the answer is unreadable, not an escape.
      {"nested too deep", R"({"return":"succ","playlist":)" + std::string(100, '['), 51, 0},
      {"nested too deep, closed", std::string(70, '[') + std::string(70, ']'), 51, 0},
      {"URL not text", R"({"return":"succ","playlist":[{"urls":["http://127.0.0.1:1/",5]}]})", 51, 1},
      {"no urls", R"({"return":"succ","playlist":[{}]})", 51, 0},
      {"unresolvable", R"({"return":"succ","playlist":[{"urls":["http://host.invalid/"]}]})", 51, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tuner_ms_table::destroy();
    tuner_reply reply;
    reply.set_body(c.body);
    EXPECT_EQ(reply.parse(kHash), c.result);
    EXPECT_EQ(tuner_ms_table::instance().addresses(kHash).size(), c.addresses);
  }
  tuner_ms_table::destroy();
}

TEST(TunerMsTable, AnnouncementCarriesMediaServerRecords) {
  RecordingBroker broker;
  tuner_ms_table::destroy();
  tuner_ms_table& table = tuner_ms_table::instance();
  table.set_receiver(&broker);
  table.announce(kHash); // nothing known: nothing sent
  EXPECT_TRUE(broker.hashes.empty());
  table.add(kHash, 0x7F000001, 8081);
  table.add(kHash, 0x7F000001, 8081);
  table.announce(kHash);
  ASSERT_EQ(broker.lists.size(), 1u);
  ASSERT_EQ(broker.lists[0].size(), 1u);
  const auto& peer = broker.lists[0][0];
  EXPECT_EQ(peer.public_ip, 0x7F000001u);
  EXPECT_EQ(peer.local_ip, 0x7F000001u);
  EXPECT_EQ(peer.public_port, 8081);
  // This port is in network byte order, while public_port above is in host order.
  EXPECT_EQ(peer.third_port, htons(8081));
  EXPECT_EQ(peer.nat_type, 3);
  // Bit 5 is 0x20, and it shows in byte 14 when the word is stored low byte first.
  EXPECT_EQ(peer.peer_id[14], 0x20);
  EXPECT_EQ(broker.flags[0], std::make_pair(1, uint16_t{15}));
  tuner_ms_table::destroy();
}

// The scheme of a locator URL says nothing: every URL names a media server
// by its host and port, announced with the same record, and the same host
// and port under two schemes is one server.
TEST(TunerReply, SchemeIsIgnored) {
  const std::vector<std::string> urls = {"http://127.0.0.1:8081/play/ab", "HTTP://127.0.0.1:8081/x",
                                         "tcp://127.0.0.1:8081/play/ab", "https://127.0.0.1:8081/",
                                         "vmp://127.0.0.1:8081/"};
  std::vector<std::vector<uint8_t>> records;
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    // The receiver pointer goes with the table, which matters since each broker lives for one pass
    // of the loop.
    tuner_ms_table::destroy();
    RecordingBroker broker;
    tuner_ms_table::instance().set_receiver(&broker);
    tuner_reply reply;
    reply.set_body(R"({"return":"succ","playlist":[{"urls":[")" + url + R"("]}]})");
    ASSERT_EQ(reply.parse(kHash), tuner_reply::kOk);
    tuner_ms_table::instance().announce(kHash);
    ASSERT_EQ(broker.lists.size(), 1u);
    ASSERT_EQ(broker.lists[0].size(), 1u);
    const auto& peer = broker.lists[0][0];
    EXPECT_EQ(peer.public_port, 8081);
    // Flattens the record into bytes so that two records compare with one ==. Each number adds its
    // low 16 bits, low byte first: port 8081 is 0x1F91 and becomes 0x91, 0x1F.
    std::vector<uint8_t> record(peer.peer_id, peer.peer_id + sizeof(peer.peer_id));
    for (const uint32_t v : {peer.public_ip, peer.local_ip, uint32_t{peer.public_port}, uint32_t{peer.local_port},
                             uint32_t{peer.third_port}, uint32_t{peer.nat_type}}) {
      record.push_back(static_cast<uint8_t>(v));
      record.push_back(static_cast<uint8_t>(v >> 8));
    }
    records.push_back(record);
  }
  for (const auto& record : records) EXPECT_EQ(record, records.front()) << "one record whatever the scheme";
  tuner_ms_table::destroy();
  // Two schemes within one reply: the second URL matches the stored address and port, so the list
  // stays at one.
  tuner_reply both;
  both.set_body(R"({"return":"succ","playlist":[{"urls":["http://127.0.0.1:8081/a","tcp://127.0.0.1:8081/b"]}]})");
  ASSERT_EQ(both.parse(kHash), tuner_reply::kOk);
  EXPECT_EQ(tuner_ms_table::instance().addresses(kHash).size(), 1u);
  tuner_ms_table::destroy();
}

// Each hash byte becomes two upper-case hex digits, 40 for the 20 bytes, and the host goes in with
// its port as given.
TEST(TunerReactor, QueryUrl) {
  EXPECT_EQ(CVmTunerTaskReactor::query_url("loc.example:81", std::string(20, '\xAB')),
            "http://loc.example:81/query/v1/mp4/ABABABABABABABABABABABABABABABABABABABAB.json");
}

} // namespace
