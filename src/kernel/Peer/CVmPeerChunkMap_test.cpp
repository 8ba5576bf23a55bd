#include "kernel/Peer/CVmPeerChunkMap.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/Protocol/CVmNode.h"

namespace {

CVmNode live_bitfield(uint32_t start, uint16_t length, std::vector<uint8_t> payload) {
  CVmNode node(193);
  node.set_w(0, start);
  node.set_w_lo(1, length);
  if (!payload.empty()) node.set_payload(std::move(payload));
  return node;
}

TEST(CVmPeerChunkMap, LiveBitfieldLoadsWholeChunksAndPartialRecords) {
  CVmPeerChunkMap map;
  map.on_live_have(5000, 3, 0); // an entry not named by the message stays
  // Window 1000..1011: bits 1000, 1002, 1011; records: chunk 1004 with 3
  // pieces "101", chunk 1300 (offset 300) with 10 pieces, first and last.
  const std::vector<uint8_t> payload = {0xA0, 0x10, 0x00, 0x04, 0x03, 0xA0, 0x01, 0x2C, 0x0A, 0x80, 0x40};
  EXPECT_EQ(0, map.load_live_bitfield(live_bitfield(1000, 12, payload)));
  EXPECT_EQ(1000u, map.chunks().base());
  EXPECT_EQ(12u, map.chunks().total_bits());
  for (uint32_t c : {1000u, 1002u, 1011u}) EXPECT_TRUE(map.has_chunk(c)) << c;
  for (uint32_t c : {1001u, 1003u, 1004u, 999u}) EXPECT_FALSE(map.has_chunk(c)) << c;
  ASSERT_NE(nullptr, map.find(1004));
  EXPECT_EQ("101", map.find(1004)->to_string());
  ASSERT_NE(nullptr, map.find(1300));
  EXPECT_EQ("1000000001", map.find(1300)->to_string());
  EXPECT_NE(nullptr, map.find(5000));
  EXPECT_TRUE(map.has_chunk_piece(1004, 2));
  EXPECT_FALSE(map.has_chunk_piece(1004, 1));
  EXPECT_TRUE(map.has_chunk_piece(1002, 7)); // whole chunk
}

TEST(CVmPeerChunkMap, EmptyPayloadGivesAClearWindowAndKeepsPartials) {
  CVmPeerChunkMap map;
  map.on_live_have(10, 3, 1);
  map.load_live_bitfield(live_bitfield(8, 20, {}));
  EXPECT_EQ(20u, map.chunks().total_bits());
  EXPECT_EQ(0u, map.chunks().set_count());
  EXPECT_EQ(1u, map.partial_count());
}

TEST(CVmPeerChunkMap, TruncatedPayloadIsReadSafely) {
  CVmPeerChunkMap map;
  // 24 window bits but one byte; then nothing.
  map.load_live_bitfield(live_bitfield(0, 24, {0xFF}));
  EXPECT_EQ(8u, map.chunks().set_count());
  // A record whose piece bytes are cut off is not taken.
  map.load_live_bitfield(live_bitfield(0, 8, {0x00, 0x00, 0x01, 0x20, 0xFF}));
  EXPECT_EQ(nullptr, map.find(1));
}

TEST(CVmPeerChunkMap, HavesCompleteChunksAndDoNotHaveRemovesThem) {
  struct Have {
    uint32_t chunk, count, piece;
  };
  CVmPeerChunkMap map;
  const std::vector<Have> haves = {{7, 3, 2}, {7, 3, 0}};
  for (const Have& h : haves) map.on_live_have(h.chunk, h.count, h.piece);
  EXPECT_FALSE(map.has_chunk(7));
  EXPECT_EQ("101", map.find(7)->to_string());
  map.on_live_have(7, 3, 1);
  EXPECT_TRUE(map.has_chunk(7));
  EXPECT_EQ(nullptr, map.find(7));
  map.on_live_have(7, 3, 1); // already whole: nothing

  map.on_live_have(9, 1, 0); // a one-piece chunk is whole at once
  EXPECT_TRUE(map.has_chunk(9));
  EXPECT_EQ(0u, map.partial_count());

  map.on_live_have(11, 4, 0);
  map.on_live_donothave(11, 0);
  map.on_live_donothave(9, 0);
  EXPECT_EQ(nullptr, map.find(11));
  EXPECT_FALSE(map.has_chunk(9));
  EXPECT_FALSE(map.has_chunk_piece(11, 0));
}

TEST(CVmPeerChunkMap, PartialChunksAreCapped) {
  CVmPeerChunkMap map;
  for (uint32_t c = 0; c < CVmPeerChunkMap::kMaxPartialChunks + 10; ++c) map.on_live_have(c * 1000, 4, 0);
  EXPECT_EQ(CVmPeerChunkMap::kMaxPartialChunks, map.partial_count());
  map.on_live_have(0, 4, 1); // a known chunk still takes haves
  EXPECT_EQ("1100", map.find(0)->to_string());
}

TEST(CVmPeerChunkMap, AdvanceForgetsChunksBehindTheWindow) {
  CVmPeerChunkMap map;
  map.on_live_have(98, 2, 0);
  map.on_live_have(99, 1, 0);
  map.on_live_have(100, 2, 1);
  map.advance(100);
  // Whole chunks go with whole segments of the window only: chunk 99 shares
  // its segment with chunk 100. Partial chunks below the start go at once.
  EXPECT_TRUE(map.has_chunk_piece(99, 0));
  EXPECT_EQ(nullptr, map.find(98));
  EXPECT_NE(nullptr, map.find(100));
  map.advance(512);
  EXPECT_FALSE(map.has_chunk_piece(99, 0));
}

} // namespace
