#include "kernel/session/vm_unified_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "kernel/session/VmScrambleTables.h"
#include "kernel/session/agentd_header.h"
#include "kernel/session/c2s_header.h"
#include "kernel/session/tracker_header.h"

namespace {

using Bytes = std::vector<uint8_t>;
using VM::scramble_tables::table_t;
using walk_kind = vm_unified_header::walk_kind;

Bytes from_hex(const std::string& text) {
  Bytes out;
  for (size_t k = 0; k + 1 < text.size(); k += 3) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(k, 2), nullptr, 16)));
  }
  return out;
}

// Offsets a..b-1, for spelling out which table bytes a walk used.
Bytes offsets(std::initializer_list<std::pair<int, int>> ranges) {
  Bytes out;
  for (auto [from, to] : ranges) {
    for (int j = from; j < to; ++j) {
      out.push_back(static_cast<uint8_t>(j));
    }
  }
  return out;
}

// A table whose byte j is j: walked over a zero message with a zero key, each
// message byte ends up holding the table offset that scrambled it.
table_t offset_table() {
  table_t table{};
  std::iota(table.begin(), table.end(), 0);
  return table;
}

// A filled, unscrambled message: header, body bytes 0x40 + i, padding 0xEE.
Bytes plain_message(int covered, int padding, uint16_t command, uint16_t sequence) {
  Bytes m(static_cast<size_t>(covered + padding), 0);
  vm_unified_header::fill(m.data(), covered, padding, command, sequence);
  for (int i = 16; i < covered; ++i) {
    m[static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + i);
  }
  for (int i = covered; i < covered + padding; ++i) {
    m[static_cast<size_t>(i)] = 0xEE;
  }
  return m;
}

TEST(UnifiedHeaderWalk, TableOffsetsUsedForEachByte) {
  struct Case {
    walk_kind walk;
    int row;
    int covered;
    Bytes expected; // bytes 4 .. covered-1 after the walk
  };
  const auto C = walk_kind::continuous;
  const auto R = walk_kind::restarting;
  const Case cases[] = {
      // A bare header: three word steps, no tail.
      {C, 0, 16, offsets({{0, 12}})},
      {R, 0, 16, offsets({{0, 12}})},
      // 38 covered bytes in row 1: the tails differ.
      {C, 1, 38, offsets({{8, 40}, {40, 42}})},
      {R, 1, 38, offsets({{8, 40}, {44, 46}})},
      // Row 15: the continuous walk uses offsets 124-127 and wraps at 128,
      // the restarting walk already wraps at 124.
      {C, 15, 24, offsets({{120, 128}, {0, 12}})},
      {R, 15, 24, offsets({{120, 124}, {0, 16}})},
      // Row 15, 17 covered: the restarting tail starts at 136, i.e. at 0.
      {C, 15, 17, offsets({{120, 128}, {0, 4}, {4, 5}})},
      {R, 15, 17, offsets({{120, 124}, {0, 8}, {0, 1}})},
      // Shorter than one word: only tail steps, or nothing at all.
      {C, 2, 7, offsets({{16, 19}})},
      {R, 2, 7, offsets({{20, 23}})}, // tail restarts at 8r + 4
      {C, 2, 3, {}},
      {R, 2, 3, {}},
  };
  const table_t table = offset_table();
  for (const Case& c : cases) {
    Bytes m(64, 0);
    m[2] = static_cast<uint8_t>(c.row << 4);
    const int result = vm_unified_header::xor_walk(m.data(), c.covered, table, c.walk);
    EXPECT_EQ(result, c.covered);
    const Bytes walked(m.begin() + 4, m.begin() + std::max(4, c.covered));
    EXPECT_EQ(walked, c.expected) << "row " << c.row << " covered " << c.covered
                                  << (c.walk == C ? " continuous" : " restarting");
    // Bytes 0-3 and everything past the covered part are never touched.
    EXPECT_EQ(m[3], 0);
    for (size_t k = static_cast<size_t>(std::max(4, c.covered)); k < m.size(); ++k) {
      ASSERT_EQ(m[k], 0) << k;
    }
  }
}

TEST(UnifiedHeaderWalk, KeyEntersWordStepsOnlyAndContinuousTakesLengthModulo256) {
  const table_t zero{};
  Bytes m(16, 0);
  m[0] = 0xAB;
  m[1] = 0xCD;
  EXPECT_EQ(vm_unified_header::xor_walk(m.data(), 10, zero, walk_kind::continuous), 10);
  EXPECT_EQ(m, from_hex("AB CD 00 00 AB CD AB CD 00 00 00 00 00 00 00 00 "));

  Bytes n(16, 0);
  n[0] = 0xAB;
  n[1] = 0xCD;
  // 256 + 10 walks 10 bytes and answers 10.
  EXPECT_EQ(vm_unified_header::xor_walk(n.data(), 266, zero, walk_kind::continuous), 10);
  EXPECT_EQ(n, m);
}

TEST(UnifiedHeaderCheckValue, InternetChecksumStoredInMemoryOrder) {
  // The classic example sum: 00 01 f2 03 f4 f5 f6 f7 checks to 22 0d.
  Bytes m = from_hex("00 01 F2 03 F4 F5 F6 F7 00 00 00 00 00 00 AA BB 01 ");
  EXPECT_FALSE(vm_unified_header::check_value(m.data(), 16));
  EXPECT_EQ(m[14], 0x22);
  EXPECT_EQ(m[15], 0x0D);
  EXPECT_TRUE(vm_unified_header::check_value(m.data(), 16));
  // An odd last byte counts as a word whose other byte is zero.
  EXPECT_FALSE(vm_unified_header::check_value(m.data(), 17));
  EXPECT_EQ(m[14], 0x21);
  EXPECT_EQ(m[15], 0x0D);
  EXPECT_TRUE(vm_unified_header::check_value(m.data(), 17));
  // Below 16 bytes nothing is computed or written.
  Bytes before = m;
  EXPECT_FALSE(vm_unified_header::check_value(m.data(), 15));
  EXPECT_EQ(m, before);
}

TEST(UnifiedHeaderFill, WritesEveryFieldBigEndian) {
  Bytes m(16, 0xFF);
  EXPECT_EQ(agentd_header_fill(m.data(), 44, 5, 0x0135, 0xBEEF), 0);
  EXPECT_EQ(m, from_hex("00 00 00 2C 00 00 00 31 01 35 00 01 BE EF 00 00 "));
}

TEST(UnifiedHeaderPadding, CountIsBelowEightAndBytesAreWritten) {
  std::srand(7);
  std::set<int> counts;
  for (int k = 0; k < 200; ++k) {
    uint8_t area[16];
    std::fill(std::begin(area), std::end(area), 0x5C);
    const int count = agentd_random_padding(area);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 7);
    counts.insert(count);
    for (int i = count; i < 16; ++i) {
      ASSERT_EQ(area[i], 0x5C);
    }
  }
  EXPECT_EQ(counts.size(), 8u);
}

// Golden bytes pin each table together with its walk: a 38-byte covered part
// with 3 padding bytes, key 5A C3, in a fixed row.
TEST(UnifiedHeaderTables, GoldenScrambledMessages) {
  struct Case {
    const char* name;
    const table_t& table;
    int row;
    walk_kind walk;
    const char* golden;
  };
  const Case cases[] = {
      {"agent", agentd_table(), 1, walk_kind::continuous,
       "5A C3 11 EE 92 F0 61 47 5A 94 A5 A5 D7 2D BF 40 EC AD 0B A6 FD 83 01 F5 BE EC EE 8D "
       "70 92 8C DC DD 62 21 56 11 31 EE EE EE "},
      {"tracker packet", VM::scramble_tables::kTrackerPacketTable, 5, walk_kind::restarting,
       "5A C3 51 CF B3 2D 75 E4 0D 80 2B 6E DF 79 15 EA 20 A7 9E 2A 0E 1D 03 B2 08 25 67 C0 "
       "DB B2 4E 71 94 D8 78 6D 46 CD EE EE EE "},
      {"nat detector", nat_detector_table(), 15, walk_kind::restarting,
       "5A C3 F1 41 3D 40 11 C1 CD EB FE 2E 90 1A 0B 57 31 55 D3 55 87 7F 5B 17 EA 07 AE 9D "
       "35 94 E9 80 C6 D8 AF 10 F2 4F EE EE EE "},
  };
  EXPECT_EQ(agentd_table(), VM::scramble_tables::kAgentTable);
  EXPECT_EQ(nat_detector_table(), VM::scramble_tables::kNatDetectorTable);
  for (const Case& c : cases) {
    const Bytes plain = plain_message(38, 3, 0x0102, 0x0304);
    Bytes m = plain;
    m[0] = 0x5A;
    m[1] = 0xC3;
    m[2] = static_cast<uint8_t>((c.row << 4) | 1);
    vm_unified_header::check_value(m.data(), 38);
    const Bytes checked = m;
    m[3] = static_cast<uint8_t>(38 ^ c.table[static_cast<size_t>(c.row) * 8]);
    vm_unified_header::xor_walk(m.data(), 38, c.table, c.walk);
    EXPECT_EQ(m, from_hex(c.golden)) << c.name;
    EXPECT_EQ(vm_unified_header::peek_total_length(m.data(), c.table), 41u) << c.name;
    EXPECT_EQ(vm_unified_header::unscramble(m.data(), 41, c.table, c.walk), 38) << c.name;
    EXPECT_EQ(m, checked) << c.name;
  }
}

TEST(AgentHeader, ScrambleRoundTripAndLengthPeek) {
  std::srand(11);
  const Bytes plain = plain_message(44, 5, 0x0101, 0x0007);
  Bytes m = plain;
  EXPECT_EQ(agentd_header_scramble(m.data(), static_cast<int>(m.size())), 44);
  EXPECT_EQ(m[2], 0x11); // row 1, version 1
  EXPECT_NE(Bytes(m.begin() + 3, m.begin() + 44), Bytes(plain.begin() + 3, plain.begin() + 44));
  EXPECT_EQ(Bytes(m.begin() + 44, m.end()), Bytes(plain.begin() + 44, plain.end()));
  EXPECT_EQ(agentd_header_get_length(m.data()), 49u);

  const Bytes key(m.begin(), m.begin() + 3);
  EXPECT_EQ(agentd_header_unscramble(m.data(), static_cast<int>(m.size())), 44);
  // Bytes 3 .. L-1 are as before the walk: L in byte 3, check value at 14-15.
  Bytes expected = plain;
  std::copy(key.begin(), key.end(), expected.begin());
  vm_unified_header::check_value(expected.data(), 44);
  EXPECT_EQ(m, expected);
}

TEST(AgentHeader, ScrambleRefusesShortBuffers) {
  Bytes m = plain_message(44, 0, 1, 1);
  EXPECT_EQ(agentd_header_scramble(m.data(), 43), 0);
  EXPECT_EQ(agentd_header_scramble(m.data(), 15), 0);
}

// Every way a received message is refused, for both walks' routines.
TEST(UnifiedHeaderUnscramble, RejectsUnacceptableMessages) {
  struct Routines {
    const char* name;
    int (*scramble)(uint8_t*, int);
    int (*unscramble)(uint8_t*, int);
  };
  const Routines routines[] = {
      {"agent", agentd_header_scramble, agentd_header_unscramble},
      {"tracker", [](uint8_t* m, int len) { return tracker_header_scramble(m, len, m[3]); },
       tracker_header_unscramble},
      {"nat detector", nat_detector_scramble, c2s_header_unscramble},
  };
  std::srand(3);
  for (const Routines& r : routines) {
    const Bytes plain = plain_message(40, 2, 0x0201, 9);
    Bytes good = plain;
    ASSERT_EQ(r.scramble(good.data(), 42), 40) << r.name;

    // Scramble version 0: refused and left exactly as received.
    Bytes m = good;
    m[2] &= 0xF0;
    const Bytes before = m;
    EXPECT_EQ(r.unscramble(m.data(), 42), 0) << r.name;
    EXPECT_EQ(m, before) << r.name;

    // One changed body byte fails the check value.
    m = good;
    m[20] ^= 0x01;
    EXPECT_EQ(r.unscramble(m.data(), 42), 0) << r.name;

    // A covered length 17 more than what was received.
    m = plain_message(40, 0, 1, 1);
    ASSERT_EQ(r.scramble(m.data(), 40), 40) << r.name;
    EXPECT_EQ(r.unscramble(m.data(), 23), 0) << r.name;

    // A covered length below 16, even with a matching walk.
    m = good;
    const uint8_t row_first = [&] {
      Bytes probe = good;
      r.unscramble(probe.data(), 42);
      return static_cast<uint8_t>(good[3] ^ probe[3]);
    }();
    m[3] = static_cast<uint8_t>(12 ^ row_first);
    EXPECT_EQ(r.unscramble(m.data(), 42), 0) << r.name;

    // And the good one is accepted.
    m = good;
    EXPECT_EQ(r.unscramble(m.data(), 42), 40) << r.name;
    EXPECT_EQ(Bytes(m.begin() + 3, m.begin() + 14), Bytes(plain.begin() + 3, plain.begin() + 14))
        << r.name;
  }
  uint8_t tiny[15] = {0, 0, 0x01};
  EXPECT_EQ(agentd_header_unscramble(tiny, 15), 0);
  EXPECT_EQ(tracker_header_unscramble(tiny, 15), 0);
  EXPECT_EQ(c2s_header_unscramble(tiny, 15), -1);
}

TEST(TrackerHeader, RoundTripsEveryRowAndLength) {
  std::srand(5);
  std::set<int> rows;
  for (int covered = 16; covered <= 255; ++covered) {
    const Bytes plain = plain_message(covered, covered % 8, 0x0A0B, 0x0C0D);
    Bytes m = plain;
    m[3] = 0; // the routine writes L itself
    const int length = static_cast<int>(m.size());
    ASSERT_EQ(tracker_header_scramble(m.data(), length, covered), covered);
    rows.insert(m[2] >> 4);
    ASSERT_EQ(tracker_header_get_length(m.data()), static_cast<uint32_t>(length));
    ASSERT_EQ(tracker_header_unscramble(m.data(), length), covered);
    ASSERT_EQ(Bytes(m.begin() + 3, m.begin() + 14), Bytes(plain.begin() + 3, plain.begin() + 14));
    ASSERT_EQ(Bytes(m.begin() + 16, m.end()), Bytes(plain.begin() + 16, plain.end()));
  }
  EXPECT_EQ(rows.size(), 16u);
}

TEST(TrackerHeader, ScrambleRefusesCoveredPartsItCannotWalk) {
  Bytes m = plain_message(40, 0, 1, 1);
  EXPECT_EQ(tracker_header_scramble(m.data(), 15, 16), 0);
  // Beyond the buffer, and above what byte 3 can carry, even when the low
  // byte alone would fit.
  EXPECT_EQ(tracker_header_scramble(m.data(), 40, 41), 0);
  Bytes big(300, 0);
  EXPECT_EQ(tracker_header_scramble(big.data(), 300, 260), 0);
  EXPECT_EQ(Bytes(big.begin() + 4, big.end()), Bytes(296, 0));
}

TEST(NatDetectorHeader, ScrambleEdgesAndLengthPeek) {
  // Below 16 bytes: -1, nothing changed.
  Bytes small = plain_message(16, 0, 1, 1);
  small.resize(15);
  const Bytes small_before = small;
  EXPECT_EQ(nat_detector_scramble(small.data(), 15), -1);
  EXPECT_EQ(small, small_before);

  // Byte 3 says 30 in a 24-byte buffer: 0, bytes 3 to 23 unchanged.
  Bytes m = plain_message(24, 0, 1025, 2);
  m[3] = 30;
  const Bytes before = m;
  EXPECT_EQ(nat_detector_scramble(m.data(), 24), 0);
  EXPECT_EQ(Bytes(m.begin() + 3, m.end()), Bytes(before.begin() + 3, before.end()));

  // A request with 5 padding bytes measures 29; rows vary between messages.
  std::srand(9);
  std::set<int> rows;
  for (int k = 0; k < 64; ++k) {
    Bytes request = plain_message(24, 5, 1025, static_cast<uint16_t>(k));
    ASSERT_EQ(nat_detector_scramble(request.data(), 29), 24);
    rows.insert(request[2] >> 4);
    ASSERT_EQ(c2s_header_get_length(request.data()), 29u);
    ASSERT_EQ(c2s_header_unscramble(request.data(), 29), 24);
    ASSERT_EQ(vm_unified_header::read_u16(request.data() + 8), 1025);
  }
  EXPECT_EQ(rows.size(), 16u);
}

} // namespace
