#include "kernel/common/VmPeerId.h"

#include <gtest/gtest.h>

namespace {

const uint8_t kMac[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

uint16_t xor_words(const peer_id_t& id, std::initializer_list<size_t> offsets) {
  uint16_t x = 0;
  for (size_t o : offsets)
    x = static_cast<uint16_t>(x ^ id.word_at(o));
  return x;
}

peer_id_t built(bool traits, uint16_t version = 18) {
  peer_id_t id;
  id.set_mac(kMac, 6)
      .set_port(0x01020304)
      .apply_random(0x1000 * 0x42, 0x2000 * 0x17, traits, false)
      .set_flag4(true)
      .set_flag12()
      .set_version(version)
      .set_region_and_nat(0x3A, 0x25)
      .set_flag11(true)
      .update_checksum();
  return id;
}

TEST(VmPeerId, ConstructorMarksAndOptions) {
  const peer_id_t plain;
  EXPECT_EQ(plain.word_at(16), 40202);
  EXPECT_EQ(plain.word_at(14), 0);
  const peer_id_t both(peer_id_t::Flags::kPreset, peer_id_t::Mark::kVariant);
  EXPECT_EQ(both.word_at(16), 40326);
  EXPECT_EQ(both.word_at(14), 41508);
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, 19})
    EXPECT_EQ(plain.data()[i], 0);

  // Copying bytes over the id keeps the rest of the default.
  const uint8_t head[4] = {9, 8, 7, 6};
  const peer_id_t copied(head, 4);
  EXPECT_EQ(copied.data()[0], 9);
  EXPECT_EQ(copied.word_at(16), 40202);
}

TEST(VmPeerId, BuiltIdLayout) {
  const peer_id_t id = built(true);
  const uint8_t* b = id.data();
  // Wire layout: MAC words little-endian at 10, 12 and 18.
  EXPECT_EQ(b[10], 0x11);
  EXPECT_EQ(b[11], 0x22);
  EXPECT_EQ(b[12], 0x33);
  EXPECT_EQ(b[13], 0x44);
  EXPECT_EQ(b[18], 0x55);
  EXPECT_EQ(b[19], 0x66);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(b[5], 0x01 ^ 0x02 ^ 0x03 ^ 0x04);
  EXPECT_EQ(b[6], 18);
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(b[0], 0x42);
  EXPECT_EQ(b[1], 0x17);
  EXPECT_EQ(id.word_at(2), xor_words(id, {10, 12, 18}));
  EXPECT_EQ(id.word_at(8), xor_words(id, {6, 10, 12, 14, 16, 18}));

  EXPECT_EQ(id.kind(), 11);
  EXPECT_EQ(id.version(), 18);
  EXPECT_TRUE(id.version_above_16());
  EXPECT_TRUE(id.flag4());
  EXPECT_FALSE(id.flag5());
  EXPECT_TRUE(id.flag11());
  EXPECT_TRUE(id.flag12());
  EXPECT_EQ(id.nat_type(), 0x05u);  // low 5 bits of 0x25
  EXPECT_EQ(id.ip_region(), 0x0Au); // low 4 bits of 0x3A
  // The region replaces bits 8-11 of the mark word and nothing else of it.
  EXPECT_EQ(id.word_at(16), (40202 & ~0x0F00) | 0x0A00);
  EXPECT_EQ(id.flags() & 0x1010u, 0x1010u);
}

TEST(VmPeerId, RandomByteRule) {
  struct Case {
    uint32_t r1, r2;
    bool option;
    uint8_t a, b;
  };
  const Case cases[] = {
      {0, 0, false, 0, 0},
      {0x5000, 0x6000, false, 5, 3},         // 0x6000 >> 13 = 3
      {0xFFFFFFFF, 0xFFFFFFFF, false, 0, 0}, // capped at 2^20 and 2^21: 256 mod 256
      {0xFFFFF, 0x1FFFFF, false, 255, 255},  // just below the caps
      {0x7000, 0x500000, true, 7, 5},        // option: s = 20
      {0x7000, 0xFFFFFFFF, true, 7, 0},      // capped at 2^28
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r2);
    peer_id_t id;
    id.set_mac(kMac, 6).apply_random(c.r1, c.r2, !c.option, c.option);
    EXPECT_EQ(id.data()[0], c.a);
    EXPECT_EQ(id.data()[1], c.b);
    EXPECT_EQ(id.flag5(), c.option);
    EXPECT_EQ(id.kind(), 11);
  }
}

TEST(VmPeerId, WithoutTraitsIdCarriesExbcAndReadsAsPlain) {
  const peer_id_t id = built(false);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.data()), 4), "exbc");
  EXPECT_EQ(id.kind(), 1);
  EXPECT_EQ(id.version(), 0);
  EXPECT_FALSE(id.flag4());
  EXPECT_FALSE(id.flag11());
  EXPECT_FALSE(id.flag12());
  EXPECT_EQ((id.flags() >> 11) & 1, 1u); // the bit is stored, only not trusted
}

TEST(VmPeerId, FlagReadersDependOnVersion) {
  struct Case {
    uint16_t version;
    bool flag4, flag11, flag12;
  };
  const Case cases[] = {
      {0, false, false, false}, {4, true, false, false}, {5, true, true, false},
      {7, true, true, true},    {8, true, true, false},  {10, true, true, false},
      {11, true, true, true},   {18, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const peer_id_t id = built(true, c.version);
    EXPECT_EQ(id.flag4(), c.flag4);
    EXPECT_EQ(id.flag11(), c.flag11);
    EXPECT_EQ(id.flag12(), c.flag12);
    EXPECT_EQ(id.version_above_15(), c.version > 15);
  }
}

TEST(VmPeerId, ShortMacLeavesWordsAndCorruptedCheckWordInvalidates) {
  peer_id_t id;
  id.set_mac(kMac, 5);
  EXPECT_EQ(id.word_at(10), 0);
  id = built(true);
  uint8_t raw[20];
  std::copy(id.data(), id.data() + 20, raw);
  raw[12] ^= 0x01; // MAC word no longer matches the check word
  const peer_id_t tampered(raw, 20);
  EXPECT_EQ(tampered.kind(), 1);
  EXPECT_EQ(tampered.version(), 0);
  EXPECT_EQ(peer_id_t(id.data(), 20), id);
  EXPECT_EQ(id.as_peer(), VM::peer(id.data(), 20));
}

} // namespace
