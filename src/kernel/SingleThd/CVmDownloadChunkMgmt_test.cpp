/*
 * Drives the live chunk map through inserting, requesting, receiving and reporting, and checks the
 * exact bytes of its bitfield records. Some tests set bits directly through chunk_bitfield to
 * isolate the bookkeeping of whole chunks; one goes the full way from requests to a finished
 * chunk. LivePeer collects the request nodes, which the tests then feed back as returned or
 * received. Tests that request sub-pieces run on a manual clock.
 */
#include "kernel/SingleThd/CVmDownloadChunkMgmt.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/VmFakeLive_test.h"
#include "foundation/VmClock.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"

namespace download_chunk_mgmt_test {

// Two upper-case digits per byte, high half first. The bytes are read as unsigned so that values
// from 0x80 up do not give a negative index.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The live chunk piece map writes its lines to the task-management dump.
TEST(CVmDownloadChunkMgmt, DumpLinesGoToTheTaskManagementCategory) {
  ScopedTempHome home;
  // The 11 is the same number as kDownloadChunkMgmtLiveDump in the map's code. The setting goes
  // back to 0 below so that it does not carry over into other tests.
  config_set_int(206 + 11, 1);
  ASSERT_EQ(0, CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual));
  testing::internal::CaptureStdout();
  CVmDownloadChunkMgmt map;
  map.insert_piece(9, 262144, false);
  const std::string out = testing::internal::GetCapturedStdout();
  CVmConditionDump::destroy_instance();
  config_set_int(206 + 11, 0);
  EXPECT_EQ(
      out.rfind("[taskmgr component]:[download chunk mgmt]insert download chunk info|chunk_idx=9|"
                "chunk_size=262144|",
                0),
      0u)
      << out;
}

TEST(CVmDownloadChunkMgmt, InsertSizesPieceCounts) {
  struct Case {
    uint32_t size;
    int32_t result;
    uint32_t bits;
  };
  // One byte over a piece costs a whole further piece: 262145 gives 2. 255 full pieces are the
  // most a chunk may have; one byte more rounds to 256, is refused and leaves no bitfield, which
  // the loop counts as 0 bits.
  const Case cases[] = {{262144, 0, 1}, {262145, 0, 2}, {700000, 0, 3}, {0, 0, 0}, {255u * 262144, 0, 255},
                        {255u * 262144 + 1, -1, 0}};
  for (const Case& c : cases) {
    CVmDownloadChunkMgmt map;
    EXPECT_EQ(c.result, map.insert_piece(9, c.size, false)) << c.size;
    CVpBitField* bits = map.chunk_bitfield(9);
    EXPECT_EQ(c.bits, bits == nullptr ? 0u : bits->bit_total()) << c.size;
  }
  {
    // A chunk of size 0 has no piece to fetch: it is downloaded at once.
    CVmDownloadChunkMgmt map;
    ASSERT_EQ(0, map.insert_piece(4, 0, false));
    std::string record;
    map.chunks_bitfield_info(record, 4, 1, true);
    // Two bytes of distance 0 and a piece count of 0; with no bits, nothing follows.
    EXPECT_EQ("000000", hex(record));
    std::vector<uint32_t> done;
    map.take_finished(done);
    EXPECT_EQ(std::vector<uint32_t>{4}, done);
    EXPECT_EQ(nullptr, map.chunk_bitfield(4));
  }
  CVmDownloadChunkMgmt map;
  map.insert_piece(9, 262144, false);
  map.chunk_bitfield(9)->Set(0);
  CVmBitArray* first = map.chunk_pieces(9);
  // 700000 bytes would make 3 pieces, so a bitfield still at 1 bit with its bit set shows that
  // nothing was replaced.
  map.insert_piece(9, 700000, false); // present already: kept as it was
  EXPECT_EQ(first, map.chunk_pieces(9));
  EXPECT_EQ(1u, map.chunk_bitfield(9)->bit_total());
  EXPECT_EQ(1, map.is_chunk_piece_done(0, 9));
  EXPECT_EQ(0, map.is_chunk_piece_done(0, 10));
}

TEST(CVmDownloadChunkMgmt, FinishedChunksLeaveBothMaps) {
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock scoped{clock};
  CVmDownloadChunkMgmt map;
  map.insert_piece(5, 262144, false);
  map.insert_piece(6, 524288, false);
  // Set by hand, past the piece maps: chunk 5 has its one piece, chunk 6 has one of two.
  // take_finished judges by the bitfield alone and so takes only chunk 5.
  map.chunk_bitfield(5)->Set(0);
  map.chunk_bitfield(6)->Set(1);
  std::vector<uint32_t> done;
  map.take_finished(done);
  EXPECT_EQ(std::vector<uint32_t>{5}, done);
  EXPECT_EQ(nullptr, map.chunk_pieces(5));
  EXPECT_EQ(nullptr, map.chunk_bitfield(5));
  EXPECT_TRUE(map.is_subpiece_done(5, 0));
  int32_t pieces = 1, subs = 4;
  req_parameter p;
  p.chunk = 5;
  p.subpiece = -1;
  EXPECT_EQ(-1, map.alloc_subpieces(nullptr, pieces, subs, p));
  p.chunk = 6;
  p.piece = 0; // not added to the chunk's piece map: refused
  EXPECT_EQ(-2, map.alloc_subpieces(nullptr, pieces, subs, p));
  EXPECT_EQ(1u, map.chunk_count());

  // A request goes out and comes back with its offset split into piece and
  // offset in piece.
  LivePeer peer;
  map.chunk_pieces(6)->add_piece(1, 524288);
  p.piece = 1;
  p.mode = 4;
  p.tag = 20000;
  // The sub-piece budget of 4 is the limit here, as the piece itself has 16 sub-pieces of 16384
  // bytes.
  EXPECT_EQ(4, map.alloc_subpieces(&peer, pieces, subs, p));
  EXPECT_FALSE(map.is_subpiece_done(6, 262144 + 16384));
  ASSERT_FALSE(peer.nodes.empty());
  EXPECT_EQ(6u, peer.nodes[1].w(0));
  // Piece 1 starts at 262144, so its second sub-piece lies at 278528 in the chunk. The node
  // carries this chunk offset, the form return_request expects back.
  EXPECT_EQ(262144u + 16384, peer.nodes[1].w(1));
  EXPECT_EQ(0, map.return_request(peer.nodes[1], &peer));
  // The 6 is the node's type and not a chunk; its words are unset, so word 0 reads as chunk 0.
  EXPECT_EQ(-1, map.return_request(CVmNode(6), &peer)); // chunk 0 is not downloading
}

// The whole path of one chunk: requests out, every sub-piece received and
// written, both pieces pass their check, and only then is the chunk
// reported whole (once). A received sub-piece that the map did not record
// left the chunk's pieces incomplete for ever.
TEST(CVmDownloadChunkMgmt, ReceivedSubpiecesCompleteTheChunk) {
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock scoped{clock};
  constexpr uint32_t kChunk = 898545959;
  // The second piece has 37856 bytes: two sub-pieces of 16384 and a last one of 5088.
  constexpr uint32_t kSize = 262144 + 37856; // 16 + 3 sub-pieces
  CVmDownloadChunkMgmt map;
  ASSERT_EQ(0, map.insert_piece(kChunk, kSize, false));
  LivePeer peer;
  for (uint32_t piece = 0; piece < 2; ++piece) {
    ASSERT_GE(map.chunk_pieces(kChunk)->add_piece(piece, kSize), 0);
    // A budget of 64 is more than either piece needs, so the piece's own size decides how many
    // requests go out.
    int32_t pieces = 1, subs = 64;
    req_parameter p;
    p.chunk = kChunk;
    p.piece = piece;
    p.subpiece = -1;
    p.mode = 4;
    p.tag = 20000;
    EXPECT_EQ(piece == 0 ? 16 : 3, map.alloc_subpieces(&peer, pieces, subs, p));
  }
  ASSERT_EQ(19u, peer.nodes.size());
  EXPECT_EQ(-1, map.subpiece_received(&peer, kChunk + 1, 0, 0, 16384)) << "a chunk not being downloaded";
  // Each request's own chunk and offset come back as the answer. The check before and after shows
  // that a requested sub-piece counts as done only once it is received.
  for (const CVmNode& node : peer.nodes) {
    EXPECT_FALSE(map.is_subpiece_done(kChunk, node.w(1)));
    EXPECT_GE(map.subpiece_received(&peer, node.w(0), node.w(1), 0, 16384), 0);
    EXPECT_TRUE(map.is_subpiece_done(kChunk, node.w(1)));
  }
  std::vector<uint32_t> whole;
  map.take_finished(whole);
  EXPECT_TRUE(whole.empty()) << "no piece has passed its check yet";

  EXPECT_EQ(0, map.notify_download_piece(0, true, kChunk));
  EXPECT_EQ(0, map.notify_download_piece(1, true, kChunk));
  std::map<uint32_t, std::vector<uint32_t>> finished;
  // Has to come before the next take_finished: it moves the two checked pieces into the chunk's
  // bitfield, which that call reads.
  map.take_finished_chunks(finished);
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), finished[kChunk]);
  map.take_finished(whole);
  EXPECT_EQ(std::vector<uint32_t>{kChunk}, whole);
  whole.clear();
  // The first report erased the chunk from both maps, so a second one finds nothing.
  map.take_finished(whole);
  EXPECT_TRUE(whole.empty());
}

TEST(CVmDownloadChunkMgmt, ChunkBitfieldRecords) {
  CVmDownloadChunkMgmt map;
  map.insert_piece(1000, 700000, false);  // 3 pieces
  map.insert_piece(1003, 2621440, false); // 10 pieces
  map.insert_piece(990, 262144, false);   // before the window
  map.chunk_bitfield(1000)->Set(1);
  map.chunk_bitfield(1003)->Set(0);
  map.chunk_bitfield(1003)->Set(9);
  std::string out;
  map.chunks_bitfield_info(out, 1000, 12, true);
  // Chunk 1000 is at distance 0 with 3 pieces; bit 1 counted from the high end is 40. Chunk 1003
  // is at distance 3 with 10 pieces (0A); bits 0 and 9 give 80 and 40. Chunk 990 lies before the
  // window and is left out.
  EXPECT_EQ("000003" "40" "00030A" "8040", hex(out));
  out.clear();
  // A length of 0 puts the window's end at its start, so the limited call stops at the first
  // chunk. Without the limit both records come: 4 + 5 bytes.
  map.chunks_bitfield_info(out, 1000, 0, true);
  EXPECT_TRUE(out.empty());
  map.chunks_bitfield_info(out, 1000, 0, false);
  EXPECT_EQ(9u, out.size());
}

} // namespace download_chunk_mgmt_test
