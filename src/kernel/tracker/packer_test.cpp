// The two tracker requests byte by byte (after unscrambling), the counter
// word, the progress figure, the shared sequence counter, and the scrambling
// vectors the tracker stand-in is pinned with.

#include "kernel/tracker/packer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <Poco/JSON/Parser.h>

#include "kernel/session/VmScrambleTables.h"
#include "kernel/tracker/tracker_fakes_test.h"
#include "vm_test_dirs.h"

namespace packer_test {

using namespace tracker_test;

// Gives each test a queryer with known client values. Most of the numbers have differing bytes, so
// a field written in the wrong byte order shows up.
class PackerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The counter is shared by the whole process; without the reset the expected sequence numbers
    // would depend on which tests ran before.
    tracker_reset_sequence();
    queryer.client.public_ip = 0x01020304;
    queryer.client.local_ip = 0xC0A80105;
    queryer.client.public_port = 6881;
    queryer.client.local_port = 6882;
    queryer.client.third_port = 6881;
    queryer.client.nat_type = 3;
    queryer.client.kernel_version = 0x0208087C;
    std::memset(queryer.client.peer_id, 0xAB, kHashSize);
    queryer.client.nat_info = 0xFFF9;
  }
  FakeQueryer queryer;
};

TEST_F(PackerTest, AnnounceCarriesEveryFieldBigEndian) {
  queryer.progress = 999;
  queryer.second = 0x1234;
  std::string out;
  ASSERT_EQ(tracker_packer().pack(0, hash_of('h'), queryer, out, 0), 0);
  ASSERT_EQ(out.size(), kAnnounceSize);
  // Read from the still scrambled bytes: the length must be recoverable before the packet is
  // unscrambled.
  EXPECT_EQ(tracker_reply_length(reinterpret_cast<const uint8_t*>(out.data())), 84u);
  const std::string m = unscrambled(out);
  // After unscrambling, the low nibble of byte 2 is 1 and byte 3 holds the covered length, here
  // the full 84 bytes.
  EXPECT_EQ(static_cast<uint8_t>(m[2]) & 0x0F, 1);
  EXPECT_EQ(static_cast<uint8_t>(m[3]), 84);
  EXPECT_EQ(be32(m, 4), 84u);
  EXPECT_EQ(be16(m, 8), 1);
  EXPECT_EQ(be16(m, 10), 3);
  EXPECT_EQ(be16(m, 12), 1);
  EXPECT_EQ(m.substr(16, 20), hash_of('h'));
  EXPECT_EQ(be16(m, 36), 999); // 0x03 0xE7
  EXPECT_EQ(be16(m, 38), 0x1234);
  EXPECT_EQ(m.substr(40, 20), std::string(20, '\xAB'));
  EXPECT_EQ(be32(m, 60), 0x01020304u);
  EXPECT_EQ(be32(m, 64), 0xC0A80105u);
  EXPECT_EQ(be16(m, 68), 6881);
  EXPECT_EQ(be16(m, 70), 6882);
  EXPECT_EQ(be16(m, 72), 6881);
  EXPECT_EQ(static_cast<uint8_t>(m[74]), 3);
  // The fixture does not set this value, so it comes from the defaults behind the fake queryer.
  EXPECT_EQ(static_cast<uint8_t>(m[75]), 0x88);
  EXPECT_EQ(m.substr(76, 4), std::string("\x02\x08\x08\x7C", 4));
  EXPECT_EQ(be16(m, 80), 0xFFF9);
  // With no peer lists received, only the fixed top bit is left.
  EXPECT_EQ(be16(m, 82), 0x8000);
}

TEST_F(PackerTest, CounterWordAndFullProgress) {
  // The cases walk the mask 0x7F7F. 127 is 0x7F and passes whole; 128 is bit 7 alone and vanishes;
  // 0x0180 loses bit 7 and keeps 0x0100, giving 0x8100; 0x8005 loses bit 15, which is then set
  // again.
  struct Case {
    int lists;
    uint16_t word;
  } cases[] = {{0, 0x8000}, {5, 0x8005}, {127, 0x807F}, {128, 0x8000}, {0x0180, 0x8100}, {0x8005, 0x8005}};
  queryer.progress = 1000;
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(pack_announce(hash_of('h'), queryer, out, c.lists), 0);
    const std::string m = unscrambled(out);
    EXPECT_EQ(be16(m, 82), c.word) << c.lists;
    // The explicit length of 2 is needed, as the literal would otherwise end at its zero byte.
    EXPECT_EQ(m.substr(36, 2), std::string("\x80\x00", 2));
  }
}

TEST_F(PackerTest, ScrapeLayoutAndSharedSequence) {
  std::string announce;
  std::string scrape;
  // The second announce after the scrape shows that both kinds take numbers from one counter: 1,
  // 2, 3.
  std::string again;
  ASSERT_EQ(tracker_packer().pack(0, hash_of('a'), queryer, announce, 0), 0);
  ASSERT_EQ(tracker_packer().pack(1, hash_of('s'), queryer, scrape, 0), 0);
  ASSERT_EQ(tracker_packer().pack(0, hash_of('a'), queryer, again, 0), 0);
  const std::string m = unscrambled(scrape);
  ASSERT_EQ(m.size(), kScrapeSize);
  EXPECT_EQ(be32(m, 4), 40u);
  EXPECT_EQ(be16(m, 8), 2);
  EXPECT_EQ(be16(m, 10), 2);
  EXPECT_EQ(be16(m, 16), 0xFFF9);
  EXPECT_EQ(be16(m, 18), 1);
  EXPECT_EQ(m.substr(20, 20), hash_of('s'));
  EXPECT_EQ(be16(unscrambled(announce), 12), 1);
  EXPECT_EQ(be16(m, 12), 2);
  EXPECT_EQ(be16(unscrambled(again), 12), 3);
}

TEST_F(PackerTest, UnknownTaskOrKindFails) {
  std::string out;
  queryer.unknown = true;
  EXPECT_EQ(tracker_packer().pack(0, hash_of('x'), queryer, out, 0), -1);
  queryer.unknown = false;
  // Kind 2 is one past the last builder, so the packer refuses it before asking the queryer;
  // unknown is cleared first so that only the kind can cause the -1.
  EXPECT_EQ(tracker_packer().pack(2, hash_of('x'), queryer, out, 0), -1);
}

// The vectors the tracker stand-in checks too (python3 -m vmtestbed.scramble).
TEST(TrackerScrambleVectors, KernelRoutinesMatchTheStandIn) {
  std::ifstream in(std::string(VM_SOURCE_DIR) + "/testbed/vmtestbed/fixtures/tracker/scramble_vectors.json");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  const auto vectors = Poco::JSON::Parser().parse(text.str()).extract<Poco::JSON::Array::Ptr>();
  // Keeps the loop below from passing without checking anything when the file holds an empty list.
  ASSERT_GE(vectors->size(), 5u);
  auto bytes = [](const std::string& hex) {
    std::string out;
    // Reads two hex digits per byte; a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
  };
  for (size_t i = 0; i < vectors->size(); ++i) {
    const auto v = vectors->getObject(static_cast<unsigned>(i));
    const std::string name = v->getValue<std::string>("name");
    const int covered = v->getValue<int>("covered");
    const int row = v->getValue<int>("row");
    const int key = v->getValue<int>("key");
    // Scramble with the vector's key and row through the kernel's own steps.
    std::string m = bytes(v->getValue<std::string>("plain"));
    auto* p = reinterpret_cast<uint8_t*>(m.data());
    // The key goes in low byte first, unlike the big-endian fields of the requests: key 0x1234
    // gives 0x34, then 0x12.
    p[0] = static_cast<uint8_t>(key & 0xFF);
    p[1] = static_cast<uint8_t>(key >> 8);
    // The row sits in the high nibble above the fixed 1, so row 3 gives 0x31.
    p[2] = static_cast<uint8_t>((row << 4) | 1);
    p[3] = static_cast<uint8_t>(covered);
    // The check value is computed over the plain bytes, so this step has to come before the XOR.
    tracker_header_check_value(p, covered);
    // Taken after the check value and before the XOR, so it is what unscrambling should bring
    // back.
    std::string scrambled_by_unscramble = m; // reference for the round trip
    tracker_header_xor(p, covered);
    // Byte 3 is set last, whatever the XOR left there: the covered length XORed with the first
    // byte of the row. Rows are 8 bytes apart, so row 2 starts at index 16.
    p[3] = static_cast<uint8_t>(covered ^ VM::scramble_tables::kTrackerPacketTable[static_cast<size_t>(8 * row)]);
    const std::string expected = bytes(v->getValue<std::string>("scrambled"));
    EXPECT_EQ(m, expected) << name;
    EXPECT_EQ(tracker_header_get_length(reinterpret_cast<const uint8_t*>(expected.data())),
              static_cast<uint32_t>(v->getValue<int>("length")))
        << name;
    std::string back = expected;
    // Starts from the vector's own bytes, not from m, so unscrambling is checked independently of
    // the scrambling steps above.
    EXPECT_EQ(tracker_header_unscramble(reinterpret_cast<uint8_t*>(back.data()), static_cast<int>(back.size())), covered)
        << name;
    // The comparison starts at byte 3, leaving out the key and row bytes in front of it.
    EXPECT_EQ(back.substr(3, static_cast<size_t>(covered) - 3),
              scrambled_by_unscramble.substr(3, static_cast<size_t>(covered) - 3))
        << name;
  }
}

} // namespace packer_test
