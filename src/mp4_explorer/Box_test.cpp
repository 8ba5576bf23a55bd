/*
 * Tests the box classes without any file: payloads are put together as strings, parsed through
 * parse_payload and compared with what serialize writes into a byte_buffer. The first tests cover
 * the tree itself, namely header width, size sums, the factory and linking. The later ones run
 * tables of leaf payloads, one that must come back byte for byte and one that must be refused
 * because a count or field overruns the payload.
 */
#include "mp4_explorer/Box.h"

#include <gtest/gtest.h>

#include "mp4_explorer/byte_buffer.h"
#include "mp4_explorer/mp4_test_support.h"

namespace {

using namespace mp4_test;

// Version 1 and zero flags.
std::string v1() { return std::string("\x01\0\0\0", 4); }

// The length is passed explicitly because box bytes contain zeros, which would end a C string
// early.
std::string bytes_of(const byte_buffer& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

// The two sizes sit on either side of the switch: with 8 header bytes the first makes 0xFFFFFFFE,
// which still fits the short form, and the second makes 0xFFFFFFFF, which does not.
TEST(Box, HeaderWidthFollowsTheSize) {
  uknw_box probe("free", 0);
  Box small("free", 0xFFFFFFF6ull);
  Box large("free", 0xFFFFFFF7ull);
  byte_buffer a, b;
  small.write_header(a);
  large.write_header(b);
  EXPECT_EQ(bytes_of(a), u32(0xFFFFFFFE) + "free");
  EXPECT_EQ(bytes_of(b), u32(1) + "free" + be(0xFFFFFFF7ull + 16, 8));
}

TEST(Box, UpdateSizeAddsChildrenWithHeaders) {
  auto moov = std::make_unique<moov_box>("moov", 0);
  moov->add_child(std::make_unique<mvhd_box>("mvhd", 100));
  auto trak = std::make_unique<trak_box>("trak", 0);
  trak->add_child(std::make_unique<tkhd_box>("tkhd", 192));
  trak->add_child(std::make_unique<tkhd_box>("tkhd", 292)); // 200 + 300 with headers
  // The move below empties the unique_ptr but leaves the box at its address, so this pointer stays
  // valid for as long as moov lives.
  trak_box* raw = trak.get();
  moov->add_child(std::move(trak));
  // One call on the root is enough, as it measures children first: trak becomes 500, then moov
  // becomes (100 + 8) + (500 + 8) = 616.
  moov->update_size();
  EXPECT_EQ(raw->_size, 500u);
  EXPECT_EQ(moov->_size, 616u);
}

TEST(Box, FactoryChoosesClassByTypeAndUnknownWritesNothing) {
  EXPECT_EQ(create_box("moo", 0), nullptr);
  EXPECT_NE(dynamic_cast<trak_box*>(create_box("trak", 0).get()), nullptr);
  // The table is keyed by full path while create_box looks at the last four characters, so the
  // same "trak" gives a trak_box above but is no container here.
  EXPECT_FALSE(is_container("trak"));
  EXPECT_TRUE(is_container("moov-trak"));
  EXPECT_FALSE(is_container("moov-udta"));
  auto unknown = create_box("moov-xyz1", 4);
  ASSERT_NE(dynamic_cast<uknw_box*>(unknown.get()), nullptr);
  // An unknown payload is accepted, so such a box does not fail the parse, yet nothing of it is
  // kept to write back.
  EXPECT_EQ(unknown->parse_payload(reinterpret_cast<const uint8_t*>("abcd"), 4), 0);
  byte_buffer out;
  EXPECT_EQ(unknown->serialize(out), 0);
  EXPECT_EQ(out.length(), 0u);
  box_type_table table;
  build_box_type_table(table);
  EXPECT_EQ(table.size(), 23u);
  table["moov"] = false;
  build_box_type_table(table); // existing entries stay
  EXPECT_FALSE(table["moov"]);
}

// A null content is fine here because edts_box::parse never touches its argument. In the second
// box the elst comes after another child, and only the first child counts.
TEST(Box, EditBoxLinksOnlyALeadingElst) {
  edts_box good("edts", 0), wrong("edts", 0), empty("edts", 0);
  good.add_child(std::make_unique<elst_box>("elst", 0));
  wrong.add_child(std::make_unique<uknw_box>("free", 0));
  wrong.add_child(std::make_unique<elst_box>("elst", 0));
  EXPECT_EQ(good.parse(nullptr), 0);
  EXPECT_EQ(wrong.parse(nullptr), -1);
  EXPECT_EQ(empty.parse(nullptr), -1);
}

// Each leaf: payload bytes -> fields -> the same bytes back.
TEST(Box, LeavesRoundTripTheirPayload) {
  // Rows repeat a path where the layout has variants: 32-bit and 64-bit times for mvhd and mdhd, a
  // handler with and without a name, and stsz with one common size or a size per sample. Literals
  // with zero bytes carry an explicit length so that they are not cut short.
  const struct {
    const char* path;
    std::string payload;
  } cases[] = {
      {"moov-mvhd", full(u32(1) + u32(2) + u32(600) + u32(1200) + std::string(80, '\x01'))},
      {"moov-mvhd", v1() + be(1, 8) + be(2, 8) + u32(600) + be(1200, 8) + std::string(80, '\x02')},
      {"moov-trak-tkhd", full(u32(1) + u32(2) + u32(3) + u32(0) + u32(9) + std::string(60, '\x03'))},
      {"moov-trak-mdia-mdhd", full(u32(1) + u32(2) + u32(44100) + u32(9) + "\x55\xc4" + u32(0).substr(0, 2))},
      {"moov-trak-mdia-mdhd", v1() + be(1, 8) + be(2, 8) + u32(48000) + be(9, 8) + std::string("\x55\xc4\0\0", 4)},
      {"moov-trak-mdia-hdlr", full(u32(0) + "soun" + std::string(12, '\0') + "SoundHandler" + std::string(1, '\0'))},
      {"moov-trak-mdia-hdlr", full(u32(0) + "vide" + std::string(12, '\0'))},
      {"moov-trak-mdia-minf-vmhd", std::string("\0\0\0\x01", 4) + std::string(8, '\0')},
      {"moov-trak-mdia-minf-smhd", full(u32(0))},
      {"moov-trak-edts-elst", full(u32(1) + u32(5000) + u32(0xFFFFFFFF) + u32(0x00010000))},
      {"moov-trak-mdia-minf-stbl-stts", full(u32(2) + u32(3) + u32(1000) + u32(2) + u32(500))},
      {"moov-trak-mdia-minf-stbl-ctts", full(u32(1) + u32(3) + u32(1024))},
      {"moov-trak-mdia-minf-stbl-stsc", full(u32(1) + u32(1) + u32(2) + u32(1))},
      {"moov-trak-mdia-minf-stbl-stsz", full(u32(512) + u32(1000))},
      {"moov-trak-mdia-minf-stbl-stsz", full(u32(0) + u32(2) + u32(7) + u32(8))},
      {"moov-trak-mdia-minf-stbl-stco", full(u32(2) + u32(40) + u32(4000))},
      {"moov-trak-mdia-minf-stbl-co64", full(u32(1) + be(0x123456789ull, 8))},
      {"moov-trak-mdia-minf-stbl-stss", full(u32(2) + u32(1) + u32(13))},
      {"moov-trak-mdia-minf-stbl-stsd", "anything at all"},
      {"ftyp", std::string("isom\0\0\0\x01", 8)},
  };
  for (const auto& c : cases) {
    // The payload length becomes _size, from which write_header derives the length field, so it
    // must be exact for the bytes to match.
    auto b = create_box(c.path, c.payload.size());
    ASSERT_EQ(b->parse_payload(reinterpret_cast<const uint8_t*>(c.payload.data()), c.payload.size()), 0)
        << c.path;
    byte_buffer out;
    b->serialize(out);
    EXPECT_EQ(bytes_of(out), box(b->_type, c.payload)) << c.path;
  }
}

TEST(Box, ParsedFieldsOfNote) {
  const std::string elst = full(u32(1) + u32(5000) + u32(0xFFFFFFFF) + u32(0x00010000));
  elst_box e("elst", elst.size());
  ASSERT_EQ(e.parse_payload(reinterpret_cast<const uint8_t*>(elst.data()), elst.size()), 0);
  // The 32-bit 0xFFFFFFFF is widened without sign extension, so it reads as 4294967295 and not as
  // a 64-bit -1.
  EXPECT_EQ(e._entries[0]._media_time, 4294967295ull);
  const std::string hdlr = full(u32(0) + "vide" + std::string(12, '\0'));
  hdlr_box h("hdlr", hdlr.size());
  ASSERT_EQ(h.parse_payload(reinterpret_cast<const uint8_t*>(hdlr.data()), hdlr.size()), 0);
  EXPECT_EQ(h.handler_type(), "vide");
  EXPECT_TRUE(h._name.empty());
  const std::string stsz = full(u32(512) + u32(1000));
  stsz_box s("stsz", stsz.size());
  ASSERT_EQ(s.parse_payload(reinterpret_cast<const uint8_t*>(stsz.data()), stsz.size()), 0);
  // With a common size of 512 there is no table to read; the 1000 samples show only in
  // _sample_count.
  EXPECT_TRUE(s._entries.empty());
  EXPECT_EQ(s._sample_count, 1000u);
}

TEST(Box, CountsPastThePayloadAreRejected) {
  // Some counts are chosen to defeat 32-bit arithmetic: 0x20000000 entries of 8 bytes, or
  // 0x40000000 of 4, multiply to 2^32, which wraps to 0 and would seem to fit. The elst row holds
  // 12 bytes, enough for a version 0 entry but not for a version 1 entry.
  const struct {
    const char* path;
    std::string payload;
  } cases[] = {
      {"moov-trak-mdia-minf-stbl-stts", full(u32(2) + u32(3) + u32(1000))},
      {"moov-trak-mdia-minf-stbl-stts", full(u32(0xFFFFFFFF))},
      {"moov-trak-mdia-minf-stbl-ctts", full(u32(0x20000000))},
      {"moov-trak-mdia-minf-stbl-stsc", full(u32(1) + u32(1) + u32(2))},
      {"moov-trak-mdia-minf-stbl-stsz", full(u32(0) + u32(3) + u32(1) + u32(2))},
      {"moov-trak-mdia-minf-stbl-stco", full(u32(3) + u32(1))},
      {"moov-trak-mdia-minf-stbl-co64", full(u32(1) + u32(1))},
      {"moov-trak-mdia-minf-stbl-stss", full(u32(0x40000000))},
      {"moov-trak-edts-elst", v1() + u32(1) + u32(1) + u32(2) + u32(3)},
      {"moov-trak-mdia-hdlr", full(u32(0) + "vide")},
      {"moov-mvhd", full(u32(1))},
      {"moov-trak-tkhd", full(u32(1))},
      {"moov-trak-mdia-mdhd", v1() + u32(1)},
      {"moov-trak-mdia-minf-vmhd", full("")},
      {"moov-trak-mdia-minf-smhd", full("")},
  };
  for (const auto& c : cases) {
    auto b = create_box(c.path, c.payload.size());
    // The size passed matches the real payload, so -1 has to come from the fields inside it. The
    // message adds the length because two rows share the stts path.
    EXPECT_EQ(b->parse_payload(reinterpret_cast<const uint8_t*>(c.payload.data()), c.payload.size()), -1)
        << c.path << " " << c.payload.size();
  }
}

} // namespace
