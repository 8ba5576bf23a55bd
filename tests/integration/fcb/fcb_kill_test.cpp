// A child process stores a task piece by piece, recording each stored piece
// in the task's control file as the task layer does; it is killed with
// SIGKILL mid-way. The reloaded task may only claim pieces whose bytes on
// disk verify, and nothing outside the task's folder may have changed.
// A child that does nothing but save its control file, killed again and
// again, leaves each time a file whose values were saved together.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVmPieceHashRegistry.h"
#include "kernel/fcb/CVpPersist.h"
#include "kernel/fcb/VmFcbTestSupport_test.h"

namespace fcb_kill_integration_test {

namespace fs = std::filesystem;
constexpr size_t kPiece = 262144;

std::set<std::string> listing_outside(const std::string& root, const std::string& task_dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    if (p.rfind(task_dir, 0) == 0) continue;
    out.insert(p + "|" + (e.is_regular_file() ? std::to_string(e.file_size()) : "d"));
  }
  return out;
}

[[noreturn]] void child_store(const std::string& torrent_path, const std::wstring& task_dir,
                              const std::wstring& control, const std::string& all, int fd) {
  VM::torrent_file torrent{std::wstring(torrent_path.begin(), torrent_path.end())};
  const VM::peer hash(torrent.m_info_hash.data(), 20);
  CVpPersist persist(L"vmp://kill", control, task_dir, 1281);
  persist.init(static_cast<uint32_t>(torrent.m_piece_count));
  fcbtest::FakeTasks::get().on_written = [&](int32_t piece, int32_t result) {
    if (result != 1) return;
    persist.set_piece(static_cast<uint32_t>(piece));
    const char byte = static_cast<char>(piece);
    (void)!::write(fd, &byte, 1);
  };
  file_system_load_file(hash, std::wstring(torrent_path.begin(), torrent_path.end()), &torrent, L"",
                        task_dir, CVpBitField(), all.size(), false);
  for (;;) {  // keeps rewriting until killed
    for (size_t at = 0; at < all.size(); at += 16384) {
      const auto len = static_cast<int32_t>(std::min<size_t>(16384, all.size() - at));
      file_system_write_file(hash, all.data() + at, static_cast<uint32_t>(at / kPiece),
                             static_cast<uint32_t>(at % kPiece), len);
      FileSystem::CVmFileThread::run_pass();
    }
  }
}

// Runs `store` in a child process that reports each stored piece as one byte
// on the pipe it is given; kills it with SIGKILL once `count` pieces were
// reported and answers the pieces reported.
std::set<int> store_until_killed(int count, const std::function<void(int fd)>& store) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(pipe_fd[0]);
    store(pipe_fd[1]);
    ::_exit(1);
  }
  ::close(pipe_fd[1]);
  std::set<int> reported;
  char byte;
  while (static_cast<int>(reported.size()) < count && ::read(pipe_fd[0], &byte, 1) == 1)
    reported.insert(static_cast<unsigned char>(byte));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe_fd[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  return reported;
}

TEST(FcbKillTest, AKilledWriterLeavesOnlyVerifiedPiecesMarked) {
  VM::test::TempDir dir;
  const std::string a = fcbtest::random_bytes(kPiece * 5 + 777, 21);
  const std::string b = fcbtest::random_bytes(kPiece * 6, 22);
  const std::string bytes = fcbtest::make_torrent("k", {{"k/a.bin", a}, {"k/b.bin", b}});
  VM::test::write_file(dir.file("k.vmp"), bytes);
  const std::string task_dir = dir.file("task");
  const std::set<std::string> before = listing_outside(dir.path(), task_dir);

  const std::set<int> reported = store_until_killed(5, [&](int fd) {
    child_store(dir.file("k.vmp"), dir.wfile("task"), dir.wfile("task.dat"), a + b, fd);
  });
  ASSERT_EQ(5u, reported.size());

  // Reload: the control file loads and every piece it marks verifies.
  CVpPersist persist(dir.wfile("task.dat"));
  persist.init(12);
  ASSERT_NO_THROW(persist.load_all());
  const CVpBitField marked = persist.get_bitfield();
  EXPECT_GE(marked.set_count(), 5u);
  VM::torrent_file torrent(dir.wfile("k.vmp"));
  const VM::peer hash(torrent.m_info_hash.data(), 20);
  ASSERT_EQ(0, file_system_load_file(hash, dir.wfile("k.vmp"), &torrent, L"", dir.wfile("task"),
                                     marked, a.size() + b.size(), false));
  const std::string all = a + b;
  for (uint32_t p = 0; p < marked.bit_total(); ++p) {
    if (!marked.test(p)) continue;
    const size_t len = std::min(kPiece, all.size() - p * kPiece);
    std::string got(len, '\0');
    ASSERT_EQ(0, file_system_read_file_for_player(hash, L"", got.data(), p * kPiece,
                                                  static_cast<int32_t>(len)))
        << p;
    EXPECT_TRUE(FileSystem::CVmPieceHashRegistry::instance().check_piece(
        hash, p, got.data(), static_cast<uint32_t>(len)))
        << p;
  }
  std::set<std::string> after = listing_outside(dir.path(), task_dir);
  after.erase(dir.file("task.dat") + "|" + std::to_string(fs::file_size(dir.file("task.dat"))));
  // A save interrupted by the kill may leave the control file's temporary copy.
  for (auto it = after.begin(); it != after.end();)
    it = it->rfind(dir.file("task.dat.tmp"), 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_EQ(before, after);
  file_system_destroy_all();
}

// The moment the kill above can hit under load: a file was renamed to its
// final name as its last piece was stored, and the process ended before the
// control file recorded that piece. The reloaded task reads the pieces it
// marks from the finished file, and storing the missing piece again writes
// into that file instead of starting an empty working copy beside it.
TEST(FcbKillTest, AFileFinishedJustBeforeTheKillIsReadUnderItsFinalName) {
  VM::test::TempDir dir;
  const std::string a = fcbtest::random_bytes(kPiece * 5 + 777, 31);
  const std::string b = fcbtest::random_bytes(kPiece * 6, 32);
  const std::string all = a + b;
  VM::test::write_file(dir.file("k.vmp"), fcbtest::make_torrent("k", {{"k/a.bin", a}, {"k/b.bin", b}}));
  fs::create_directories(dir.file("task/k"));
  VM::test::write_file(dir.file("task/k/a.bin"), a);  // finished: no ".fc!" any more
  CVpBitField marked;
  marked.init(12);
  for (uint32_t p = 0; p < 5; ++p) marked.Set(p);  // piece 5 (a's tail) not recorded yet

  VM::torrent_file torrent(dir.wfile("k.vmp"));
  const VM::peer hash(torrent.m_info_hash.data(), 20);
  ASSERT_EQ(0, file_system_load_file(hash, dir.wfile("k.vmp"), &torrent, L"", dir.wfile("task"), marked,
                                     all.size(), false));
  for (uint32_t p = 0; p < 5; ++p) {
    std::string got(kPiece, '\0');
    ASSERT_EQ(0, file_system_read_file_for_player(hash, L"", got.data(), p * kPiece, static_cast<int32_t>(kPiece)))
        << p;
    EXPECT_EQ(all.substr(p * kPiece, kPiece), got) << p;
  }
  for (size_t at = 5 * kPiece; at < 6 * kPiece; at += 16384) {
    file_system_write_file(hash, all.data() + at, 5, static_cast<uint32_t>(at % kPiece), 16384);
    FileSystem::CVmFileThread::run_pass();
  }
  EXPECT_FALSE(fs::exists(dir.file("task/k/a.bin.fc!")));
  EXPECT_EQ(a.size(), fs::file_size(dir.file("task/k/a.bin")));
  file_system_destroy_all();
}

// Before its metafile a task keeps its data in one temporary file and records
// the pieces it holds in the head bitfield of its control file.
[[noreturn]] void child_store_without_metafile(const VM::peer& hash, const std::wstring& task_dir,
                                               const std::wstring& control, const std::string& all,
                                               int fd) {
  const auto pieces = static_cast<uint32_t>((all.size() + kPiece - 1) / kPiece);
  CVpPersist persist(L"vmp://kill-early", control, task_dir, 1281);
  persist.init(pieces);
  fcbtest::FakeTasks::get().on_head = [&](int32_t piece, bool flag) {
    persist.mark_head_piece(static_cast<uint32_t>(piece), flag);
  };
  fcbtest::FakeTasks::get().on_written = [&](int32_t piece, int32_t result) {
    if (result != 1) return;
    persist.set_piece(static_cast<uint32_t>(piece));
    const char byte = static_cast<char>(piece);
    (void)!::write(fd, &byte, 1);
  };
  file_system_load_file(hash, L"", nullptr, L"", task_dir, CVpBitField(), all.size(), false);
  for (;;) {
    for (size_t at = 0; at < all.size(); at += 16384) {
      const auto len = static_cast<int32_t>(std::min<size_t>(16384, all.size() - at));
      file_system_write_file(hash, all.data() + at, static_cast<uint32_t>(at / kPiece),
                             static_cast<uint32_t>(at % kPiece), len);
      FileSystem::CVmFileThread::run_pass();
    }
  }
}

TEST(FcbKillTest, AWriterKilledBeforeItsMetafileReloadsWithThePiecesItHad) {
  VM::test::TempDir dir;
  const std::string all = fcbtest::random_bytes(kPiece * 9 + 4321, 23);
  const VM::peer hash = fcbtest::info_hash_of(fcbtest::make_torrent("e.mp4", {{"e.mp4", all}}));
  const std::string task_dir = dir.file("task");
  const std::set<std::string> before = listing_outside(dir.path(), task_dir);

  const std::set<int> reported = store_until_killed(5, [&](int fd) {
    child_store_without_metafile(hash, dir.wfile("task"), dir.wfile("task.dat"), all, fd);
  });
  ASSERT_EQ(5u, reported.size());

  // Reload as the task layer does for a task whose files are to be
  // rebuilt: its stored and head bitfields from the control file, then one
  // check per piece on the file thread.
  fcbtest::FakeTasks::get().reset();
  CVpPersist persist(dir.wfile("task.dat"));
  persist.init(10);
  ASSERT_NO_THROW(persist.load_all());
  fcbtest::FakeTasks::get().head = persist.get_head_bitfield();
  ASSERT_EQ(0, file_system_load_file(hash, L"", nullptr, L"", dir.wfile("task"),
                                     persist.get_bitfield(), all.size(), false));
  file_system_rebuild_file(hash);
  for (int pass = 0; pass < 12 && fcbtest::FakeTasks::get().rebuild_done == 0; ++pass)
    FileSystem::CVmFileThread::run_pass();
  ASSERT_EQ(1, fcbtest::FakeTasks::get().rebuild_done);

  const CVpBitField rebuilt = file_system_get_bitfield(hash);
  for (const int piece : reported) EXPECT_TRUE(rebuilt.test(static_cast<uint32_t>(piece))) << piece;
  for (uint32_t p = 0; p < rebuilt.bit_total(); ++p) {
    if (!rebuilt.test(p)) continue;
    const size_t len = std::min(kPiece, all.size() - p * kPiece);
    std::string got(len, '\0');
    ASSERT_EQ(0, file_system_read_file_for_player(hash, L"", got.data(), p * kPiece,
                                                  static_cast<int32_t>(len)))
        << p;
    EXPECT_TRUE(all.substr(p * kPiece, len) == got) << p;
  }
  std::set<std::string> after = listing_outside(dir.path(), task_dir);
  after.erase(dir.file("task.dat") + "|" + std::to_string(fs::file_size(dir.file("task.dat"))));
  for (auto it = after.begin(); it != after.end();)
    it = it->rfind(dir.file("task.dat.tmp"), 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_EQ(before, after);
  file_system_destroy_all();
}

// Each life reloads the control file the last one left (a new one the first
// time) and saves change after change: the play position's two records
// together, and a piece marked or cleared, which also changes record 22,
// the checksum of the piece record, while the data stamp is trusted. It is
// killed after a few hundred saves, at whatever point of a save it is. The
// next life must find the two play-position records of one save and record
// 22 matching record 25: a save split by the kill shows as a position whose
// two halves disagree or as an untrusted stamp.
[[noreturn]] void child_save_changes(const std::wstring& control, int life, int fd) {
  std::unique_ptr<CVpPersist> store;
  try {
    store = std::make_unique<CVpPersist>(control);
    store->init(3000);
    store->load_all();
  } catch (const exp_baddatfile&) {
    store = std::make_unique<CVpPersist>(L"vmp://saves", control, L"/m/", 1281);
    store->init(3000);
  }
  store->set_data_stamp(0x5EED);
  for (int i = 1;; ++i) {
    const int32_t position = life * 1000000 + i;
    store->set_play_position(position % 30000, position);
    const auto piece = static_cast<uint32_t>(i % 3000);
    if (store->get_bitfield().test(piece))
      store->unset_piece(piece);
    else
      store->set_piece(piece);
    if (i % 50 == 0) (void)!::write(fd, "s", 1);
  }
}

TEST(FcbKillTest, ControlFileSavesKilledAgainAndAgainLeaveValuesSavedTogether) {
  VM::test::TempDir dir;
  const std::wstring control = dir.wfile("task.dat");
  for (int life = 1; life <= 20; ++life) {
    SCOPED_TRACE("life " + std::to_string(life));
    int pipe_fd[2];
    ASSERT_EQ(0, ::pipe(pipe_fd));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fd[0]);
      child_save_changes(control, life, pipe_fd[1]);
    }
    ::close(pipe_fd[1]);
    // 150 to 1,100 saves, the count moving from life to life.
    const int reports = 3 + (life * 7) % 20;
    char byte;
    for (int seen = 0; seen < reports && ::read(pipe_fd[0], &byte, 1) == 1;)
      ++seen;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_fd[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    CVpPersist loaded(control);
    loaded.init(3000);
    ASSERT_NO_THROW(loaded.load_all());
    int32_t file = 0, offset = 0;
    loaded.get_play_position(file, offset);
    EXPECT_EQ(offset / 1000000, life) << "this life saved no position";
    EXPECT_EQ(offset % 30000, file) << "the two records of one position disagree";
    uint32_t stamp = 0;
    EXPECT_TRUE(loaded.get_data_stamp(stamp)) << "record 22 does not match the piece record";
    EXPECT_EQ(IVpPersist::fold_stamp(0x5EED), stamp);
  }
}

} // namespace fcb_kill_integration_test
