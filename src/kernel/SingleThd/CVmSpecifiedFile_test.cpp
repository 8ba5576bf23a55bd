/*
 * Checks how CVmSpecifiedFileT splits one small file into sub-piece requests, gathers the answers
 * in any order and reports when the file is whole. The template runs on a fake piece map that
 * tracks each sub-piece as free, requested or downloaded. Most tests call issue_requests, which
 * fills a fake peer's list, and then deliver, which cuts the matching bytes out of a generated
 * source and passes them to write. Requests have to come first: a write for a piece the map does
 * not hold is refused.
 */
#include "kernel/SingleThd/CVmSpecifiedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace specified_file_test {

// A full piece holds 262144 / 16384 = 16 sub-pieces; the file sizes and offsets below are chosen
// around these two borders.
constexpr uint32_t kPiece = 262144;
constexpr uint32_t kSub = 16384;

// The defaulted comparison lets a test compare whole request lists, order included.
struct Request {
  uint32_t piece;
  uint32_t offset;
  bool operator==(const Request&) const = default;
};

struct FakePeer {
  std::vector<Request> sent;
};

// Both start values have to be overwritten by issue_requests: no file here has a piece 7777, so
// the map would answer -1, and alloc_subpieces expects subpiece to be -1.
struct Param {
  uint32_t piece = 7777;
  int32_t subpiece = 5;
};

struct Node {
  uint32_t piece;
  uint32_t offset;
};

// The piece map as the buffer relies on it: sub-piece states per piece
// (free, requested, downloaded), requests sent to the peer in order.
class FakePieceMap {
public:
  enum State { kFree, kRequested, kDownloaded };

  // Answers -1 for a piece already held, so the states of a piece under way survive a second call.
  // The piece must start inside the file, since the subtraction is unsigned.
  int add_piece(uint32_t piece, uint64_t total) {
    if (m_pieces.count(piece) != 0) return -1;
    const uint64_t left = total - uint64_t{piece} * kPiece;
    const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(left, kPiece));
    // Rounds up so that a short tail gets its own entry: piece 1 of a 262145-byte file has 1 byte
    // left, and (1 + 16383) / 16384 gives 1.
    m_pieces[piece].assign((length + kSub - 1) / kSub, kFree);
    return 0;
  }
  // Hands out the free sub-pieces in offset order until the budget is used. An unknown piece gives
  // -1, while a known piece with nothing free gives 0 and leaves both budgets alone.
  int alloc_subpieces(FakePeer& peer, int& piece_budget, int& budget, Param& param) {
    auto it = m_pieces.find(param.piece);
    if (it == m_pieces.end()) return -1;
    EXPECT_EQ(param.subpiece, -1);
    int sent = 0;
    for (size_t i = 0; i < it->second.size() && sent < budget; ++i) {
      if (it->second[i] != kFree) continue;
      it->second[i] = kRequested;
      peer.sent.push_back({param.piece, static_cast<uint32_t>(i) * kSub});
      ++sent;
    }
    if (sent > 0) {
      budget -= sent;
      --piece_budget;
    }
    return sent;
  }
  // A piece that is not in the map counts as done, because finished pieces are removed from it.
  bool is_subpiece_done(uint32_t piece, uint32_t offset) const {
    auto it = m_pieces.find(piece);
    return it == m_pieces.end() || it->second.at(offset / kSub) == kDownloaded;
  }
  // Answers 1 when this sub-piece completes the piece, 0 when others are still open and -1 for a
  // duplicate or an unknown piece. The shift is recorded before these checks, so an empty m_shifts
  // shows that the buffer refused a write without asking the map.
  int subpiece_received(FakePeer&, uint32_t piece, uint32_t offset, int shift, int outcome) {
    m_shifts.push_back(shift);
    EXPECT_EQ(outcome, 0);
    auto it = m_pieces.find(piece);
    if (it == m_pieces.end() || it->second.at(offset / kSub) == kDownloaded) return -1;
    it->second[offset / kSub] = kDownloaded;
    return std::all_of(it->second.begin(), it->second.end(), [](State s) { return s == kDownloaded; }) ? 1 : 0;
  }
  void remove_piece(uint32_t piece) { m_pieces.erase(piece); }
  // Only a requested sub-piece becomes free again; freeing a downloaded one would have it fetched
  // twice.
  int return_request(const Node& node, FakePeer&) {
    auto it = m_pieces.find(node.piece);
    if (it != m_pieces.end() && it->second.at(node.offset / kSub) == kRequested)
      it->second[node.offset / kSub] = kFree;
    return 0;
  }

  std::map<uint32_t, std::vector<State>> m_pieces;
  std::vector<int> m_shifts;
};

using File = CVmSpecifiedFileT<FakePieceMap>;

// Every sub-piece request of a file of `size` bytes, in file order.
std::vector<Request> all_requests(uint32_t size) {
  std::vector<Request> out;
  // For 600000 bytes the last step is at 589824, which becomes piece 2, offset 65536.
  for (uint64_t at = 0; at < size; at += kSub) out.push_back({static_cast<uint32_t>(at / kPiece), static_cast<uint32_t>(at % kPiece)});
  return out;
}

// Full length except at the end of the file: for 600000 bytes, the sub-piece at 589824 has 10176.
uint32_t sub_length(uint32_t size, const Request& r) {
  return std::min<uint32_t>(kSub, size - (r.piece * kPiece + r.offset));
}

std::vector<uint8_t> pattern(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  // Without the i / 251 term the bytes would repeat every 256, all full sub-pieces would be equal
  // and a swap of two would go unnoticed. With it, byte 0 is 0 and byte 16384 is 65.
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 251);
  return bytes;
}

// Sends the bytes that belong to the request, so source must cover the whole file.
int32_t deliver(File& file, FakePeer& peer, const std::vector<uint8_t>& source, const Request& r, int32_t shift = 0) {
  const uint32_t at = r.piece * kPiece + r.offset;
  return file.write(peer, source.data() + at, r.piece, r.offset, sub_length(file.size(), r), shift);
}

TEST(SpecifiedFile, AssemblesAnyFileOutOfOrderAndCompletesOnTheLastSubPiece) {
  struct Case {
    uint32_t size;
    uint32_t pieces;
  };
  // Sizes at and just past a sub-piece and a piece border, plus a file with a partial third piece
  // and one that ends exactly on a border.
  const Case cases[] = {{1, 1},           {16384, 1},      {16385, 1},     {262144, 1},
                        {262145, 2},      {600000, 3},     {2 * 262144, 2}};
  std::mt19937 random(20141201);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    File file(3, static_cast<int32_t>(c.size), File::Storage::kNow);
    EXPECT_EQ(file.piece_count(), c.pieces);
    EXPECT_FALSE(file.is_complete());

    FakePeer peer;
    Param param;
    int32_t count = 1000;
    // One call goes on from piece to piece while the count lasts; 600000 bytes need 16 + 16 + 5 =
    // 37 requests.
    EXPECT_GT(file.issue_requests(peer, nullptr, count, param), 0);
    const std::vector<Request> expected = all_requests(c.size);
    EXPECT_EQ(peer.sent, expected);
    EXPECT_EQ(count, 1000 - static_cast<int32_t>(expected.size()));

    std::vector<Request> order = expected;
    std::shuffle(order.begin(), order.end(), random);
    const std::vector<uint8_t> source = pattern(c.size);
    for (size_t i = 0; i < order.size(); ++i) {
      const int32_t answer = deliver(file, peer, source, order[i], 9);
      EXPECT_EQ(answer, i + 1 == order.size() ? 1 : 0) << "delivery " << i;
      // A second delivery of the same sub-piece is refused.
      EXPECT_EQ(deliver(file, peer, source, order[i]), -1);
    }
    EXPECT_TRUE(file.is_complete());
    EXPECT_EQ(file.received(), c.size);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), file.data()));
    EXPECT_EQ(file.pieces_done().set_count(), c.pieces);
    // Finished pieces leave the piece map; the shift went with each delivery.
    EXPECT_TRUE(file.piece_map()->m_pieces.empty());
    EXPECT_EQ(file.piece_map()->m_shifts.front(), 9);

    // Nothing left to ask for.
    FakePeer later;
    count = 10;
    EXPECT_EQ(file.issue_requests(later, nullptr, count, param), -1);
    EXPECT_TRUE(later.sent.empty());
  }
}

TEST(SpecifiedFile, CompletingAPieceOtherThanTheLastMissingOneAnswersZero) {
  File file(0, 262145, File::Storage::kNow);
  FakePeer peer;
  Param param;
  int32_t count = 100;
  file.issue_requests(peer, nullptr, count, param);
  const auto source = pattern(262145);
  // The one-byte second piece first: a piece is done, the file is not.
  EXPECT_EQ(deliver(file, peer, source, {1, 0}), 0);
  // The first character stands for piece 0, still open; the second is the finished one-byte piece.
  EXPECT_EQ(file.pieces_done().to_string(), "01");
  for (uint32_t sub = 0; sub + 1 < 16; ++sub) EXPECT_EQ(deliver(file, peer, source, {0, sub * kSub}), 0);
  EXPECT_EQ(deliver(file, peer, source, {0, 15 * kSub}), 1);
}

TEST(SpecifiedFile, WritesOutsideTheFileOrOfTheWrongLengthAreRefusedUntouched) {
  const uint32_t size = 262144 + 20000; // second piece: one full sub-piece, then 3,616 bytes
  File file(0, static_cast<int32_t>(size), File::Storage::kNow);
  FakePeer peer;
  Param param;
  int32_t count = 100;
  file.issue_requests(peer, nullptr, count, param);
  // The fill is not zero, so a stray byte would show in the zeroed buffer, and the extra byte
  // keeps the too-long write inside the source.
  const std::vector<uint8_t> source(kSub + 1, 0xAB);
  struct Case {
    const char* name;
    uint32_t piece;
    uint32_t offset;
    uint32_t length;
  };
  // Piece 1 holds 20000 bytes, so its only valid offsets are 0 and 16384, the second with exactly
  // 3616 bytes.
  const Case cases[] = {
      {"piece past the file", 2, 0, kSub},
      {"huge piece index", 0xFFFFFFFFu, 0, kSub},
      {"offset inside a sub-piece", 0, 100, kSub},
      {"offset past the last piece's end", 1, 2 * kSub, 3616},
      {"offset past a full piece", 0, kPiece, kSub},
      {"short sub-piece", 0, 0, kSub - 1},
      {"long sub-piece", 0, 0, kSub + 1},
      {"last sub-piece longer than the file", 1, kSub, kSub},
      {"empty write", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file.write(peer, source.data(), c.piece, c.offset, c.length, 0), -1) << c.name;
  }
  EXPECT_EQ(file.received(), 0u);
  EXPECT_TRUE(file.piece_map()->m_shifts.empty()); // the piece map never saw them
  EXPECT_TRUE(std::all_of(file.data(), file.data() + size, [](uint8_t b) { return b == 0; }));

  // The exact last sub-piece is taken.
  EXPECT_EQ(file.write(peer, source.data(), 1, kSub, 3616, 0), 0);
  EXPECT_EQ(file.received(), 3616u);
  // A piece the map does not hold (never requested) is refused.
  File other(0, static_cast<int32_t>(size), File::Storage::kNow);
  EXPECT_EQ(other.write(peer, source.data(), 0, 0, kSub, 0), -1);
}

TEST(SpecifiedFile, DoneAndUnallocatedBuffersTakeNothing) {
  const auto source = pattern(kSub);
  FakePeer peer;
  Param param;
  int32_t count = 10;

  // With kLater there is no storage until allocate(), and requests and writes answer -1.
  // is_complete() must not be read as "data is there" before that call.
  File later(1, 100, File::Storage::kLater);
  EXPECT_EQ(later.issue_requests(peer, nullptr, count, param), -1);
  EXPECT_EQ(later.write(peer, source.data(), 0, 0, 100, 0), -1);
  EXPECT_TRUE(later.is_complete()); // no bitfield yet
  EXPECT_EQ(later.allocate(), 0);
  EXPECT_FALSE(later.is_complete());

  File done(1, 100, File::Storage::kNow);
  // A done buffer answers a write with 2 instead of -1, which sets a late sub-piece apart from a
  // refused one.
  done.set_done(true);
  EXPECT_EQ(done.issue_requests(peer, nullptr, count, param), -1);
  EXPECT_EQ(done.write(peer, source.data(), 0, 0, 100, 0), 2);
  EXPECT_TRUE(peer.sent.empty());
  EXPECT_EQ(count, 10);

  // A size no head or metadata file reaches gets no storage and never
  // looks complete.
  File huge(1, File::kMaxSize + 1, File::Storage::kNow);
  EXPECT_FALSE(huge.is_complete());
  EXPECT_TRUE(huge.is_done());
  EXPECT_EQ(huge.allocate(), -1);
  EXPECT_EQ(huge.issue_requests(peer, nullptr, count, param), -1);

  // A file of zero bytes is complete from the start and has nothing to request; a negative size is
  // taken as zero.
  File empty(1, 0, File::Storage::kNow);
  EXPECT_TRUE(empty.is_complete());
  EXPECT_EQ(empty.issue_requests(peer, nullptr, count, param), -1);
  File negative(1, -5, File::Storage::kNow);
  EXPECT_EQ(negative.size(), 0);
}

TEST(SpecifiedFile, RequestBudgetReturnsAndResetDriveWhatIsAskedAgain) {
  // Piece 0 has 16 sub-pieces and piece 1 has 2, so 18 requests cover the file.
  File file(2, 262144 + 2 * kSub, File::Storage::kNow);
  FakePeer peer;
  Param param;
  int32_t count = 3;
  EXPECT_EQ(file.issue_requests(peer, nullptr, count, param), 3);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(peer.sent, (std::vector<Request>{{0, 0}, {0, kSub}, {0, 2 * kSub}}));
  EXPECT_EQ(param.piece, 0u);
  EXPECT_EQ(param.subpiece, -1);

  // A given-back request is asked for again; the others are not.
  file.return_request(Node{0, kSub}, peer);
  FakePeer second;
  // Sub-pieces 0 and 2 are still out, so a budget of 2 takes the returned sub-piece 1 and then 3,
  // the next free one.
  count = 2;
  file.issue_requests(second, nullptr, count, param);
  EXPECT_EQ(second.sent, (std::vector<Request>{{0, kSub}, {0, 3 * kSub}}));

  // Finish everything, then reset: every piece is asked for again and the
  // data stays until overwritten.
  const auto source = pattern(file.size());
  FakePeer rest;
  // Asks for the 14 sub-pieces still free, as 0 to 3 of piece 0 are already out. One peer may
  // deliver all 18 because the fake map does not record who asked.
  count = 100;
  file.issue_requests(rest, nullptr, count, param);
  for (const Request& r : all_requests(file.size())) deliver(file, rest, source, r);
  ASSERT_TRUE(file.is_complete());
  file.reset_pieces();
  EXPECT_FALSE(file.is_complete());
  FakePeer again;
  count = 100;
  file.issue_requests(again, nullptr, count, param);
  EXPECT_EQ(again.sent, all_requests(file.size()));
  EXPECT_TRUE(std::equal(source.begin(), source.end(), file.data()));
  // param keeps the number of the last piece that was allocated from.
  EXPECT_EQ(param.piece, 1u);
}

} // namespace specified_file_test
