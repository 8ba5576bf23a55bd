/*
 * Checks the handshake record byte by byte, then the codec that accepts it. Several cases start
 * from one record built with fixed inputs under a manual clock, so expected bytes can be worked
 * out by hand; they change it and read it back through version(), the getters or raw offsets. The
 * last case hands records to CVmP2pProtocol::on_handshake and compares its result and length.
 */
#include "kernel/Protocol/vmp_handshake.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "kernel/Protocol/CVmP2pProtocol.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"
#include "plugin/Dump/VmConfig.h"

namespace {

class HandshakeTest : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 1000};
  // Must stay below m_clock: members are destroyed in reverse order, so the clock outlives the
  // scope object that refers to it.
  VM::ScopedClock m_scoped{m_clock};
  std::array<uint8_t, 20> m_hash{};
  peer_id_t m_id;

  void SetUp() override {
    for (size_t i = 0; i < 20; ++i) m_hash[i] = static_cast<uint8_t>(0xA0 + i);
  }

  vmp_handshake built() {
    vmp_handshake hs;
    hs.build(m_hash.data(), 20, m_id.data(), 20, true, 0x0A000001, 6699, 0x12345678, vmp_handshake::kClientVersion);
    return hs;
  }
};

TEST_F(HandshakeTest, BuildLaysOutTheRecord) {
  const vmp_handshake hs = built();
  const uint8_t* b = hs.data();
  EXPECT_EQ(88u, hs.size());
  // Length word 0x789ABCD3 + 1000 * 8 = 0x789ADC13, little-endian.
  EXPECT_EQ(0x13, b[20]);
  EXPECT_EQ(0xDC, b[21]);
  EXPECT_EQ(0x9A, b[22]);
  EXPECT_EQ(0x78, b[23]);
  EXPECT_EQ(10, b[24]);
  EXPECT_EQ(0, std::memcmp(b + 28, m_hash.data(), 20));
  EXPECT_EQ(0, std::memcmp(b + 48, m_id.data(), 20));
  EXPECT_EQ(0x10, b[73]); // peer-track bit 12
  EXPECT_EQ(0x01, b[74]); // bit 16 always, request2 clear
  const uint8_t addr[] = {0x0A, 0, 0, 1, 0x2B, 0x1A, 0, 0, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(0, std::memcmp(b + 76, addr, sizeof addr));
  uint8_t digest[20];
  ASSERT_EQ(0, vmp_handshake::hash(b, digest, 20));
  EXPECT_EQ(0, std::memcmp(digest, b, 20));
  EXPECT_EQ(-1, vmp_handshake::hash(b, digest, 19));
}

TEST_F(HandshakeTest, DigestCoversHashAndObservedAddressOnly) {
  EXPECT_EQ(10u, built().version(true, false));
  for (size_t i = 0; i < 88; ++i) {
    vmp_handshake hs = built();
    // Flipping bit 0 of byte 20 turns the low three bits from 3 into 2, so the length reads 87 and
    // version() yields 1, which still differs from kRejected.
    hs.data()[i] ^= 0x01;
    const bool covered = (i >= 28 && i < 48) || (i >= 76 && i < 84) || i < 20;
    SCOPED_TRACE(i);
    if (covered) {
      EXPECT_EQ(vmp_handshake::kRejected, hs.version(true, false));
    } else {
      EXPECT_NE(vmp_handshake::kRejected, hs.version(true, false));
    }
    EXPECT_NE(vmp_handshake::kRejected, hs.version(false, false));
  }
}

TEST_F(HandshakeTest, VersionRules) {
  vmp_handshake odd = built();
  // Low bits 5 mean 85 + 5 = 90 bytes, not 88, so the nibble 10 is ignored although the check
  // still matches.
  odd.data()[20] = static_cast<uint8_t>((odd.data()[20] & ~7) | 5);
  EXPECT_EQ(1u, odd.version(true, false));

  vmp_handshake bt = built();
  // The length byte and 19 characters fill bytes 0..19 and overwrite the check; getting 0 shows
  // that this form is recognised before the digest is compared.
  std::memcpy(bt.data(), "\x13" "BitTorrent protocol", 20);
  EXPECT_EQ(0u, bt.version(true, false));
  EXPECT_EQ(10u, bt.version(true, true)); // trusted: the nibble, whatever else
  EXPECT_TRUE(bt.version_above_9(true));
  EXPECT_FALSE(bt.version_above_5(false));

  vmp_handshake v8 = built();
  v8.set_kind(8);
  EXPECT_TRUE(v8.version_above_7(false));
  EXPECT_FALSE(v8.version_above_8(false));
}

TEST_F(HandshakeTest, ByteQuotientsAreCapped) {
  vmp_handshake hs = built();
  hs.set_cur_rates(3000000, 16384);
  // 8191 is one short of a full unit and gives 0; 2097151 / 8192 is just under 256 and gives 255
  // without the cap. Likewise 4079 / 16 gives 254.
  hs.set_max_rates(8191, 2097151);
  hs.set_peer_counts(4079, 300);
  hs.set_pool_task_counts(256, 3);
  hs.set_request2(true);
  const uint8_t* b = hs.data();
  EXPECT_EQ(255, b[25]);
  EXPECT_EQ(2, b[26]);
  EXPECT_EQ(0, b[72]);
  EXPECT_EQ(255, b[27]);
  EXPECT_EQ(254, b[69]);
  EXPECT_EQ(255, b[70]);
  EXPECT_EQ(255, b[68]);
  EXPECT_EQ(3, b[71]);
  EXPECT_EQ(0x03, b[74]);
  hs.set_peer_counts(4080, 0);
  EXPECT_EQ(255, b[69]);
  // The figures lie outside the check.
  EXPECT_EQ(10u, hs.version(true, false));
}

TEST_F(HandshakeTest, ReaderNamesEachCountOfAReceivedRecord) {
  vmp_handshake sent = built();
  // Six different values, so two swapped offsets or arguments would show.
  sent.set_cur_rates(1 * 8192, 2 * 8192);
  sent.set_max_rates(4 * 8192, 3 * 8192);
  sent.set_pool_task_counts(5, 6);
  vmp_handshake got;
  got.assign(sent.data(), sent.size());
  const vmp_handshake::rate_bytes r = got.rates();
  EXPECT_EQ(1, r.download);
  EXPECT_EQ(2, r.upload);
  EXPECT_EQ(3, r.max_upload);
  EXPECT_EQ(4, r.max_download);
  EXPECT_EQ(5, got.peer_pools());
  EXPECT_EQ(6, got.active_tasks());
}

TEST_F(HandshakeTest, LiveRecordAndAssign) {
  vmp_live_handshake live;
  live.build(1000, 1700000000, 1005, 12, 1, m_hash.data(), 20, m_id.data(), 20, false, 0, 0, 7, 10);
  EXPECT_EQ(104u, live.size());
  // 19 makes the live length 85 + 19 = 104. Its low three bits are 3, so the plain rule reads 88
  // and version() takes the nibble.
  EXPECT_EQ(19, live.data()[20] & 31);
  EXPECT_EQ(10u, live.version(true, false));
  vmp_live_handshake copy;
  copy.assign(live.data(), 104);
  EXPECT_EQ(1000u, copy.win_start());
  EXPECT_EQ(1700000000u, copy.start_utc());
  EXPECT_EQ(1005u, copy.abi());
  EXPECT_EQ(12u, copy.win_len());
  EXPECT_EQ(1, copy.need_real_bit());
  vmp_handshake plain;
  plain.assign(live.data(), 40); // short: the rest stays as it was, random word zeroed
  EXPECT_EQ(0, std::memcmp(plain.data(), live.data(), 40));
  EXPECT_EQ(0u, plain.observed_ip());
}

struct OnHandshakeCase {
  const char* name;
  bool live;
  uint16_t remote_version;
  int32_t present;
  int32_t result;
  int32_t hs_len;
};

TEST_F(HandshakeTest, CodecAcceptsByLengthRule) {
  config_set_int(131, 1);
  // The version in the sender's peer id picks the mask: live low bits 19 give 85 + (19 & 7) = 88
  // for version 10 and 85 + (19 & 31) = 104 for version 17, where 100 bytes are too few.
  const OnHandshakeCase cases[] = {
      {"short", false, 10, 87, -1, 0},
      {"exact", false, 10, 88, 0, 88},
      {"live from old peer", true, 10, 104, 0, 88},
      {"live from v17 peer", true, 17, 104, 0, 104},
      {"live from v17 peer, partial", true, 17, 100, -1, 0},
  };
  for (const OnHandshakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer_id_t sender;
    sender.set_version(c.remote_version).update_checksum();
    ASSERT_EQ(c.remote_version, sender.version());
    // Its storage holds 104 bytes, enough for each length passed below. The plain case needs the
    // cast because the live build hides the inherited one.
    vmp_live_handshake hs;
    if (c.live)
      hs.build(1, 2, 3, 4, 0, m_hash.data(), 20, sender.data(), 20, false, 0, 0, 9, 10);
    else
      static_cast<vmp_handshake&>(hs).build(m_hash.data(), 20, sender.data(), 20, false, 0, 0, 9, 10);
    CVmP2pProtocol codec;
    EXPECT_EQ(c.result, codec.on_handshake(hs.data(), c.present));
    EXPECT_EQ(c.hs_len, codec.handshake_len());
  }
  vmp_handshake forged = built();
  forged.data()[30] ^= 1;
  CVmP2pProtocol codec;
  EXPECT_EQ(-1, codec.on_handshake(forged.data(), 88));
}

} // namespace
