// The storage path end to end through the entry points: metafile checks,
// sub-piece writes through the piece cache and the file thread's passes,
// player reads across pieces and files, piece verification and backups.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <sstream>

#include "kernel/fcb/CVmFileOpQueue.h"
#include "kernel/fcb/CVmFilePieceCache.h"
#include "kernel/fcb/CVmFilePool.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVmPieceHashRegistry.h"
#include "kernel/fcb/VmFcbTestSupport_test.h"
#include "kernel/fcb/testing/CVmFaultyFileIo.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace file_system_test {

using fcbtest::FakeTasks;
using fcbtest::make_torrent;
using fcbtest::random_bytes;

constexpr size_t kPiece = 262144;
constexpr size_t kSub = 16384;

class FileSystemTest : public fcbtest::StorageTest {
protected:
  // A two-file task of 2.5 pieces + 0.7 pieces: the second file starts in
  // the middle of piece 2 (a piece shared by both files).
  void load_two_files() {
    m_a = random_bytes(kPiece * 2 + kPiece / 2, 1);
    m_b = random_bytes(kPiece * 7 / 10 + 123, 2);
    m_torrent_bytes = make_torrent("show", {{"show/a.mp4", m_a}, {"show/b.mp4", m_b}});
    m_torrent =
        std::make_unique<VM::torrent_file>(reinterpret_cast<const uint8_t*>(m_torrent_bytes.data()),
                                           static_cast<int32_t>(m_torrent_bytes.size()));
    ASSERT_TRUE(m_torrent->is_valid());
    m_hash = VM::peer(m_torrent->m_info_hash.data(), 20);
    const std::string path = m_dir.file("t.vmp");
    VM::test::write_file(path, m_torrent_bytes);
    m_task_dir = m_dir.wfile("task");
    ASSERT_EQ(0, file_system_load_file(m_hash, m_dir.wfile("t.vmp"), m_torrent.get(), L"",
                                       m_task_dir, CVpBitField(), m_a.size() + m_b.size(), false));
    m_all = m_a + m_b;
  }

  // Writes every piece in shuffled 16 KiB sub-pieces and runs file passes.
  void write_all_shuffled(const std::string& data, uint32_t seed) {
    std::vector<std::pair<uint32_t, uint32_t>> subs; // (piece, offset)
    for (size_t at = 0; at < data.size(); at += kSub)
      subs.emplace_back(static_cast<uint32_t>(at / kPiece), static_cast<uint32_t>(at % kPiece));
    std::shuffle(subs.begin(), subs.end(), std::mt19937(seed));
    int n = 0;
    for (const auto& [piece, offset] : subs) {
      const size_t at = size_t{piece} * kPiece + offset;
      const auto len = static_cast<int32_t>(std::min(kSub, data.size() - at));
      ASSERT_EQ(0, file_system_write_file(m_hash, data.data() + at, piece, offset, len));
      if (++n % 7 == 0) FileSystem::CVmFileThread::run_pass();
    }
    FileSystem::CVmFileThread::run_pass();
  }

  std::string m_a, m_b, m_all, m_torrent_bytes;
  std::unique_ptr<VM::torrent_file> m_torrent;
  VM::peer m_hash;
  std::wstring m_task_dir;
};

TEST_F(FileSystemTest, ShuffledSubPiecesBecomeFilesEqualToTheirSources) {
  load_two_files();
  EXPECT_EQ(4u, file_system_get_piece_count(m_hash));
  EXPECT_EQ(m_all.size(), file_system_get_task_len(m_hash));
  write_all_shuffled(m_all, 7);
  // Both files complete: they took their final names.
  EXPECT_TRUE(m_a == VM::test::read_file(m_dir.file("task/show/a.mp4")));
  EXPECT_TRUE(m_b == VM::test::read_file(m_dir.file("task/show/b.mp4")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("task/show/a.mp4.fc!")));
  EXPECT_EQ(4u, file_system_get_bitfield(m_hash).set_count());
  EXPECT_TRUE(file_system_first_file_suffix_empty(m_hash));
  EXPECT_EQ(0u, FileSystem::CVmFilePieceCache::instance().media_piece_count());
  for (int32_t p = 0; p < 4; ++p)
    EXPECT_FALSE(FakeTasks::get().refetch_requested(p));
}

TEST_F(FileSystemTest, PlayerReadsAcrossPiecesAndFilesMatchTheSource) {
  load_two_files();
  write_all_shuffled(m_all, 3);
  struct Case {
    uint64_t offset;
    int32_t len;
  };
  for (const Case c :
       {Case{kPiece - 100, 300000}, Case{0, 1}, Case{kPiece * 2 + kPiece / 2 - 5, 10},
        Case{m_all.size() - 7, 7}, Case{12345, static_cast<int32_t>(kPiece * 2)}}) {
    std::string got(static_cast<size_t>(c.len), '\0');
    ASSERT_EQ(0, file_system_read_file_for_player(m_hash, L"", got.data(), c.offset, c.len))
        << c.offset;
    EXPECT_TRUE(m_all.substr(c.offset, static_cast<size_t>(c.len)) == got) << c.offset;
  }
  std::string past(10, '\0');
  EXPECT_EQ(-1, file_system_read_file_for_player(m_hash, L"", past.data(), m_all.size() - 5, 10));
}

TEST_F(FileSystemTest, ReadsOfMissingDataAnswerMinusOne) {
  load_two_files();
  // Piece 1 only.
  for (size_t off = 0; off < kPiece; off += kSub)
    ASSERT_EQ(0, file_system_write_file(m_hash, m_all.data() + kPiece + off, 1,
                                        static_cast<uint32_t>(off), kSub));
  FileSystem::CVmFileThread::run_pass();
  std::string buf(300000, '\0');
  EXPECT_EQ(0, file_system_read_file_for_player(m_hash, L"", buf.data(), kPiece, 1000));
  EXPECT_EQ(-1, file_system_read_file_for_player(m_hash, L"", buf.data(), kPiece - 100, 300000));
  // The first step's bytes stay in the buffer... the first step (piece 0) failed here.
  EXPECT_EQ(-1, file_system_read_file_for_player(m_hash, L"", buf.data(), 0, 10));
  EXPECT_EQ(-1, file_system_read_file_for_player(m_hash, L"", nullptr, 0, 10));
  EXPECT_EQ(-1, file_system_read_file_for_player(m_hash, L"", buf.data(), 0, 0));
  EXPECT_EQ(-1, file_system_read_data(m_hash, buf.data(), 0, 10, 0));
  // The reserved read answers -1 even for a stored piece, and without a queue.
  EXPECT_EQ(-1, FileSystem::CVmFilePool::instance().read_reserved(buf.data(), m_hash, 1, 0, 1000));
  EXPECT_EQ(-1,
            FileSystem::CVmFilePool::instance().read_reserved(buf.data(), VM::peer(), 1, 0, 1000));
}

TEST_F(FileSystemTest, AFlippedByteIsCaughtAndThePieceFetchedAgain) {
  load_two_files();
  std::string bad = m_all;
  bad[kPiece + 999] ^= 0x40;
  write_all_shuffled(bad, 11);
  EXPECT_TRUE(FakeTasks::get().refetch_requested(1));
  EXPECT_FALSE(FakeTasks::get().refetch_requested(0));
  EXPECT_FALSE(file_system_get_bitfield(m_hash).test(1));
  // The piece was reset in the cache: good data completes it.
  for (size_t off = 0; off < kPiece; off += kSub)
    ASSERT_EQ(0, file_system_write_file(m_hash, m_all.data() + kPiece + off, 1,
                                        static_cast<uint32_t>(off), kSub));
  FileSystem::CVmFileThread::run_pass();
  EXPECT_TRUE(m_a == VM::test::read_file(m_dir.file("task/show/a.mp4")));
}

TEST_F(FileSystemTest, MetafilesStorageCannotHoldAreRefused) {
  const std::string data = random_bytes(600000, 5);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"512 KiB pieces", make_torrent("x", {{"x", data}}, 524288)},
      {"parent path", make_torrent("x", {{"../evil.mp4", data}, {"ok.mp4", data}})},
      {"dot path", make_torrent("x", {{"./a/../../b", data}})},
  };
  for (const auto& c : cases) {
    VM::torrent_file torrent(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                             static_cast<int32_t>(c.bytes.size()));
    const VM::peer hash = fcbtest::info_hash_of(c.bytes);
    file_system_load_file(hash, L"", nullptr, L"", m_dir.wfile("t"), CVpBitField(), data.size(),
                          false);
    EXPECT_NE(0, file_system_open_task_files(hash, m_dir.wfile("none.vmp"), &torrent)) << c.what;
    EXPECT_TRUE(file_system_get_task_torrent(hash).empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() + "/evil.mp4")) << c.what;
  }
}

TEST_F(FileSystemTest, AFailedDataWriteGoesToBackupsAndIsRestoredLater) {
  load_two_files();
  FileSystem::CVmFaultyFileIo faulty;
  FileSystem::set_file_io(&faulty);
  faulty.fail_writes("a.mp4", EIO);
  write_all_shuffled(m_all, 5);
  // Pieces 0..2 touch a.mp4: kept in backups, counted as stored.
  EXPECT_TRUE(std::filesystem::exists(m_dir.path() + "/task/sppart_" + m_hash.to_hex() +
                                      "_0_0_262144_0.dat"));
  EXPECT_EQ(4u, file_system_get_bitfield(m_hash).set_count());
  // A restore whose data write fails again keeps the backup.
  ASSERT_FALSE(FileSystem::CVmFilePool::instance().restore_backups(m_hash));
  EXPECT_TRUE(std::filesystem::exists(m_dir.path() + "/task/sppart_" + m_hash.to_hex() +
                                      "_0_0_262144_0.dat"));
  faulty.clear();
  FileSystem::set_file_io(nullptr);
  ASSERT_TRUE(FileSystem::CVmFilePool::instance().restore_backups(m_hash));
  EXPECT_TRUE(m_a == VM::test::read_file(m_dir.file("task/show/a.mp4")));
  EXPECT_TRUE(m_b == VM::test::read_file(m_dir.file("task/show/b.mp4")));
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path() + "/task"))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find("sppart_"));
}

// Each write looks for backups to restore only while some may exist: a
// backup written after a look found none is still restored by the next write.
TEST_F(FileSystemTest, ABackupWrittenAfterALookFoundNoneIsRestoredByTheNextWrite) {
  load_two_files();
  const auto write_piece = [&](uint32_t piece) {
    const size_t end = std::min(m_all.size(), size_t{piece + 1} * kPiece);
    for (size_t at = size_t{piece} * kPiece; at < end; at += kSub)
      ASSERT_EQ(0, file_system_write_file(m_hash, m_all.data() + at, piece,
                                          static_cast<uint32_t>(at % kPiece),
                                          static_cast<int32_t>(std::min(kSub, end - at))));
    FileSystem::CVmFileThread::run_pass();
  };
  const std::string backup = m_dir.path() + "/task/sppart_" + m_hash.to_hex() + "_0_0_262144_0.dat";
  write_piece(3); // b.mp4 only: the look finds no backup
  FileSystem::CVmFaultyFileIo faulty;
  FileSystem::set_file_io(&faulty);
  faulty.fail_writes("a.mp4", EIO);
  write_piece(0);
  EXPECT_TRUE(std::filesystem::exists(backup));
  faulty.clear();
  FileSystem::set_file_io(nullptr);
  write_piece(1);
  EXPECT_FALSE(std::filesystem::exists(backup)) << "the backup was never restored";
  EXPECT_TRUE(m_a.substr(0, 2 * kPiece) ==
              VM::test::read_file(m_dir.file("task/show/a.mp4.fc!")).substr(0, 2 * kPiece));
}

TEST_F(FileSystemTest, AFullDiskIsReportedToTheTask) {
  load_two_files();
  FileSystem::CVmFaultyFileIo faulty;
  FileSystem::set_file_io(&faulty);
  faulty.fail_writes("task", ENOSPC);
  write_all_shuffled(m_all, 9);
  FileSystem::set_file_io(nullptr);
  EXPECT_NE(FakeTasks::get().errors.end(),
            std::find(FakeTasks::get().errors.begin(), FakeTasks::get().errors.end(), 3));
  // The task is told to stop for storage, and nothing is marked stored.
  EXPECT_FALSE(FakeTasks::get().storage_errors.empty());
  for (int32_t code : FakeTasks::get().storage_errors)
    EXPECT_EQ(3, code);
  for (const auto& [piece, result] : FakeTasks::get().written)
    EXPECT_NE(1, result) << piece;
  EXPECT_EQ(0u, file_system_get_bitfield(m_hash).set_count());
  // Space is back: the probe write goes through and leaves nothing behind.
  EXPECT_EQ(0, file_system_probe_write(m_hash));
  // No partial backup remains.
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path() + "/task"))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find("sppart_"));
}

TEST_F(FileSystemTest, ChangedDataFilesChangeTheStampAndDamagedPiecesFailTheirCheck) {
  load_two_files();
  write_all_shuffled(m_all, 4);
  const uint64_t stamp = file_system_get_data_stamp(m_hash);
  EXPECT_NE(0u, stamp);
  EXPECT_EQ(stamp, file_system_get_data_stamp(m_hash));
  CVpBitField all(4, true);
  EXPECT_EQ(0, file_system_check_pieces(m_hash, all));
  EXPECT_EQ("1111", all.to_string());

  // A flipped byte in piece 1 (a.mp4) and b.mp4 cut inside piece 3, as
  // another program would leave them (a later modification time).
  const std::string a = m_dir.file("task/show/a.mp4");
  const std::string b = m_dir.file("task/show/b.mp4");
  {
    std::fstream f(a, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(kPiece + 77));
    f.put(static_cast<char>(m_a[kPiece + 77] ^ 0x10));
  }
  std::filesystem::resize_file(b, 3 * kPiece - m_a.size() + 5);
  for (const auto& path : {a, b})
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                               std::chrono::seconds(2));
  EXPECT_NE(stamp, file_system_get_data_stamp(m_hash));
  CVpBitField checked(4, true);
  EXPECT_EQ(2, file_system_check_pieces(m_hash, checked));
  EXPECT_EQ("1010", checked.to_string());
  EXPECT_EQ("1010", file_system_get_bitfield(m_hash).to_string());
  EXPECT_EQ(-1, file_system_check_pieces(VM::peer(), checked)); // no file queue
}

TEST_F(FileSystemTest, APieceThatFailsItsCheckIsNeverLoadedForAPeer) {
  load_two_files();
  write_all_shuffled(m_all, 6);
  {
    std::fstream f(m_dir.file("task/show/a.mp4"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5);
    f.put(static_cast<char>(m_a[5] ^ 0x01));
  }
  FakeTasks::get().reset();
  ASSERT_EQ(0, file_system_read_file_for_seed(m_hash, 0, 0, kPiece, true));
  ASSERT_EQ(0, file_system_read_file_for_seed(m_hash, 1, 0, kPiece, true));
  for (int i = 0; i < 3; ++i)
    FileSystem::CVmFileThread::run_pass();
  std::string got(1000, '\0');
  EXPECT_EQ(-1, file_system_read_for_seed(m_hash, got.data(), 0, 0, 1000, kSmallFileMedia, 0));
  EXPECT_EQ(0, file_system_read_for_seed(m_hash, got.data(), 1, 0, 1000, kSmallFileMedia, 0));
  EXPECT_EQ(m_all.substr(kPiece, 1000), got);
  EXPECT_EQ(
      0, file_system_read_for_seed(m_hash, got.data(), 1, kPiece - 1000, 1000, kSmallFileMedia, 0));
  EXPECT_EQ(m_all.substr(2 * kPiece - 1000, 1000), got);
  EXPECT_EQ(std::vector<int32_t>{0}, FakeTasks::get().erased);
  EXPECT_EQ("0111", file_system_get_bitfield(m_hash).to_string());
}

// A task with no registered piece hashes: a load for a peer stores nothing
// (nothing to check the piece against), and the piece stays stored: not
// erased, not fetched again.
TEST_F(FileSystemTest, APieceWithoutAHashIsNotLoadedForAPeerAndStaysStored) {
  load_two_files();
  write_all_shuffled(m_all, 6);
  const std::string before = file_system_get_bitfield(m_hash).to_string();
  FileSystem::CVmPieceHashRegistry::instance().remove(m_hash);
  FakeTasks::get().reset();
  ASSERT_EQ(0, file_system_read_file_for_seed(m_hash, 1, 0, kPiece, true));
  FileSystem::CVmFileThread::run_pass();
  std::string got(1000, '\0');
  EXPECT_EQ(-1, file_system_read_for_seed(m_hash, got.data(), 1, 0, 1000, kSmallFileMedia, 0));
  EXPECT_TRUE(FakeTasks::get().erased.empty());
  EXPECT_EQ(before, file_system_get_bitfield(m_hash).to_string());
}

// The save folder deleted under a running download, or the working data
// file replaced by a folder: the file the task holds open is no longer in
// the folder, and what it held is gone. The next write that reaches that
// file says so with error 4 (the file cannot be created), drops the pieces
// it held so that they are fetched again, and writes into a file that
// exists again (the folder deleted) or keeps its bytes in backups (a folder
// in the way); nothing is counted as stored that no file holds.
TEST_F(FileSystemTest, DataFilesGoneUnderARunningDownloadAreSeenAndTheirPiecesFetchedAgain) {
  for (const bool folder_deleted : {true, false}) {
    SCOPED_TRACE(folder_deleted ? "save folder deleted" : "data file replaced by a folder");
    file_system_destroy_all();
    FakeTasks::get().reset();
    std::filesystem::remove_all(m_dir.file("task"));
    load_two_files();
    // Pieces 0 and 1 (in a.mp4 alone) reach the working file.
    for (uint32_t piece = 0; piece < 2; ++piece)
      for (uint32_t off = 0; off < kPiece; off += kSub)
        ASSERT_EQ(0, file_system_write_file(m_hash, m_all.data() + piece * kPiece + off, piece, off,
                                            static_cast<int32_t>(kSub)));
    FileSystem::CVmFileThread::run_pass();
    ASSERT_EQ("1100", file_system_get_bitfield(m_hash).to_string());
    const std::string working = m_dir.file("task/show/a.mp4.fc!");
    ASSERT_TRUE(std::filesystem::is_regular_file(working));
    if (folder_deleted) {
      std::filesystem::remove_all(m_dir.file("task"));
    } else {
      std::filesystem::remove(working);
      std::filesystem::create_directory(working);
    }
    // Piece 2 lies across a.mp4 and b.mp4.
    for (uint32_t off = 0; off < kPiece; off += kSub)
      ASSERT_EQ(0, file_system_write_file(m_hash, m_all.data() + 2 * kPiece + off, 2, off,
                                          static_cast<int32_t>(kSub)));
    FileSystem::CVmFileThread::run_pass();
    EXPECT_EQ((std::vector<int32_t>{0, 1}), FakeTasks::get().erased) << "pieces no file holds kept";
    const auto& told = FakeTasks::get().storage_errors;
    EXPECT_NE(told.end(), std::find(told.begin(), told.end(), 4)) << "the loss was not told";
    EXPECT_EQ("0010", file_system_get_bitfield(m_hash).to_string());
    if (folder_deleted) {
      ASSERT_TRUE(std::filesystem::is_regular_file(working)) << "written where nothing is";
      const std::string a = VM::test::read_file(working);
      ASSERT_EQ(m_a.size(), a.size());
      EXPECT_TRUE(a.substr(2 * kPiece) == m_a.substr(2 * kPiece));
    }
    // Fetched again, pieces 0 and 1 land in a file that exists.
    for (uint32_t piece = 0; piece < 2 && folder_deleted; ++piece) {
      for (uint32_t off = 0; off < kPiece; off += kSub)
        ASSERT_EQ(0, file_system_write_file(m_hash, m_all.data() + piece * kPiece + off, piece, off,
                                            static_cast<int32_t>(kSub)));
      FileSystem::CVmFileThread::run_pass();
    }
    if (folder_deleted) {
      EXPECT_EQ("1110", file_system_get_bitfield(m_hash).to_string());
      EXPECT_TRUE(VM::test::read_file(m_dir.file("task/show/a.mp4")) == m_a) << "a.mp4 finished";
    }
  }
}

// A piece loaded for peers is hashed at every load, also from files that
// no one has changed for a minute ("settled") and after a check-in that
// hashed the whole film: a change made behind the kernel's back need not
// move any of the files' times, so no earlier check vouches for the bytes
// read now, and damage is found at the very next load.
class SettledLoadTest : public FileSystemTest {
protected:
  static int64_t real_wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // Loads piece `piece` for a peer again (the cache drops what it holds)
  // and answers how many pieces were hashed for it; `served` is whether the
  // piece reached the cache, and then it must hold the source's bytes.
  uint64_t load(uint32_t piece, bool& served) {
    FileSystem::CVmFilePieceCache::instance().remove_task(m_hash);
    const uint64_t before = FileSystem::CVmPieceHashRegistry::instance().checks_made();
    EXPECT_EQ(0, file_system_read_file_for_seed(m_hash, piece, 0, kSub, true));
    FileSystem::CVmFileThread::run_pass();
    std::string got(kSub, '\0');
    served =
        file_system_read_for_seed(m_hash, got.data(), piece, kSub, kSub, kSmallFileMedia, 0) == 0;
    if (served) {
      EXPECT_EQ(m_all.substr(size_t{piece} * kPiece + kSub, kSub), got) << piece;
    }
    return FileSystem::CVmPieceHashRegistry::instance().checks_made() - before;
  }
  // Flips a byte of piece 1 in a.mp4 as another program would; with
  // `keep_mtime` it puts the file's modification time back (the data
  // fingerprint then stays the same).
  void damage_piece_1(bool keep_mtime) {
    const std::string a = m_dir.file("task/show/a.mp4");
    const auto mtime = std::filesystem::last_write_time(a);
    {
      std::fstream f(a, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(kPiece + kSub + 9));
      f.put(static_cast<char>(m_a[kPiece + kSub + 9] ^ 0x40));
    }
    std::filesystem::last_write_time(a, keep_mtime ? mtime : mtime + std::chrono::seconds(2));
  }
  void expect_damage_found(bool keep_mtime) {
    VM::ManualClock later(VM::ManualClock::Mode::kAutoAdvance, 1000, real_wall_ms() + 60000);
    VM::ScopedClock scoped(later);
    load_two_files();
    write_all_shuffled(m_all, 8);
    bool served = false;
    EXPECT_EQ(1u, load(1, served));
    EXPECT_EQ(1u, load(1, served)) << "a piece loaded again is hashed again";
    EXPECT_EQ(1u, load(2, served));
    damage_piece_1(keep_mtime);
    EXPECT_EQ(1u, load(1, served));
    EXPECT_FALSE(served) << "a damaged piece was served";
    EXPECT_EQ(std::vector<int32_t>{1}, FakeTasks::get().erased);
    EXPECT_EQ("1011", file_system_get_bitfield(m_hash).to_string());
    EXPECT_EQ(1u, load(2, served));
    EXPECT_TRUE(served);
  }
};

TEST_F(SettledLoadTest, EveryLoadIsHashedFreshOrSettled) {
  load_two_files();
  write_all_shuffled(m_all, 5);
  bool served = false;
  VM::ManualClock later(VM::ManualClock::Mode::kAutoAdvance, 1000, real_wall_ms() + 60000);
  VM::ScopedClock scoped(later);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(1u, load(1, served)) << "load " << i;
    EXPECT_TRUE(served);
  }
  EXPECT_EQ(1u, load(2, served));
  EXPECT_TRUE(FakeTasks::get().erased.empty());
}

// A film checked in was hashed whole by the check-in; its pieces are hashed
// again when loaded for peers, and a change after it is found.
TEST_F(SettledLoadTest, PiecesCheckedInAreHashedAgainWhenLoadedForPeers) {
  VM::ManualClock later(VM::ManualClock::Mode::kAutoAdvance, 1000, real_wall_ms() + 60000);
  VM::ScopedClock scoped(later);
  load_two_files();
  write_all_shuffled(m_all, 3);
  file_system_rebuild_file(m_hash);
  for (int i = 0; i < 5; ++i)
    FileSystem::CVmFileThread::run_pass();
  ASSERT_EQ(1, FakeTasks::get().rebuild_done);
  ASSERT_TRUE(std::filesystem::exists(m_dir.file("task/show/a.mp4")));
  bool served = false;
  for (uint32_t piece = 0; piece < 4; ++piece) {
    EXPECT_EQ(1u, load(piece, served)) << piece;
    EXPECT_TRUE(served) << piece;
  }
  damage_piece_1(true);
  EXPECT_EQ(1u, load(1, served));
  EXPECT_FALSE(served) << "a damaged piece was served";
  EXPECT_EQ(std::vector<int32_t>{1}, FakeTasks::get().erased);
}

// Both ways another program may leave a changed file: with a later
// modification time, or with the old one put back.
TEST_F(SettledLoadTest, ADamagedSettledPieceIsFoundBadAtItsNextLoad) { expect_damage_found(false); }

TEST_F(SettledLoadTest, ADamagedSettledPieceIsFoundBadWithItsOldModificationTimePutBack) {
  expect_damage_found(true);
}

// Requests for a piece the cache holds post no load (one per request would
// cost an allocation and a wake of the file thread); a piece it lacks is
// still loaded, whatever pieces beside it are held.
TEST_F(FileSystemTest, ALoadForAPeerIsPostedOnlyForAPieceTheCacheLacks) {
  load_two_files();
  write_all_shuffled(m_all, 7);
  auto& queue = FileSystem::CVmFileOpQueue::instance();
  ASSERT_EQ(0u, queue.size());
  ASSERT_EQ(0, file_system_read_file_for_seed(m_hash, 1, 0, kSub, true));
  EXPECT_EQ(1u, queue.size());
  FileSystem::CVmFileThread::run_pass();
  for (uint32_t offset = 0; offset < kPiece; offset += kSub)
    ASSERT_EQ(0, file_system_read_file_for_seed(m_hash, 1, offset, kSub, true));
  EXPECT_EQ(0u, queue.size()) << "loads posted for a held piece";
  for (uint32_t piece : {0u, 2u, 3u}) {
    ASSERT_EQ(0, file_system_read_file_for_seed(m_hash, piece, kSub, kSub, true));
    EXPECT_EQ(1u, queue.size()) << "piece " << piece << " never loaded";
    FileSystem::CVmFileThread::run_pass();
    const size_t at = piece * kPiece + kSub;
    std::string got(std::min(kSub, m_all.size() - at), '\0');
    EXPECT_EQ(0, file_system_read_for_seed(m_hash, got.data(), piece, kSub,
                                           static_cast<int32_t>(got.size()), kSmallFileMedia, 0));
    EXPECT_EQ(m_all.substr(at, got.size()), got);
  }
}

TEST_F(FileSystemTest, DeleteRemovesOnlyTheTasksOwnFiles) {
  load_two_files();
  write_all_shuffled(m_all, 1);
  VM::test::write_file(m_dir.file("task/keep.txt"), "mine");
  file_system_delete_file(m_hash, true);
  FileSystem::CVmFileThread::run_pass();
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("task/show")));
  EXPECT_TRUE(std::filesystem::exists(m_dir.file("task/keep.txt")));
  EXPECT_EQ(0u, file_system_get_piece_count(m_hash));
  std::filesystem::remove(m_dir.file("task/keep.txt"));
  load_two_files();
  file_system_delete_file(m_hash, true);
  FileSystem::CVmFileThread::run_pass();
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("task")));
}

TEST_F(FileSystemTest, QueriesWithoutAFileQueueGiveTheirNeutralAnswers) {
  const VM::peer none;
  uint32_t a = 0, b = 0;
  EXPECT_EQ(-1, file_system_get_piece_size(none, 0));
  EXPECT_EQ(0u, file_system_get_piece_len(none));
  EXPECT_TRUE(file_system_first_file_is_mp4(none));
  EXPECT_FALSE(file_system_first_file_suffix_empty(none));
  EXPECT_EQ(-1, file_system_get_file_piece_range(none, L"a", a, b));
  EXPECT_EQ(0u, file_system_get_bitfield(none).bit_total());
  EXPECT_EQ(0u, file_system_get_next_missing_offset(none, 5));
  EXPECT_EQ(-1, file_system_set_mp4_heads(none, {}));
}

TEST_F(FileSystemTest, PieceQueriesFollowTheFileLayout) {
  load_two_files();
  uint32_t first = 0, last = 0, head = 0, tail = 0;
  ASSERT_EQ(0, file_system_get_file_piece_range(m_hash, L"show//b.mp4", first, last));
  EXPECT_EQ(2u, first);
  EXPECT_EQ(3u, last);
  ASSERT_EQ(0, file_system_get_file_head_tail_offset(m_hash, L"show//b.mp4", head, tail));
  EXPECT_EQ(kPiece / 2, head);
  EXPECT_EQ(static_cast<int32_t>(m_all.size() - 3 * kPiece), file_system_get_piece_size(m_hash, 3));
  EXPECT_EQ(static_cast<int32_t>(kPiece), file_system_get_piece_size(m_hash, 0));
  EXPECT_EQ(-3, file_system_get_piece_size(m_hash, 4));
  // Pieces 0 and 1 stored, 2 missing.
  for (uint32_t p : {0u, 1u})
    for (size_t off = 0; off < kPiece; off += kSub)
      file_system_write_file(m_hash, m_all.data() + p * kPiece + off, p, static_cast<uint32_t>(off),
                             kSub);
  FileSystem::CVmFileThread::run_pass();
  EXPECT_EQ(2, file_system_count_complete_pieces(m_hash, 0));
  EXPECT_EQ(0, file_system_count_complete_pieces(m_hash, 2));
  EXPECT_EQ(2 * kPiece, file_system_get_next_missing_offset(m_hash, 100));
  EXPECT_EQ(0u, file_system_get_next_missing_offset(m_hash, 2 * kPiece + 5));
  int32_t downloaded = 1, total = 1;
  file_system_query_subpiece_download(m_hash, L"", 100, 10, downloaded, total);
  EXPECT_EQ(1 + 16, downloaded); // the whole first piece from the offset, added
  EXPECT_EQ(1 + 16, total);
}

TEST_F(FileSystemTest, DataBeforeTheMetafileMovesIntoTheFirstFile) {
  const std::string data = random_bytes(kPiece + 5000, 4);
  const std::string bytes = make_torrent("one.mp4", {{"one.mp4", data}});
  const VM::peer hash = fcbtest::info_hash_of(bytes);
  ASSERT_EQ(0, file_system_load_file(hash, L"", nullptr, L"", m_dir.wfile("t"), CVpBitField(),
                                     data.size(), false));
  for (size_t off = 0; off < data.size(); off += kSub) {
    const auto len = static_cast<int32_t>(std::min(kSub, data.size() - off));
    file_system_write_file(hash, data.data() + off, static_cast<uint32_t>(off / kPiece),
                           static_cast<uint32_t>(off % kPiece), len);
  }
  FileSystem::CVmFileThread::run_pass();
  EXPECT_TRUE(data == VM::test::read_file(m_dir.path() + "/t/" + hash.to_hex() + ".mp4.fc!"));
  EXPECT_EQ(2u, FakeTasks::get().head.set_count());
  VM::test::write_file(m_dir.file("t.vmp"), bytes);
  VM::torrent_file torrent(m_dir.wfile("t.vmp"));
  ASSERT_EQ(0, file_system_open_task_files(hash, m_dir.wfile("t.vmp"), &torrent));
  FileSystem::CVmFileThread::run_pass(); // restore pass verifies the moved pieces
  EXPECT_TRUE(data == VM::test::read_file(m_dir.file("t/one.mp4")));
  EXPECT_EQ(0u, FakeTasks::get().head.set_count());
}

TEST_F(FileSystemTest, ReadFileRangeAnswersOnlyWholeRanges) {
  VM::test::write_file(m_dir.file("ten"), "0123456789");
  char buf[16] = {};
  EXPECT_EQ(0, read_file_range(m_dir.wfile("ten"), buf, 0, 10));
  EXPECT_EQ(std::string("0123456789"), std::string(buf, 10));
  EXPECT_EQ(-1, read_file_range(m_dir.wfile("ten"), buf, 0, 11));
  EXPECT_EQ(0, read_file_range(m_dir.wfile("ten"), buf, 9, 1));
  EXPECT_EQ(-1, read_file_range(m_dir.wfile("missing"), buf, 0, 1));
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("missing")));
  EXPECT_EQ(10, file_system_get_file_size(m_dir.wfile("ten")));
  EXPECT_EQ(-1, file_system_get_file_size(m_dir.wfile("")));
}

TEST_F(FileSystemTest, RebuildChecksOnePiecePerPass) {
  load_two_files();
  write_all_shuffled(m_all, 2);
  FakeTasks::get().reset();
  // Damage piece 3 on disk.
  {
    std::fstream f(m_dir.file("task/show/b.mp4"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(3 * kPiece - m_a.size() + 10));
    f.put('\x55' ^ m_b[3 * kPiece - m_a.size() + 10]);
  }
  file_system_rebuild_file(m_hash);
  for (int i = 0; i < 4; ++i)
    FileSystem::CVmFileThread::run_pass();
  EXPECT_EQ(0, FakeTasks::get().rebuild_done);
  EXPECT_EQ((std::vector<int16_t>{250, 500, 750, 1000}), FakeTasks::get().progress);
  FileSystem::CVmFileThread::run_pass();
  EXPECT_EQ(1, FakeTasks::get().rebuild_done);
  EXPECT_EQ("1110", file_system_get_bitfield(m_hash).to_string());
  EXPECT_TRUE(std::filesystem::exists(m_dir.file("task/show/a.mp4")));
  EXPECT_TRUE(std::filesystem::exists(m_dir.file("task/show/b.mp4.fc!")));
}

TEST_F(FileSystemTest, RebuildBeforeTheMetafileKeepsWhatTheTemporaryFileHolds) {
  const std::string data = random_bytes(kPiece * 3 + 999, 5);
  const VM::peer hash = fcbtest::info_hash_of(make_torrent("r.mp4", {{"r.mp4", data}}));
  ASSERT_EQ(0, file_system_load_file(hash, L"", nullptr, L"", m_dir.wfile("t"), CVpBitField(),
                                     data.size(), false));
  for (const uint32_t piece : {0u, 1u, 3u}) {
    for (size_t off = piece * kPiece; off < std::min(data.size(), (piece + 1) * kPiece);
         off += kSub) {
      const auto len = static_cast<int32_t>(std::min(kSub, data.size() - off));
      ASSERT_EQ(0, file_system_write_file(hash, data.data() + off, piece,
                                          static_cast<uint32_t>(off % kPiece), len));
    }
  }
  FileSystem::CVmFileThread::run_pass();
  ASSERT_EQ("1101", file_system_get_bitfield(hash).to_string());
  // The process died before piece 3 reached the disk: its head bit was
  // saved, its bytes were not.
  const std::string temp = m_dir.path() + "/t/" + hash.to_hex() + ".mp4.fc!";
  std::filesystem::resize_file(temp, kPiece * 2 + 100);
  FakeTasks::get().progress.clear();

  file_system_rebuild_file(hash);
  for (int i = 0; i < 5; ++i)
    FileSystem::CVmFileThread::run_pass();
  EXPECT_EQ(1, FakeTasks::get().rebuild_done);
  EXPECT_EQ((std::vector<int16_t>{250, 500, 750, 1000}), FakeTasks::get().progress);
  EXPECT_EQ("1100", file_system_get_bitfield(hash).to_string());
  std::string got(kPiece * 2, '\0');
  ASSERT_EQ(0, file_system_read_file_for_player(hash, L"", got.data(), 0, kPiece * 2));
  EXPECT_TRUE(data.substr(0, kPiece * 2) == got);
  EXPECT_EQ(-1, file_system_read_file_for_player(hash, L"", got.data(), kPiece * 3, 10));
}

// File I/O that keeps the open descriptors, counts closes of descriptors that
// are not open, and holds the first close of a file whose path contains
// `held_part` until another close comes or the test lets it go.
class HeldCloseIo : public FileSystem::IVmFileIo {
public:
  explicit HeldCloseIo(std::string held_part) : m_held_part(std::move(held_part)) {}

  int open(const std::string& path, int flags, mode_t mode) override {
    const int fd = ::open(path.c_str(), flags, mode);
    std::lock_guard lock(m_mutex);
    if (fd >= 0) m_open[fd] = path;
    return fd;
  }
  ssize_t pread(int fd, void* buffer, size_t length, int64_t offset) override {
    return ::pread(fd, buffer, length, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t length, int64_t offset) override {
    return ::pwrite(fd, buffer, length, offset);
  }
  int close(int fd) override {
    std::unique_lock lock(m_mutex);
    auto it = m_open.find(fd);
    if (it != m_open.end() && !m_hold_used && it->second.find(m_held_part) != std::string::npos) {
      m_hold_used = true;
      m_holding = true;
      m_changed.notify_all();
      m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_holding; });
      it = m_open.find(fd);
    } else if (m_holding) {
      m_holding = false;
      m_changed.notify_all();
    }
    if (it == m_open.end()) {
      ++m_stray_closes; // closed twice (or never opened): never passed on
      errno = EBADF;
      return -1;
    }
    m_open.erase(it);
    return ::close(fd);
  }

  bool wait_until_holding() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_holding; });
  }
  void let_go() {
    std::lock_guard lock(m_mutex);
    m_holding = false;
    m_changed.notify_all();
  }
  int stray_closes() {
    std::lock_guard lock(m_mutex);
    return m_stray_closes;
  }
  size_t open_count() {
    std::lock_guard lock(m_mutex);
    return m_open.size();
  }

private:
  const std::string m_held_part;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int, std::string> m_open;
  bool m_hold_used = false;
  bool m_holding = false;
  int m_stray_closes = 0;
};

// The task's files are closed (as a rebuild's hide_finished_files and the
// close operation do) while the create thread is closing the descriptor of
// a file it just created: every descriptor is closed once, none stays open,
// and the files exist. When the create thread shared the fragments'
// descriptors, the close took its descriptor and the create thread closed it
// a second time (a number another file may hold by then).
TEST_F(FileSystemTest, ClosingTheFilesWhileTheyAreCreatedClosesEachDescriptorOnce) {
  load_two_files();
  HeldCloseIo io("a.mp4");
  FileSystem::set_file_io(&io);
  EXPECT_EQ(0, file_system_create_file(m_hash, m_dir.wfile("t.vmp"), m_task_dir, false));
  FileSystem::CVmFileThread::run_pass(); // starts the create thread
  const bool held = io.wait_until_holding();
  if (held) {
    EXPECT_EQ(0, file_system_close_file(m_hash));
    FileSystem::CVmFileThread::run_pass();
  }
  io.let_go();
  file_system_destroy_all(); // joins the create thread
  FileSystem::set_file_io(nullptr);
  EXPECT_TRUE(held);
  EXPECT_EQ(0, io.stray_closes());
  EXPECT_EQ(0u, io.open_count());
  EXPECT_TRUE(std::filesystem::exists(m_dir.file("task/show/a.mp4.fc!")));
  EXPECT_TRUE(std::filesystem::exists(m_dir.file("task/show/b.mp4.fc!")));
}

// The storage dump (category 20) switched on, its lines caught on stdout.
class StorageDumpTest : public vmtest::DumpFixture {
protected:
  void SetUp() override {
    vmtest::DumpFixture::SetUp();
    FakeTasks::get().reset();
    config_set_int(206 + 20, 1);
    ASSERT_EQ(0, CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual));
  }
  void TearDown() override {
    file_system_destroy_all();
    vmtest::DumpFixture::TearDown();
  }
  VM::test::TempDir m_dir;
};

TEST_F(StorageDumpTest, EntryPointsAndFileQueuesWriteTheirTexts) {
  const VM::peer vod = fcbtest::info_hash_of(make_torrent("v", {{"v", "x"}}));
  const VM::peer live = fcbtest::info_hash_of(make_torrent("l", {{"l", "y"}}));
  const std::string v = vod.to_hex(), l = live.to_hex();
  ASSERT_EQ(0, file_system_load_live_file(live, m_dir.wfile("live"), L"ch1"));
  ChunkInfo chunk;
  struct Case {
    std::function<void()> call;
    std::vector<std::string> lines; // texts in order, without the tag and time
  };
  const Case cases[] = {
      {[&] { file_system_create_file(vod, L"", m_dir.wfile("t"), true); },
       {"Create file Task|infohash_id:" + v + "|copyright:1|", "Create Operation|type=1|"}},
      {[&] { file_system_read_small_file_for_seed(vod, 3, 0); },
       {"Read small file Task for seed|infohash_id:" + v + "|filetype:3|",
        "Create Operation|type=7|"}},
      {[&] { file_system_get_piece_size(vod, 7); },
       {"Get piece size Task|infohash_id:" + v + "|piece idx:7|"}},
      {[&] { file_system_load_live_file(vod, L"/d/x", L"chan"); },
       {"Load file Task|infohash_id:" + v + "|dir:/d/x|channel name:chan|"}},
      {[&] { file_system_get_chunk_info(live, chunk, 5); }, {"get chunk info|chunk_idx:5"}},
      {[&] { file_system_delete_chunk_files_by_utc(live, 99); },
       {"LiveFileUtil delete_chunk_files_by_utc |infohash_id:" + l + "|utc:99|",
        "delete chunk files by utc|DeleteFileCount:0"}},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    c.call();
    std::istringstream out(testing::internal::GetCapturedStdout());
    std::vector<std::string> got;
    for (std::string line; std::getline(out, line);) {
      // Category 20's tag, the text, "time=ms|".
      const std::string tag = "[file component]:";
      const size_t time = line.rfind("time=");
      ASSERT_TRUE(line.rfind(tag, 0) == 0 && time != std::string::npos) << line;
      got.push_back(line.substr(tag.size(), time - tag.size()));
    }
    EXPECT_EQ(c.lines, got);
  }
}

} // namespace file_system_test
