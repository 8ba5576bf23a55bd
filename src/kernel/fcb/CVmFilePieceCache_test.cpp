// The piece cache, cached pieces and backup names, written in small
// notations: a piece's sub-pieces as "**..", a cache as pieces per task.
#include <algorithm>
#include <filesystem>

#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmFilePiece.h"
#include "kernel/fcb/CVmFilePieceCache.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/VmBackupFile.h"
#include "kernel/fcb/VmFcbTestSupport_test.h"

namespace {

using FileSystem::CVmFilePiece;
using FileSystem::CVmFilePieceCache;

// "*" for each present sub-piece of the piece's length.
std::string subs(const CVmFilePiece& piece) {
  std::string out;
  const int32_t n = (piece.get_length() + 16383) / 16384;
  for (int32_t s = 0; s < n; ++s)
    out += (piece.bitmap() >> s) & 1 ? '*' : '.';
  return out;
}

TEST(FilePieceTest, WritesMarkOnlySubPiecesWhoseFirstByteTheyCover) {
  struct Case {
    int32_t length;
    std::vector<std::pair<int32_t, int32_t>> writes;
    const char* want;
    bool done;
  };
  const Case cases[] = {
      {262144, {{0, 100}}, "*...............", false},
      {262144, {{100, 16284}}, "................", false},
      {262144, {{16384, 32768}}, ".**.............", false},
      {100000, {{0, 100000}}, "*******", true},
      {100000, {{0, 16384}, {16384 * 6, 100000 - 16384 * 6}}, "*.....*", false},
  };
  const std::string data(262144, 'x');
  for (const auto& c : cases) {
    CVmFilePiece piece(c.length, CVmFilePiece::kPending);
    for (const auto& [off, len] : c.writes)
      EXPECT_EQ(0, piece.write(data.data(), off, len, c.length));
    EXPECT_EQ(c.want, subs(piece));
    EXPECT_EQ(c.done, piece.is_finished());
  }
  CVmFilePiece piece(1000, CVmFilePiece::kPending);
  EXPECT_EQ(-1, piece.write(nullptr, 0, 10, 1000));
  EXPECT_EQ(-1, piece.write(data.data(), 990, 11, 1000));
  EXPECT_EQ(-1, piece.write(data.data(), 0, 0, 1000));
}

TEST(FilePieceTest, ReadsNeedEveryTouchedSubPieceAndStaleBytesNeverShow) {
  CVmFilePiece piece(262144, CVmFilePiece::kPending);
  const std::string data(262144, 'a');
  piece.write(data.data(), 0, 100, 262144);
  std::string out(16384, '?');
  ASSERT_EQ(0, piece.read(out.data(), 0, 16384));                   // sub-piece 0 counts as present
  EXPECT_EQ(std::string(100, 'a') + std::string(16284, '\0'), out); // zero-filled
  EXPECT_EQ(-1, piece.read(out.data(), 16000, 1000));
  int32_t total = 0;
  EXPECT_EQ(1, piece.count_present(0, 262144, total));
  EXPECT_EQ(16, total);
  // A first write in the middle: the bytes before and after it are zero.
  CVmFilePiece middle(262144, CVmFilePiece::kPending);
  middle.write(data.data(), 16384 + 10, 16374, 262144);
  middle.write(data.data(), 16384, 5, 262144);
  ASSERT_EQ(0, middle.read(out.data(), 16384, 16384));
  EXPECT_EQ(std::string(5, 'a') + std::string(5, '\0') + std::string(16374, 'a'), out);
  // Sub-pieces first reached later: zero around what those writes bring.
  middle.write(data.data(), 10, 5, 262144);
  middle.write(data.data(), 262144 - 16384, 3, 262144);
  ASSERT_EQ(0, middle.read(out.data(), 262144 - 16384, 16384));
  EXPECT_EQ(std::string(3, 'a') + std::string(16381, '\0'), out);
  middle.write(data.data(), 0, 1, 262144);
  ASSERT_EQ(0, middle.read(out.data(), 0, 16384));
  EXPECT_EQ("a" + std::string(9, '\0') + std::string(5, 'a') + std::string(16369, '\0'), out);
  piece.write(data.data(), 0, 262144, 262144);
  piece.reset();
  piece.write(data.data(), 0, 10, 262144);
  ASSERT_EQ(0, piece.read(out.data(), 0, 16384));
  EXPECT_EQ(std::string(10, 'a') + std::string(16374, '\0'), out);
}

// A gone piece's buffer serves the next piece, whose unwritten bytes read
// as zero, never as the old piece's; whole sub-pieces (what peers send)
// are copied in without zeroing the rest of the buffer.
TEST(FilePieceTest, AGonePiecesBufferIsReusedWithoutItsBytes) {
  const std::string old_bytes(262144, 'o');
  const std::string fresh(100, 'n');
  const char* reused = nullptr;
  // Pieces holding every buffer other tests left, so the store starts empty.
  std::vector<std::unique_ptr<CVmFilePiece>> holders;
  for (size_t i = 0; i < CVmFilePiece::kKeptBuffers; ++i) {
    holders.push_back(std::make_unique<CVmFilePiece>(262144, CVmFilePiece::kPending));
    holders.back()->write(fresh.data(), 0, 100, 262144);
  }
  ASSERT_EQ(CVmFilePiece::kept_buffers(), 0u);
  {
    CVmFilePiece gone(262144, CVmFilePiece::kPending);
    gone.write(old_bytes.data(), 0, 262144, 262144);
    reused = gone.data();
  }
  EXPECT_EQ(CVmFilePiece::kept_buffers(), 1u);
  CVmFilePiece next(262144, CVmFilePiece::kPending);
  next.write(fresh.data(), 16384, 100, 262144);
  EXPECT_EQ(next.data(), reused);
  std::string out(16384, '?');
  ASSERT_EQ(0, next.read(out.data(), 16384, 16384));
  EXPECT_EQ(fresh + std::string(16284, '\0'), out);
  EXPECT_EQ(-1, next.read(out.data(), 0, 16384)); // no write reached it
  next.write(fresh.data(), 16384 * 15 + 1, 2, 262144);
  next.write(fresh.data(), 16384 * 15, 1, 262144);
  ASSERT_EQ(0, next.read(out.data(), 16384 * 15, 16384));
  EXPECT_EQ(std::string(3, 'n') + std::string(16381, '\0'), out);
  // Whole sub-pieces zero nothing: the sub-pieces no write reached still
  // hold the old bytes (never readable).
  const std::string whole(16384, 'w');
  next.write(whole.data(), 16384 * 2, 16384, 262144);
  ASSERT_EQ(0, next.read(out.data(), 16384 * 2, 16384));
  EXPECT_EQ(whole, out);
  EXPECT_EQ(std::string(next.data() + 16384 * 3, 16384 * 12), std::string(16384 * 12, 'o'));
  // A reset piece zeroes a sub-piece again around the next partial write.
  next.reset();
  next.write(fresh.data(), 16384 * 2, 1, 262144);
  ASSERT_EQ(0, next.read(out.data(), 16384 * 2, 16384));
  EXPECT_EQ("n" + std::string(16383, '\0'), out);
}

// Past its 16 sub-pieces a longer piece follows no write: a reset clears
// that tail, or a rewritten piece would read the earlier bytes there.
// Whole-piece buffers are cut eight to an aligned 2 MiB block, each piece's
// bytes its own, and a block goes back to the system with its last buffer.
TEST(FilePieceTest, WholePieceBuffersShareBlocksThatGoBackWithTheirLastBuffer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds give every buffer its own new[]";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "sanitizer builds give every buffer its own new[]";
#endif
#endif
  constexpr size_t kWhole = 262144;
  constexpr size_t kBlock = size_t{2} << 20;
  const std::string some(100, 's');
  const auto make = [&] {
    auto piece = std::make_unique<CVmFilePiece>(262144, CVmFilePiece::kPending);
    piece->write(some.data(), 0, 100, 262144);
    return piece;
  };
  // Pieces holding every kept buffer, so that new pieces take block slots.
  std::vector<std::unique_ptr<CVmFilePiece>> holders;
  for (size_t i = 0; i < CVmFilePiece::kKeptBuffers; ++i) holders.push_back(make());
  ASSERT_EQ(CVmFilePiece::kept_buffers(), 0u);
  const size_t before = CVmFilePiece::mapped_blocks();
  // Free slots of blocks other tests left are taken first.
  std::vector<std::unique_ptr<CVmFilePiece>> fillers;
  while (CVmFilePiece::mapped_blocks() == before && fillers.size() < 64) fillers.push_back(make());
  ASSERT_EQ(CVmFilePiece::mapped_blocks(), before + 1);
  std::vector<std::unique_ptr<CVmFilePiece>> block;
  block.push_back(std::move(fillers.back()));
  fillers.pop_back();
  const char* const base = block[0]->data();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % kBlock, 0u);
  for (size_t i = 1; i < 8; ++i) {
    block.push_back(make());
    EXPECT_EQ(block.back()->data(), base + i * kWhole);
  }
  EXPECT_EQ(CVmFilePiece::mapped_blocks(), before + 1);
  for (size_t i = 0; i < 8; ++i) {
    const std::string bytes(kWhole, static_cast<char>('a' + i));
    ASSERT_EQ(0, block[i]->write(bytes.data(), 0, static_cast<int32_t>(kWhole), 262144));
  }
  std::string out(16384, '?');
  for (size_t i = 0; i < 8; ++i) {
    for (int32_t at : {0, 16384 * 15}) {
      ASSERT_EQ(0, block[i]->read(out.data(), at, 16384));
      EXPECT_EQ(out, std::string(16384, static_cast<char>('a' + i))) << "piece " << i;
    }
  }
  block.push_back(make()); // a ninth: the block is full
  EXPECT_EQ(CVmFilePiece::mapped_blocks(), before + 2);
  holders.clear(); // the kept buffers are back: gone pieces now free their slots
  ASSERT_EQ(CVmFilePiece::kept_buffers(), CVmFilePiece::kKeptBuffers);
  block.pop_back();
  EXPECT_EQ(CVmFilePiece::mapped_blocks(), before + 1);
  block.resize(1);
  EXPECT_EQ(CVmFilePiece::mapped_blocks(), before + 1) << "one buffer still holds the block";
  block.clear();
  EXPECT_EQ(CVmFilePiece::mapped_blocks(), before);
}

TEST(FilePieceTest, AResetLongPieceReadsNoEarlierBytesPastItsSubPieces) {
  const int32_t length = 262144 + 100;
  CVmFilePiece piece(length, CVmFilePiece::kPending);
  const std::string old_bytes(static_cast<size_t>(length), 'o');
  ASSERT_EQ(0, piece.write(old_bytes.data(), 0, length, length));
  piece.reset();
  const std::string whole(262144, 'w');
  ASSERT_EQ(0, piece.write(whole.data(), 0, 262144, length));
  std::string tail(100, '?');
  ASSERT_EQ(0, piece.read(tail.data(), 262144, 100));
  EXPECT_EQ(std::string(100, '\0'), tail);
}

class PieceCacheTest : public fcbtest::StorageTest {
protected:
  // Fills `count` complete pieces of small-file type 0 loaded for peers
  // (already in the files) for task `t`, advancing the clock 1 ms each.
  void fill(uint8_t t, uint64_t first_key, int count) {
    const std::string data(262144, static_cast<char>(t));
    for (int i = 0; i < count; ++i) {
      m_clock.advance(1);
      ASSERT_EQ(0, cache().write_data(task(t), data.data(), first_key + static_cast<uint64_t>(i), 0,
                                      262144, 1 /*type: whole part*/, false, 1));
    }
  }
  static VM::peer task(uint8_t t) {
    uint8_t b[20] = {t};
    return VM::peer(b, 20);
  }
  static CVmFilePieceCache& cache() { return CVmFilePieceCache::instance(); }
  static constexpr uint32_t kMax = static_cast<uint32_t>(CVmFilePieceCache::kMaxMediaPieces);
  static constexpr size_t kPiece = 262144;
  // Loads a one-file task of `film` (pieces of kPiece bytes) with no piece stored.
  void load_film(const std::string& film, VM::peer& hash) {
    const std::string bytes = fcbtest::make_torrent("film.mp4", {{"film.mp4", film}});
    VM::torrent_file torrent(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(torrent.is_valid());
    hash = VM::peer(torrent.m_info_hash.data(), 20);
    VM::test::write_file(m_dir.file("t.vmp"), bytes);
    ASSERT_EQ(0, file_system_load_file(hash, m_dir.wfile("t.vmp"), &torrent, L"",
                                       m_dir.wfile("task"), CVpBitField(), film.size(), false));
  }
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(PieceCacheTest, WritesWithoutAFileQueueAreRefusedAndSmallFilesAreKeptWhole) {
  const std::string data(1000, 'z');
  // Media data needs the task's piece length, which only a file queue knows.
  EXPECT_EQ(-2, cache().write_data(task(1), data.data(), 0, 0, 1000, 0, true, 1));
  EXPECT_EQ(-1, cache().write_data(task(1), nullptr, 0, 0, 1000, 1, true, 1));
  EXPECT_EQ(0, cache().write_data(task(1), data.data(), 3, 0, 1000, 1, false, 1));
  std::string out(10, '\0');
  EXPECT_EQ(0, cache().read_data_for_seed(task(1), out.data(), 3, 990, 10, 1));
  EXPECT_EQ(-1, cache().read_data_for_seed(task(1), out.data(), 3, 995, 10, 1));
  EXPECT_EQ(-1, cache().read_data_for_seed(task(1), out.data(), 4, 0, 10, 1));
  EXPECT_TRUE(cache().has_piece(task(1), 3, 1));
  EXPECT_FALSE(cache().has_piece(task(1), 3, 0));
}

TEST_F(PieceCacheTest, LivePiecesAreWrittenAtPackedOffsetsAndReadByChunkOffset) {
  const VM::peer hash = task(2);
  file_system_load_live_file(hash, m_dir.wfile("live"), L"channel");
  ChunkInfo chunk;
  chunk.chunk_idx = 7;
  chunk.chunk_size = 600000;
  ASSERT_EQ(0, file_system_update_chunk_info(hash, {chunk}));
  std::string data(600000, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i % 251);
  for (uint32_t off = 0; off < data.size(); off += 16384) {
    const auto len = static_cast<int32_t>(std::min<size_t>(16384, data.size() - off));
    ASSERT_EQ(0, file_system_write_live_file(hash, data.data() + off, 7, off, len));
  }
  FileSystem::CVmFileThread::run_pass();
  // Live pieces are never checked against piece hashes and stay cached.
  EXPECT_EQ(3u, fcbtest::FakeTasks::get().live_written.size());
  EXPECT_EQ(3u, cache().media_piece_count());
  std::string out(100, '\0');
  EXPECT_EQ(0, cache().read_data_for_seed(hash, out.data(), 7, 300000, 100, 0));
  EXPECT_TRUE(data.substr(300000, 100) == out);
  // The complete chunk file took its final name, the decimal chunk index.
  EXPECT_TRUE(data == VM::test::read_file(m_dir.file("live/7")));
  std::string across(300000, '\0');
  EXPECT_EQ(0, file_system_read_live_file(hash, across.data(), 7, 200000, 300000));
  EXPECT_TRUE(data.substr(200000, 300000) == across);
  EXPECT_EQ(-1, file_system_read_live_file(hash, across.data(), 7, 500000, 200000));
}

TEST_F(PieceCacheTest, SweepDropsOnlyOldStoredMediaAndAllPartsOfSmallFiles) {
  fill(1, 0, 3);
  EXPECT_EQ(0u, cache().media_piece_count()); // type-1 parts are not media
  m_clock.advance(31000);
  cache().run();
  EXPECT_TRUE(cache().has_piece(task(1), 0, 1)); // media map empty: no sweep at all
}

TEST(BackupNameTest, NamesParseWithinBounds) {
  const std::wstring hex = VM::peer().to_hex_wide();
  const std::wstring prefix = L"sppart_" + hex;
  struct Case {
    std::wstring name;
    int32_t rc;
    FileSystem::BackupName want;
  };
  const Case cases[] = {
      {prefix + L"_0_5_262144_1.dat", 0, {0, 5, 262144, 1}},
      {prefix + L"_0_5_262144.dat", 0, {0, 5, 262144, 0}},
      {prefix + L"_3_7_100.dat", 0, {3, 7, 100, 0}},
      {prefix + L"_0_5_262145_1.dat", -1, {}},
      {prefix + L"_0_5_0_1.dat", -1, {}},
      {prefix + L"_0_99999999999_1_1.dat", -1, {}},
      {prefix + L"_0_5", -1, {}},
      {L"sppart_" + std::wstring(40, L'a') + L"_0_5_100_1.dat", -1, {}},
      {L"other_" + hex + L"_0_5_100_1.dat", -1, {}},
  };
  for (const auto& c : cases) {
    FileSystem::BackupName got;
    EXPECT_EQ(c.rc, FileSystem::parse_backup_file_name(c.name, hex, got))
        << wstring_to_string(c.name);
    if (c.rc == 0) {
      EXPECT_EQ(c.want.file_idx, got.file_idx);
      EXPECT_EQ(c.want.piece_idx, got.piece_idx);
      EXPECT_EQ(c.want.length, got.length);
      EXPECT_EQ(c.want.check, got.check);
    }
  }
}

TEST(BackupNameTest, WriterChecksItsRangeBeforeTouchingTheDisk) {
  VM::test::TempDir dir;
  const std::wstring d = dir.wfile("");
  const std::string data(262144, 'q');
  const VM::peer hash;
  EXPECT_EQ(0, FileSystem::write_backup_piece(d, data.data(), hash, 0, 5, 262144, 0, 262144, 1));
  const std::string name = dir.path() + "/sppart_" + hash.to_hex() + "_0_5_262144_1.dat";
  EXPECT_EQ(262144u, std::filesystem::file_size(name));
  EXPECT_EQ(-1, FileSystem::write_backup_piece(d, data.data(), hash, 0, 6, 100, 10, 100, 1));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/sppart_" + hash.to_hex() + "_0_6_100_1.dat"));
  std::string back(262144, '\0');
  EXPECT_EQ(0, FileSystem::read_backup_piece(d, back.data(), hash, 0, 5, 262144, 0, 262144, 1));
  EXPECT_TRUE(back == data);
}

} // namespace

namespace {

// A cache full of pieces being filled (a paused task's, the pieces around
// players' reads in many tasks): downloads must not wait on it, since only
// more downloads finish those pieces (every task stalled with a media server
// linked and 0 B/s). A new piece takes the place of the one touched longest
// ago, and its task is told to fetch that one again.
TEST_F(PieceCacheTest, PiecesBeingFilledNeverHoldTheCacheFull) {
  const std::string film = fcbtest::random_bytes((kMax + 1) * kPiece, 3);
  VM::peer hash;
  ASSERT_NO_FATAL_FAILURE(load_film(film, hash));
  // The first sub-piece of each of the first 100 pieces.
  for (uint32_t piece = 0; piece < kMax; ++piece) {
    m_clock.advance(1);
    ASSERT_EQ(0, file_system_write_file(hash, film.data() + piece * kPiece, piece, 0, 16384));
  }
  EXPECT_EQ(kMax, cache().media_piece_count());
  EXPECT_FALSE(file_system_piece_cache_full())
      << "downloads wait on pieces that only downloads finish";

  m_clock.advance(1);
  ASSERT_EQ(0, file_system_write_file(hash, film.data() + kMax * kPiece, kMax, 0, 16384))
      << "no room for a new piece";
  EXPECT_EQ(kMax, cache().media_piece_count());
  FileSystem::CVmFileThread::run_pass();
  EXPECT_TRUE(fcbtest::FakeTasks::get().refetch_requested(0))
      << "the piece dropped is fetched again";
  EXPECT_FALSE(fcbtest::FakeTasks::get().refetch_requested(1));

  // A piece being filled still completes, is checked and written.
  for (uint32_t offset = 16384; offset < kPiece; offset += 16384)
    ASSERT_EQ(0, file_system_write_file(hash, film.data() + kPiece + offset, 1, offset, 16384));
  FileSystem::CVmFileThread::run_pass();
  EXPECT_FALSE(fcbtest::FakeTasks::get().refetch_requested(1));
  EXPECT_EQ(kMax - 1, cache().media_piece_count())
      << "a stored piece of a task not played leaves the cache";
}

// Every peer asks whether the cache is full at every step, and the answer
// is counted again only after a change: a piece that finishes, a stored
// piece that leaves, a piece that comes must each be seen at once, or
// downloads wait on a cache with room (or fill one that has none).
TEST_F(PieceCacheTest, TheFullCacheAnswerFollowsEveryChange) {
  const std::string film = fcbtest::random_bytes((kMax + 1) * kPiece, 4);
  VM::peer hash;
  ASSERT_NO_FATAL_FAILURE(load_film(film, hash));
  for (uint32_t piece = 0; piece + 1 < kMax; ++piece) {
    ASSERT_EQ(0, file_system_write_file(hash, film.data() + piece * kPiece, piece, 0, kPiece));
    ASSERT_FALSE(file_system_piece_cache_full()) << piece;
  }
  const uint32_t last = kMax - 1;
  ASSERT_EQ(0, file_system_write_file(hash, film.data() + last * kPiece, last, 0, 16384));
  EXPECT_FALSE(file_system_piece_cache_full()) << "a piece being filled holds no room";
  ASSERT_EQ(0, file_system_write_file(hash, film.data() + last * kPiece + 16384, last, 16384,
                                      kPiece - 16384));
  EXPECT_TRUE(file_system_piece_cache_full()) << "the piece that finished is not counted";
  FileSystem::CVmFileThread::run_pass();
  EXPECT_EQ(0u, cache().media_piece_count());
  EXPECT_FALSE(file_system_piece_cache_full()) << "stored pieces that left still counted";
  fill(5, 0, static_cast<int>(kMax));
  EXPECT_FALSE(file_system_piece_cache_full()) << "parts of small files are not media pieces";
}

// A request for a piece the cache holds finds it there and does nothing
// more: the piece's place in the eviction order stays where its load put
// it. Piece 0, loaded first and asked for again, is still the first to go
// when a load for another piece needs room; the peer's next request for it
// then loads it again. (Before, asking counted as a read and piece 0
// outlived the load.)
TEST_F(PieceCacheTest, ARequestForACachedPieceLeavesTheEvictionOrderAlone) {
  const std::string film = fcbtest::random_bytes((kMax + 1) * kPiece, 5);
  VM::peer hash;
  ASSERT_NO_FATAL_FAILURE(load_film(film, hash));
  for (uint32_t piece = 0; piece <= kMax; ++piece) {
    ASSERT_EQ(0, file_system_write_file(hash, film.data() + piece * kPiece, piece, 0, kPiece));
    FileSystem::CVmFileThread::run_pass();
  }
  ASSERT_EQ(0u, cache().media_piece_count());
  for (uint32_t piece = 0; piece < kMax; ++piece) {
    m_clock.advance(1);
    ASSERT_EQ(0, file_system_read_file_for_seed(hash, piece, 0, 16384, true));
    FileSystem::CVmFileThread::run_pass();
  }
  ASSERT_EQ(kMax, cache().media_piece_count());
  m_clock.advance(1);
  ASSERT_EQ(0, file_system_read_file_for_seed(hash, 0, 16384, 16384, true));
  FileSystem::CVmFileThread::run_pass();
  m_clock.advance(1);
  ASSERT_EQ(0, file_system_read_file_for_seed(hash, kMax, 0, 16384, true));
  FileSystem::CVmFileThread::run_pass();
  std::string got(16384, '\0');
  EXPECT_EQ(0, file_system_read_for_seed(hash, got.data(), kMax, 0, 16384, kSmallFileMedia, 0));
  EXPECT_EQ(-1, file_system_read_for_seed(hash, got.data(), 0, 16384, 16384, kSmallFileMedia, 0))
      << "asking for a cached piece moved it in the eviction order";
  // A load that needs room frees five pieces, the oldest loads: 0 to 4.
  EXPECT_EQ(-1, file_system_read_for_seed(hash, got.data(), 4, 0, 16384, kSmallFileMedia, 0));
  EXPECT_EQ(0, file_system_read_for_seed(hash, got.data(), 5, 0, 16384, kSmallFileMedia, 0));
  m_clock.advance(1);
  ASSERT_EQ(0, file_system_read_file_for_seed(hash, 0, 16384, 16384, true));
  FileSystem::CVmFileThread::run_pass();
  EXPECT_EQ(0, file_system_read_for_seed(hash, got.data(), 0, 16384, 16384, kSmallFileMedia, 0));
  EXPECT_EQ(film.substr(16384, 16384), got);
}

// Pieces loaded for peers are read straight into the cache's buffers,
// which earlier pieces left behind with their bytes: a loaded piece serves
// the file's bytes only, a short last piece included, and a piece whose
// bytes changed on disk is neither cached nor served, its buffer kept for
// the next piece.
TEST_F(PieceCacheTest, PiecesLoadedForPeersServeTheFilesBytesOnly) {
  const std::string film = fcbtest::random_bytes(3 * kPiece + 5000, 7);
  VM::peer hash;
  ASSERT_NO_FATAL_FAILURE(load_film(film, hash));
  for (uint32_t piece = 0; piece < 4; ++piece) {
    const size_t at = piece * kPiece;
    const auto length = static_cast<int32_t>(std::min(kPiece, film.size() - at));
    ASSERT_EQ(0, file_system_write_file(hash, film.data() + at, piece, 0, length));
    FileSystem::CVmFileThread::run_pass();
  }
  ASSERT_EQ(0u, cache().media_piece_count());
  // Buffers that held other bytes wait for the loads.
  fill(9, 0, 4);
  cache().remove_task(task(9));
  ASSERT_GE(CVmFilePiece::kept_buffers(), 3u);

  // Piece 2 changed on disk since it was stored.
  std::string data_file;
  for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.file("task")))
    if (e.is_regular_file()) data_file = e.path().string();
  ASSERT_FALSE(data_file.empty());
  {
    std::string bytes = VM::test::read_file(data_file);
    ASSERT_EQ(film, bytes);
    bytes[2 * kPiece + 100] = static_cast<char>(bytes[2 * kPiece + 100] ^ 0x5A);
    VM::test::write_file(data_file, bytes);
  }
  const size_t kept = CVmFilePiece::kept_buffers();
  for (uint32_t piece = 0; piece < 4; ++piece) {
    m_clock.advance(1);
    ASSERT_EQ(0, file_system_read_file_for_seed(hash, piece, 0, 16384, true));
    FileSystem::CVmFileThread::run_pass();
  }
  EXPECT_EQ(3u, cache().media_piece_count());
  EXPECT_EQ(kept - 2, CVmFilePiece::kept_buffers())
      << "pieces 0 and 1 took kept buffers, the changed piece gave its own back "
         "(the short last one needs none)";
  for (uint32_t piece : {0u, 1u, 3u}) {
    const size_t at = piece * kPiece;
    const auto length = static_cast<int32_t>(std::min(kPiece, film.size() - at));
    std::string got(static_cast<size_t>(length), '\0');
    ASSERT_EQ(0, file_system_read_for_seed(hash, got.data(), piece, 0, length, kSmallFileMedia, 0))
        << piece;
    EXPECT_TRUE(got == film.substr(at, static_cast<size_t>(length))) << piece;
  }
  std::string got(16384, '\0');
  EXPECT_EQ(-1, file_system_read_for_seed(hash, got.data(), 2, 0, 16384, kSmallFileMedia, 0))
      << "a piece changed on disk is never served";
  const auto& erased = fcbtest::FakeTasks::get().erased;
  EXPECT_NE(std::find(erased.begin(), erased.end(), 2), erased.end())
      << "its task fetches it again";
}

} // namespace
