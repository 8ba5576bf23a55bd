// The compressed MP4 heads machinery against a small grid fake: virtual
// piece numbering, the per-head request sets and mode choice, inflating a
// real gzip copy into plain sub-pieces, the first head's fallback to plain
// bytes on the manual clock, and the stream states.
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/Peer/CVmBitArray.h"
#include "kernel/SingleThd/IHeadsGrid.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "foundation/VmClock.h"

namespace compress_head_mgmt_test {

// Sixteen sub-pieces make one piece (16 * 16384 = 262144), so range(p, 0, 16) below stands for a
// whole piece.
constexpr uint32_t kSub = 16384;
constexpr uint32_t kPiece = 262144;

// The task's piece map, keeping the value a of every request handed to it.
class RecordingMap : public CVmBitArray {
public:
  // Filled before the base class allocates, so a call that ends up issuing nothing still leaves
  // its value here.
  std::vector<int32_t> value_a;
  int32_t alloc_subpieces(IVmRequestPeer* peer, int32_t& piece_budget, int32_t& subpiece_budget,
                          req_parameter& p) override {
    value_a.push_back(p.max_requesters);
    return CVmBitArray::alloc_subpieces(peer, piece_budget, subpiece_budget, p);
  }
};

class FakeHeadsGrid : public IHeadsGrid {
public:
  uint32_t pieces = 1000;
  int32_t type = 2;
  // Set this before a head file is built, because the tests read mode() right after construction
  // and the choice depends on the pieces held by then.
  std::set<uint32_t> held;
  // Pieces the download is ahead of the play position.
  uint32_t lead = 0;
  // Pieces whose writes the task refuses.
  std::set<uint32_t> refusing;
  // Keyed by piece and byte offset, so iteration runs in file order and a repeated write to one
  // place replaces the earlier one; size() therefore counts distinct places, not calls.
  std::map<std::pair<uint32_t, uint32_t>, std::string> written;
  RecordingMap map;

  uint32_t get_piece_count() override { return pieces; }
  int32_t get_task_type() override { return type; }
  bool task_has_piece(uint32_t piece) override { return held.count(piece) != 0; }
  uint32_t task_piece_size(uint32_t) override { return kPiece; }
  IPiece* get_piece() override { return &map; }
  int32_t write_local_subpiece(const uint8_t* data, uint32_t piece, uint32_t offset, uint32_t length) override {
    // A refused write returns before it is recorded, so written holds accepted sub-pieces only.
    if (refusing.count(piece) != 0) return -1;
    written[{piece, offset}] = std::string(reinterpret_cast<const char*>(data), length);
    return 0;
  }
  // The second byte 0x5A is what shows up as ih=005A00... in the report text that the gzip test
  // compares.
  VM::peer get_pairid() override {
    uint8_t bytes[20] = {};
    bytes[1] = 0x5A;
    return VM::peer(bytes, 20);
  }
  // The comparison is strict: at distance 25 a lead of 24 counts as approaching and a lead of 25
  // does not. The hysteresis steps sit exactly on such edges.
  bool playpos_approach_downloadpos(uint32_t distance) override { return lead < distance; }
};

MP4HeadInfo head(uint64_t offset, uint32_t length, uint32_t compressed) {
  MP4HeadInfo h;
  h.offset = offset;
  h.length = length;
  h.compressed_length = compressed;
  return h;
}

// Adding 16 to MAX_WBITS makes zlib write gzip framing instead of its own. A single deflate call
// with Z_FINISH must end the stream, which is why the buffer is sized by deflateBound first. The
// final resize matters too, since the tests pass size() on as the exact compressed length.
std::string gzip(const std::string& plain) {
  z_stream stream{};
  EXPECT_EQ(Z_OK, deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
  std::string out(deflateBound(&stream, plain.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A linear congruential sequence in unsigned arithmetic, where overflow wraps by definition,
// mapped to the letters a to g. Equal seeds give equal bytes, so failures repeat.
std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>((x >> 16) % 7 + 'a'); // compressible, not trivial
  }
  return s;
}

// Keeps just piece and sub-piece, so the set comparisons do not depend on the other fields of a
// request.
std::set<std::pair<uint32_t, uint32_t>> as_pairs(const std::set<REQUEST_INFO>& set) {
  std::set<std::pair<uint32_t, uint32_t>> out;
  for (const REQUEST_INFO& r : set) out.insert({r.piece, r.subpiece});
  return out;
}

// The upper bound is excluded: range(0, 1, 2) is sub-piece 1 alone.
std::set<std::pair<uint32_t, uint32_t>> range(uint32_t piece, uint32_t from, uint32_t to) {
  std::set<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t s = from; s < to; ++s) out.insert({piece, s});
  return out;
}

// Members are built in declaration order and destroyed in reverse. The manager keeps a reference
// to the grid, so m_grid has to stay above m_mgmt, and the clock comes first so that it is in
// place while the others are built and torn down.
class CompressHeads : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  RecordingReports m_reports;
  FakeHeadsGrid m_grid;
  CVmCompressHeadMgmt m_mgmt{m_grid};
  ScriptedPeer m_peer;
};

// The compressed copy of 300000 bytes needs two virtual pieces of 262144, so head 0 takes 1001 and
// 1002, and head 1 starts at 1000 + 1 + 2 = 1003 with a single piece.
TEST_F(CompressHeads, HeadsOwnVirtualPiecesAfterTheTask) {
  EXPECT_FALSE(m_mgmt.has_heads_info());
  EXPECT_EQ(3, m_mgmt.current_state_id());
  m_mgmt.init_heads({head(0, 400000, 300000), head(500000, 1000, 100)}, true);
  EXPECT_TRUE(m_mgmt.has_heads_info());
  EXPECT_EQ(1, m_mgmt.current_state_id());
  struct Case {
    uint32_t piece;
    int32_t result;
    uint32_t head;
  };
  // The edges are the point here: 999 is a real piece, 1000 is the number that belongs to no head,
  // and 1004 lies just past the last head.
  for (const Case& c : {Case{999, -1, 0}, Case{1000, -1, 0}, Case{1001, 0, 0}, Case{1002, 0, 0}, Case{1003, 0, 1},
                        Case{1004, -1, 0}}) {
    // A start value that no case expects, so a lookup that reports success without setting the
    // head index fails the comparison.
    uint32_t h = 99;
    EXPECT_EQ(c.result, m_mgmt.head_of_piece(c.piece, h)) << c.piece;
    if (c.result == 0) {
      EXPECT_EQ(c.head, h) << c.piece;
    }
  }
  uint32_t base = 0;
  EXPECT_EQ(0, m_mgmt.base_piece_of_head(1, base));
  EXPECT_EQ(1003u, base);
  EXPECT_EQ(-1, m_mgmt.base_piece_of_head(2, base));
  EXPECT_EQ(1u, m_mgmt.head_map(1)->count(0));
  EXPECT_EQ(1u, m_mgmt.head_map(2)->count(1));
  EXPECT_EQ(nullptr, m_mgmt.head_map(3));

  // A second list is ignored; after a reset the records are built again.
  m_mgmt.init_heads({head(0, 10, 10)}, true);
  // Two heads, not one, shows that the later list did not replace the records.
  EXPECT_EQ(2, m_mgmt.heads_info().head_count);
  m_mgmt.reset_heads();
  EXPECT_EQ(nullptr, m_mgmt.find_head_file(0));
  m_mgmt.init_heads({head(0, 10, 10)}, true);
  EXPECT_EQ(1, m_mgmt.heads_info().head_count);
}

// With the compressed flag off, has_heads_info answers true although no record exists, so callers
// must not take true to mean that there is a head to look up.
TEST_F(CompressHeads, PlainHeadsNeedNoList) {
  m_mgmt.init_heads({}, false);
  EXPECT_TRUE(m_mgmt.has_heads_info());
  EXPECT_EQ(0, m_mgmt.heads_info().head_count);
}

// The head set holds the sub-pieces the head touches; the edge set holds those of the touched
// pieces that the head does not cover completely. Bytes 20000 to 29999 lie inside sub-piece 1
// (16384 to 32767) without filling it, so sub-piece 1 is in both sets. A head of exactly sub-piece
// 1 leaves it out of the edge set. The two bytes at 262143 cross into piece 1, so both pieces are
// edge in full.
TEST_F(CompressHeads, HeadFileRequestSets) {
  struct Case {
    uint64_t offset;
    uint32_t length;
    std::set<std::pair<uint32_t, uint32_t>> head;
    std::set<std::pair<uint32_t, uint32_t>> edge;
  };
  auto join = [](std::set<std::pair<uint32_t, uint32_t>> a, const std::set<std::pair<uint32_t, uint32_t>>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {0, kPiece, range(0, 0, 16), {}},
      {20000, 10000, range(0, 1, 2), range(0, 0, 16)},
      {kSub, kSub, range(0, 1, 2), join(range(0, 0, 1), range(0, 2, 16))},
      {kPiece - 1, 2, join(range(0, 15, 16), range(1, 0, 1)), join(range(0, 0, 16), range(1, 0, 16))},
  };
  for (const Case& c : cases) {
    per_head_info record;
    record.plain_offset = c.offset;
    record.plain_length = c.length;
    record.compressed_length = 1000;
    CVmMP4HeadFile file(2, record, m_grid);
    EXPECT_EQ(c.head, as_pairs(file.head_requests())) << c.offset << "+" << c.length;
    EXPECT_EQ(c.edge, as_pairs(file.edge_requests())) << c.offset << "+" << c.length;
  }
}

// The choice weighs the size of the compressed copy against the plain pieces still missing. With
// 300000 compressed bytes, one missing piece (262144 bytes) is cheaper to fetch plain, while two
// (524288 bytes) favour the copy. When the task holds everything the head is done at once, except
// for type 3, which still fetches the copy.
TEST_F(CompressHeads, ModeChoice) {
  struct Case {
    int32_t type;
    std::set<uint32_t> held;
    uint32_t compressed;
    int32_t mode;
    bool done;
  };
  // A head over pieces 0..3 (plain length 4 pieces exactly).
  const std::vector<Case> cases = {
      {2, {}, 100000, CVmMP4HeadFile::kCompressed, false},
      {2, {0, 1, 2, 3}, 100000, CVmMP4HeadFile::kNothing, true},
      {3, {0, 1, 2, 3}, 100000, CVmMP4HeadFile::kCompressed, false}, // boot task
      {2, {0, 1, 2}, 300000, CVmMP4HeadFile::kPlain, false},         // 1 piece compressed, 1 missing
      {2, {0, 1}, 300000, CVmMP4HeadFile::kCompressed, false},       // 1 < 2 missing
  };
  for (const Case& c : cases) {
    m_grid.type = c.type;
    m_grid.held = c.held;
    per_head_info record;
    record.plain_length = 4 * kPiece;
    record.compressed_length = c.compressed;
    CVmMP4HeadFile file(2, record, m_grid);
    EXPECT_EQ(c.mode, file.mode()) << c.type << "/" << c.held.size();
    EXPECT_EQ(c.done, file.is_done()) << c.type << "/" << c.held.size();
    // The virtual piece map exists in compressed mode alone, so code that uses piece_map() in
    // another mode has to expect null.
    EXPECT_EQ(c.mode == CVmMP4HeadFile::kCompressed, file.piece_map() != nullptr);
  }
}

// Plain-byte requests carry the caller's value a, as the compressed ones do.
TEST_F(CompressHeads, PlainHeadRequestsCarryValueA) {
  // Leaves piece 3 as the one missing piece, which makes the 300000-byte copy the dearer choice
  // and puts the file in plain mode.
  m_grid.held = {0, 1, 2};
  per_head_info record;
  record.plain_length = 4 * kPiece;
  record.compressed_length = 300000;
  CVmMP4HeadFile file(2, record, m_grid);
  ASSERT_EQ(CVmMP4HeadFile::kPlain, file.mode());
  int32_t count = 3;
  // The values 4 and 9 differ so that passing the wrong one on would show.
  file.issue_head_requests(m_grid, m_peer, count, 4, 9, 0);
  // Without this check the loop below would pass even if no request had reached the map.
  ASSERT_FALSE(m_grid.map.value_a.empty());
  for (const int32_t a : m_grid.map.value_a)
    EXPECT_EQ(4, a);
}

// Writing starts at the first sub-piece boundary inside the head and stops before a sub-piece the
// head does not fill. For offset 20000 and length 50000 the first boundary is 32768, so 12768
// output bytes are skipped; sub-pieces at 32768 and 49152 fit, and the one at 65536 would end at
// 81920, past 70000. A head too small for a whole sub-piece writes nothing and still answers
// kWritten.
TEST_F(CompressHeads, WholeSubpiecesOfThePlainHeadAreWritten) {
  struct Case {
    uint64_t offset;
    uint32_t length;
    std::vector<std::pair<uint32_t, uint32_t>> writes; // (piece, offset in piece)
    uint32_t skip;
  };
  const std::vector<Case> cases = {
      {20000, 50000, {{0, 32768}, {0, 49152}}, 12768},
      {kPiece - 1, 40000, {{1, 0}, {1, kSub}}, 1},
      {0, 2 * kSub, {{0, 0}, {0, kSub}}, 0},
      {100, 1000, {}, 0},
  };
  for (const Case& c : cases) {
    m_grid.written.clear();
    per_head_info record;
    record.plain_offset = c.offset;
    record.plain_length = c.length;
    record.compressed_length = 10;
    CVmMP4HeadFile file(2, record, m_grid);
    const std::string output = pattern(c.length, 3);
    EXPECT_EQ(CVmCompressHeadMgmt::kWritten,
              m_mgmt.write_plain_subpieces(file, reinterpret_cast<const uint8_t*>(output.data()), c.offset,
                                           c.length));
    ASSERT_EQ(c.writes.size(), m_grid.written.size()) << c.offset;
    size_t n = 0;
    // Relies on the map's ascending keys: the n-th entry must be the n-th whole sub-piece, found
    // at skip + n * kSub in the output.
    for (const auto& [where, bytes] : m_grid.written) {
      EXPECT_EQ(c.writes[n], where);
      EXPECT_EQ(output.substr(c.skip + n * kSub, kSub), bytes);
      ++n;
    }
  }
}

// Issues the compressed copy's requests, delivers its sub-pieces at their
// virtual piece numbers and returns what the last write answered.
int32_t deliver(CVmCompressHeadMgmt& mgmt, ScriptedPeer& peer, const std::string& copy, uint32_t base) {
  // Far more than the sub-pieces of the copies used here, so the budget does not limit the
  // requests.
  int32_t count = 1000;
  mgmt.allocate_head_requests(peer, count, 0, 0);
  int32_t result = 0;
  for (uint32_t at = 0; at < copy.size(); at += kSub) {
    const uint32_t length = std::min<uint32_t>(kSub, static_cast<uint32_t>(copy.size()) - at);
    // Passing -1 as the head index makes the virtual piece number name the head. Byte 262144 of a
    // copy, for example, goes to base + 1 at offset 0.
    result = mgmt.write_head_data(peer, reinterpret_cast<const uint8_t*>(copy.data()) + at, -1, base + at / kPiece,
                                  at % kPiece, length);
  }
  return result;
}

// Of the 40000 plain bytes two whole sub-pieces (32768 bytes) are written; the last 7232 do not
// fill a third and are left out.
TEST_F(CompressHeads, GzipCopyInflatesIntoThePlainSubpieces) {
  const std::string plain = pattern(40000, 11);
  const std::string copy = gzip(plain);
  m_mgmt.init_heads({head(0, 40000, static_cast<uint32_t>(copy.size()))}, true);
  ASSERT_EQ(CVmMP4HeadFile::kCompressed, m_mgmt.find_head_file(0)->mode());
  EXPECT_EQ(0, deliver(m_mgmt, m_peer, copy, 1001));

  ASSERT_EQ(2u, m_grid.written.size());
  EXPECT_EQ(plain.substr(0, kSub), (m_grid.written[{0, 0}]));
  EXPECT_EQ(plain.substr(kSub, kSub), (m_grid.written[{0, kSub}]));
  ASSERT_EQ(1u, m_reports.records.size());
  // Matching at position 0 fixes the start of the record and leaves the value after ct= open.
  EXPECT_EQ(0u, m_reports.records[0].find("dt=compress_uncompress&ih=005A000000000000000000000000000000000000&type=1"
                                          "&hidx=0&oofs=0&olen=40000&clen=" +
                                          std::to_string(copy.size()) + "&rst=0&ct="))
      << m_reports.records[0];
  // Requests for the copy went out with virtual piece numbers.
  ASSERT_FALSE(m_peer.sent.empty());
  EXPECT_EQ(6, m_peer.sent[0].type);
  EXPECT_EQ(1001u, m_peer.sent[0].w(0));
}

// A copy that does not inflate (-1) is fetched again as plain bytes; one whose
// inflated length is wrong (-2) is reported and nothing further happens.
TEST_F(CompressHeads, BrokenCopiesFallBackToPlainBytesWrongLengthsDoNot) {
  const std::string plain = pattern(40000, 5);
  std::string broken = gzip(plain);
  // A gzip header without optional fields is 10 bytes long, so byte 12 damages the deflate data
  // while the gzip signature stays intact.
  broken[12] = static_cast<char>(broken[12] ^ 0x55);
  // A valid stream that inflates to 39000 bytes where the head record says 40000, which leads to
  // -2 and not -1.
  const std::string short_copy = gzip(plain.substr(0, 39000));
  struct Case {
    std::string copy;
    int32_t rst;
    int32_t mode;
  };
  for (const Case& c : {Case{"not a gzip stream at all", -1, CVmMP4HeadFile::kPlain},
                        Case{broken, -1, CVmMP4HeadFile::kPlain},
                        Case{short_copy, -2, CVmMP4HeadFile::kCompressed}}) {
    // A new manager for each case, because init_heads ignores a list while heads are held. The
    // grid and the reports are shared and have to be cleared by hand.
    CVmCompressHeadMgmt mgmt(m_grid);
    ScriptedPeer peer;
    m_reports.records.clear();
    m_grid.written.clear();
    mgmt.init_heads({head(0, 40000, static_cast<uint32_t>(c.copy.size()))}, true);
    deliver(mgmt, peer, c.copy, 1001);
    EXPECT_TRUE(m_grid.written.empty());
    EXPECT_EQ(c.mode, mgmt.find_head_file(0)->mode()) << c.rst;
    ASSERT_EQ(1u, m_reports.records.size());
    EXPECT_NE(std::string::npos, m_reports.records[0].find("&rst=" + std::to_string(c.rst) + "&"))
        << m_reports.records[0];
  }
}

// Two pieces make 32 sub-pieces. With piece 1 refused, 16 are written and the rest stay with the
// head file until check can place them.
TEST_F(CompressHeads, RefusedSubpiecesAreRetriedByTheHeadFile) {
  const std::string plain = pattern(2 * kPiece, 8);
  const std::string copy = gzip(plain);
  m_grid.refusing = {1};
  m_mgmt.init_heads({head(0, 2 * kPiece, static_cast<uint32_t>(copy.size()))}, true);
  deliver(m_mgmt, m_peer, copy, 1001);
  CVmMP4HeadFile* file = m_mgmt.find_head_file(0);
  EXPECT_TRUE(file->has_refused_output());
  EXPECT_EQ(16u, m_grid.written.size());
  // A retry that is refused again must keep the output, otherwise the next check would have
  // nothing left to write.
  file->check(m_grid);
  EXPECT_TRUE(file->has_refused_output());
  m_grid.refusing.clear();
  file->check(m_grid);
  EXPECT_FALSE(file->has_refused_output());
  EXPECT_EQ(32u, m_grid.written.size());
  // The bytes come from plain offset 262144 + 5 * 16384 = 344064, which shows that a retried
  // sub-piece keeps its own place in the output.
  EXPECT_EQ(plain.substr(kPiece + 5 * kSub, kSub), (m_grid.written[{1, 5 * kSub}]));
}

// The limit depends on progress. With four requests sent the head turns plain at the check after
// 16 seconds; with five it lasts past 90, and with 8 of 10 sub-pieces delivered past 105.
// timeout_s() still reports 90 in the four-request case, so it does not show the shorter limit.
TEST_F(CompressHeads, FirstHeadGivesUpOnASlowCompressedCopy) {
  struct Case {
    int32_t requests;     // compressed requests sent at the start
    uint32_t delivered;   // sub-pieces of the copy that arrived
    int64_t plain_after;  // seconds after which the head is fetched plain
  };
  // Copy of 10 sub-pieces; 8 of them are 80 %.
  for (const Case& c : {Case{4, 0, 16}, Case{5, 0, 91}, Case{10, 8, 106}}) {
    FakeHeadsGrid grid;
    CVmCompressHeadMgmt mgmt(grid);
    ScriptedPeer peer;
    mgmt.init_heads({head(0, 4 * kPiece, 10 * kSub)}, true);
    CVmMP4HeadFile* file = mgmt.find_head_file(0);
    int32_t count = c.requests;
    mgmt.allocate_head_requests(peer, count, 0, 0);
    EXPECT_EQ(c.requests, file->sent_requests());
    // The content does not matter, since at most 8 of the 10 sub-pieces arrive and the copy stays
    // incomplete.
    const std::string junk(kSub, 'x');
    for (uint32_t i = 0; i < c.delivered; ++i) {
      mgmt.write_head_data(peer, reinterpret_cast<const uint8_t*>(junk.data()), -1, 1001, i * kSub, kSub);
    }
    int64_t seconds = 0;
    // The bound of 200 seconds ends the loop if the mode does not change.
    while (file->mode() == CVmMP4HeadFile::kCompressed && seconds < 200) {
      m_clock.advance(1000);
      ++seconds;
      file->check(grid);
    }
    EXPECT_EQ(c.plain_after, seconds) << c.requests;
    EXPECT_EQ(c.delivered == 8 ? 105 : 90, file->timeout_s()) << c.requests;
  }
}

// A media server gets kind 236 with the head index and a byte offset into the copy, so the second
// request carries 0 and 16384. The return value counts the requests issued, and count is reduced
// in place: a budget of 2 against 8 sub-pieces ends at 0.
TEST_F(CompressHeads, RequestsByIndexForMediaServersAndByPieceForOthers) {
  m_mgmt.init_heads({head(0, 4 * kPiece, 3 * kSub)}, true);
  ScriptedPeer server;
  server.super_node = true;
  int32_t count = 100;
  EXPECT_EQ(3, m_mgmt.allocate_head_requests(server, count, 0, 0));
  ASSERT_EQ(3u, server.sent.size());
  EXPECT_EQ(236, server.sent[1].type);
  EXPECT_EQ(0u, server.sent[1].w(0));
  EXPECT_EQ(kSub, server.sent[1].w(1));

  // A peer without the heads handshake gets nothing; the loop stops when the
  // caller's budget runs out.
  ScriptedPeer silent;
  silent.heads_handshake = false;
  count = 100;
  EXPECT_EQ(0, m_mgmt.allocate_head_requests(silent, count, 0, 0));
  CVmCompressHeadMgmt other(m_grid);
  other.init_heads({head(0, 4 * kPiece, 8 * kSub)}, true);
  count = 2;
  EXPECT_EQ(2, other.allocate_head_requests(m_peer, count, 0, 0));
  EXPECT_EQ(0, count);
}

// The state moves at most one step per pass. With pieces 0, 1 and 3 held both heads are finished
// from the start, yet the first pass gives state 2 and the second gives 3.
TEST_F(CompressHeads, StatesAdvanceAsTheirMapsRunEmpty) {
  // Head 0 over pieces 0..1, head 1 over piece 3; a head whose pieces the
  // task holds has nothing to fetch.
  struct Case {
    std::set<uint32_t> held;
    std::vector<int32_t> states; // after each maintenance pass
  };
  for (const Case& c : {Case{{0, 1}, {2, 2, 2}}, Case{{0, 1, 3}, {2, 3, 3}}, Case{{}, {1, 1}}}) {
    FakeHeadsGrid grid;
    grid.held = c.held;
    CVmCompressHeadMgmt mgmt(grid);
    mgmt.init_heads({head(0, 2 * kPiece, 100), head(3 * kPiece, 1000, 100)}, true);
    for (size_t i = 0; i < c.states.size(); ++i) {
      mgmt.erase_finished_heads();
      EXPECT_EQ(c.states[i], mgmt.current_state_id()) << c.held.size() << " pass " << i;
    }
  }
}

TEST_F(CompressHeads, EndStateFetchesNothing) {
  // Non-zero start values, so the zeros expected below prove that both outputs were written.
  uint32_t a = 7, b = 7;
  m_mgmt.get_head_request_info(a, b);
  EXPECT_EQ(0u, a);
  EXPECT_EQ(0u, b);
  int32_t count = 10;
  EXPECT_EQ(0, m_mgmt.allocate_head_requests(m_peer, count, 0, 0));
  EXPECT_EQ(10, count);

  CVmStmStateBase* end = &m_mgmt.current_state();
  // An id without a state of its own selects a separate object that also answers 3. Compare state
  // ids, not object addresses, to recognise the end state.
  m_mgmt.change_state(7);
  EXPECT_EQ(3, m_mgmt.current_state_id());
  EXPECT_NE(end, &m_mgmt.current_state());
}

// Byte 300000 falls in piece 1, and (300000 - 262144) / 16384 = 2 gives the sub-piece.
TEST_F(CompressHeads, BufferingReportsWhereTheFirstHeadEnds) {
  m_mgmt.init_heads({head(0, 300000, 1000)}, true);
  uint32_t piece = 0, sub = 0;
  m_mgmt.get_head_request_info(piece, sub);
  EXPECT_EQ(1u, piece);
  EXPECT_EQ((300000u - kPiece) / kSub, sub);
}

TEST_F(CompressHeads, PlayStateHysteresis) {
  m_grid.held = {0};
  m_mgmt.init_heads({head(0, kPiece, 100), head(5 * kPiece, 1000, 100)}, true);
  m_mgmt.erase_finished_heads();
  // Guards the cast below, which is valid in state 2 only.
  ASSERT_EQ(2, m_mgmt.current_state_id());
  auto& play = static_cast<CVmStmStatePlay&>(m_mgmt.current_state());
  struct Step {
    uint32_t lead;
    bool active;
  };
  // Fetching starts at a lead of 25, goes on down to 10 and stops at 9. A lead of 24 then leaves
  // it off, so between the two limits the earlier state decides.
  for (const Step& s : {Step{24, false}, Step{25, true}, Step{10, true}, Step{9, false}, Step{24, false}}) {
    m_grid.lead = s.lead;
    int32_t count = 1;
    const int32_t issued = m_mgmt.allocate_head_requests(m_peer, count, 0, 0);
    EXPECT_EQ(s.active, play.active()) << s.lead;
    if (!s.active) {
      EXPECT_EQ(0, issued) << s.lead;
    }
  }
}

TEST_F(CompressHeads, ReturnedHeadRequestsFreeTheirSubpiece) {
  const std::string copy(3 * kSub, 'c');
  m_mgmt.init_heads({head(0, 4 * kPiece, 3 * kSub)}, true);
  int32_t count = 100;
  m_mgmt.allocate_head_requests(m_peer, count, 0, 0);
  const size_t first_round = m_peer.sent.size();
  ASSERT_EQ(3u, first_round);
  // The returned request repeats the fields of the one sent: virtual piece, byte offset in it and
  // length.
  CVmNode back(6);
  back.set_w(0, 1001);
  back.set_w(1, kSub);
  back.set_w(2, kSub);
  EXPECT_EQ(0, m_mgmt.return_head_request(back, &m_peer));
  CVmNode nowhere(6);
  nowhere.set_w(0, 1000);
  EXPECT_EQ(-2, m_mgmt.return_head_request(nowhere, &m_peer));
  // With the budget refilled, exactly one more request goes out. The two sub-pieces still
  // outstanding are not asked for again, so the new one must be the freed one.
  count = 100;
  m_mgmt.allocate_head_requests(m_peer, count, 0, 0);
  ASSERT_EQ(first_round + 1, m_peer.sent.size());
  EXPECT_EQ(kSub, m_peer.sent.back().w(1));
}

} // namespace compress_head_mgmt_test
