// A virtual task with a metafile runs over the real piece storage, fed by
// the grid stand-in from a local file, and its stored state is damaged the
// way a careful user's machine meets it: bytes of stored pieces flipped, the
// data file truncated, the control file emptied, halved, overwritten or
// flipped, a full save or control folder (an injected ENOSPC). Each time the
// task must say what happened, keep what is still good, fetch the rest, and
// finish with a file `cmp`-equal to the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "VM/VmTorrentParser.h"
#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"
#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForNet.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmStoredPieceCheck.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/common/CVmSha1Engine.h"
#include "kernel/common/VmTempDir_test.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVpPersist.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/fcb/VmStorageReport.h"
#include "kernel/fcb/testing/CVmFaultyFileIo.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kPiece = 262144;
constexpr uint32_t kPieces = 12;
constexpr uint64_t kSize = (kPieces - 1) * kPiece + 54321;

std::string bstr(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

std::string make_metafile(const std::string& name, const std::string& data) {
  std::string pieces;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    CVmSha1Engine sha;
    sha.update(data.data() + at, std::min<size_t>(kPiece, data.size() - at));
    char digest[20];
    sha.digest_to(digest, 20);
    pieces.append(digest, 20);
  }
  std::string info = "d" + bstr("length") + "i" + std::to_string(data.size()) + "e" + bstr("name") + bstr(name) +
                     bstr("piece length") + "i262144e" + bstr("pieces") + bstr(pieces) + "e";
  return "d" + bstr("announce") + bstr("http://127.0.0.1/announce") + bstr("info") + info + "e";
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The grid stand-in as the real grid behaves towards storage: a piece is
// marked stored only when storage reports it written into the files.
class StorageGrid : public IPeers {
public:
  StorageGrid(ITaskForNet& task, std::string source) : m_task(task), m_source(std::move(source)) {}

  void resume(bool) override { m_state = 1281; }
  // Like the real grid's, a halt forgets what storage had not written yet.
  void halt() override {
    m_state = 0;
    m_in_flight.clear();
  }
  void pause() override {}
  void leave_trackers() override {}
  void scrape_now() override {}
  void reset_global_rate() override {}
  void set_play_status(int32_t) override {}
  void set_play_rate(int32_t) override {}
  void set_position(uint32_t, uint64_t) override {}
  void set_read_position(uint32_t) override {}
  void report_missing_range(uint32_t, uint32_t) override {}
  void set_read_result(bool) override {}
  void set_head_range(uint32_t, uint32_t) override {}
  void set_tail_range(uint32_t, uint32_t) override {}
  void set_source_state(int32_t, bool) override {}
  void add_web_addr(int32_t, const std::wstring&, int32_t) override {}
  int32_t get_pool_state() override { return m_state; }
  bool is_upload_only() override { return false; }
  int32_t get_active_peer_count() override { return 0; }
  int32_t get_temp_peer_count() override { return 0; }
  bool has_peer_info() override { return false; }
  void get_link_counts(int32_t& a, int32_t& b, int32_t& c) override { a = b = c = 0; }
  void get_pool_counts(int32_t& a, int32_t& b) override { a = b = 0; }
  uint32_t get_context_count() override { return 0; }
  void notify_download_piece(int32_t piece, int32_t result) override {
    m_in_flight.erase(static_cast<uint32_t>(piece));
    if (result == 1)
      m_task.on_downloaded(static_cast<uint32_t>(piece), true);
  }
  void notify_download_chunk_piece(int32_t, int32_t, int32_t) override {}

  // Hands two missing pieces (lowest first) to storage; like the real
  // grid's dispatch pass it runs the task's timer first (which saves the
  // pieces marked since the control file's last save).
  void run() override {
    if (m_state != 1281)
      return;
    m_task.on_timer();
    std::ifstream in(m_source, std::ios::binary);
    const uint32_t total = m_task.get_bitfield()->bit_total();
    uint32_t handed = 0;
    for (uint32_t p = 0; p < total && handed < 2; ++p) {
      if (m_task.has_piece(p) || m_in_flight.count(p) != 0)
        continue;
      const int32_t size = m_task.get_piece_size(p);
      if (size <= 0)
        return;
      std::vector<char> piece(static_cast<size_t>(size));
      in.clear();
      in.seekg(static_cast<std::streamoff>(uint64_t{p} * 262144));
      in.read(piece.data(), size);
      if (m_task.write_piece(piece.data(), p, 0, size) == 0)
        m_in_flight.insert(p);
      ++handed;
    }
  }
private:
  ITaskForNet& m_task;
  std::string m_source;
  std::set<uint32_t> m_in_flight;
  int32_t m_state = 0;
};

class StoredTaskDamage : public ::testing::Test {
protected:
  void SetUp() override {
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_dir.path().c_str(), 1);
    fs::create_directories(m_dir.file("Documents/velmorin/control"));
    m_control = string_to_wstring(m_dir.file("Documents/velmorin/control")) + L"/";
    m_source = m_dir.file("source.mp4");
    std::mt19937 random(43);
    std::string data(kSize, '\0');
    for (auto& c : data)
      c = static_cast<char>(random());
    write_all(m_source, data);
    m_metafile = make_metafile("movie.mp4", data);
    VM::torrent_file parsed(reinterpret_cast<const uint8_t*>(m_metafile.data()),
                            static_cast<int32_t>(m_metafile.size()));
    ASSERT_TRUE(parsed.is_valid());
    m_hash = VM::peer(parsed.m_info_hash.data(), 20);
    std::wstring lower = m_hash.to_hex_wide();
    for (auto& c : lower)
      c = static_cast<wchar_t>(std::towlower(c));
    // Where the application keeps a download: a folder named by its hash.
    m_save = string_to_wstring(m_dir.file("Documents/velmorinVideo/")) + lower + L"/";
    fs::create_directories(wstring_to_string(m_save));
    FileSystem::set_storage_report_sink([this](const std::string& line) { m_reports.push_back(line); });
    set_peers_factory([this](ITaskForNet& task) {
      auto grid = std::make_unique<StorageGrid>(task, m_source);
      m_grid = grid.get();
      return grid;
    });
    restart_kernel();
  }
  void TearDown() override {
    FileSystem::set_file_io(nullptr);
    FileSystem::set_storage_report_sink({});
    CVmStorageRetry::instance().reset_for_tests();
    CVmStoredPieceChecks::instance().reset_for_tests();
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    set_peers_factory({});
    ::setenv("HOME", m_old_home.c_str(), 1);
  }

  void restart_kernel() {
    m_grid = nullptr;
    CVmStoredPieceChecks::instance().reset_for_tests();
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    ASSERT_EQ(task_container_load_tasks(m_control), 0);
  }
  std::shared_ptr<CVmVirtualTask> task() {
    return std::dynamic_pointer_cast<CVmVirtualTask>(CVmTaskContainer::instance().find_task_shared(m_hash));
  }
  enum class Ending { kStopped, kKilled };
  // Adds the task, hands it its metafile and stores `pieces` pieces, then
  // stops it the way the user would, or leaves it running with its record
  // saved, as a kernel that is killed next does.
  void download_part(uint32_t pieces, Ending ending = Ending::kStopped) {
    const std::wstring url = L"vmp://" + m_hash.to_hex_wide() + L"|vt=0|m=M43|sz=" + std::to_wstring(kSize) +
                             L"|crt=0|torrent=http://127.0.0.1/seed/movie.vmp|mn=movie";
    url_def::CVmTaskParam p;
    parse_task_param(url, p);
    ASSERT_EQ(CVmTaskContainer::instance().create_virtual_task(p, url, m_save, 1, 0, 0), 0);
    auto t = task();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->start(1281), 0);
    std::wstring seed = t->get_seed_file_name();
    ASSERT_EQ(t->on_vmp_file(seed, m_metafile.data(), static_cast<int32_t>(m_metafile.size()), 5,
                             L"http://127.0.0.1/seed/movie.vmp", 0),
              0);
    while (t->control_data()->set_count() < pieces)
      pass();
    ASSERT_EQ(t->control_data()->set_count(), pieces);
    if (ending == Ending::kStopped)
      t->stop();
    else
      t->on_timer(); // the task's timer saves the record
    FileSystem::CVmFileThread::run_pass();
  }
  // Runs the pool's check steps until the task's stored-piece check is done;
  // answers how many passes it took.
  int run_checks() {
    int passes = 0;
    while (CVmStoredPieceChecks::instance().is_checking(m_hash) && passes < 1000) {
      CVmStoredPieceChecks::instance().run();
      ++passes;
    }
    return passes;
  }
  // A player's read of `length` bytes at `offset`: 0 with the bytes, or -1.
  int32_t player_read(uint64_t offset, int32_t length, std::string& got) {
    got.assign(static_cast<size_t>(length), '\0');
    return task_read_data(m_hash, 0, L"movie.mp4", offset, length, got.data());
  }
  void flip_piece(uint32_t p) {
    const std::string path = data_file();
    std::string bytes = read_all(path);
    bytes[p * kPiece + 1000] = static_cast<char>(bytes[p * kPiece + 1000] ^ 0x5A);
    write_all(path, bytes);
    touch_later(path);
  }
  void pass() {
    if (m_grid)
      m_grid->run();
    FileSystem::CVmFileThread::run_pass();
    FileSystem::CVmFileThread::run_pass();
  }
  // Starts the reloaded task and runs it to the end; the finished file must
  // be `cmp`-equal to the source.
  void finish_and_compare() {
    auto t = task();
    ASSERT_TRUE(t);
    if (t->get_state() != 1281) {
      ASSERT_EQ(t->start(1281), 0);
    }
    for (int i = 0; i < 40 && t->control_data()->set_count() < kPieces; ++i)
      pass();
    for (int i = 0; i < 4; ++i)
      pass();
    t->on_timer();
    EXPECT_EQ(t->get_download_progress(), 1000u);
    const std::string finished = wstring_to_string(m_save) + "movie.mp4";
    ASSERT_TRUE(fs::exists(finished));
    EXPECT_EQ(std::system(("cmp -s " + finished + " " + m_source).c_str()), 0);
  }
  std::string data_file() const {
    const std::string working = wstring_to_string(m_save) + "movie.mp4.fc!";
    return fs::exists(working) ? working : wstring_to_string(m_save) + "movie.mp4";
  }
  std::string control_file() const {
    for (const auto& e : fs::directory_iterator(wstring_to_string(m_control)))
      if (e.path().extension() == ".dat")
        return e.path().string();
    return {};
  }
  // A later edit of the file, as another program would make it: its
  // modification time moves on.
  static void touch_later(const std::string& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
  }
  // Every piece the control file on disk marks holds the source's bytes in
  // the data file; answers how many it marks.
  uint32_t expect_claims_match_data() {
    std::vector<std::pair<uint8_t, std::string>> records;
    EXPECT_EQ(CVpPersist::build_index(read_all(control_file()), records), 0);
    CVpBitField marked(kPieces);
    for (const auto& [type, value] : records)
      if (type == PIST_BITFIELD)
        marked.load_hex(value);
    const std::string data = read_all(data_file());
    const std::string source = read_all(m_source);
    for (uint32_t p = 0; p < kPieces; ++p) {
      if (!marked.test(p))
        continue;
      const uint64_t at = p * kPiece;
      const uint64_t n = std::min<uint64_t>(kPiece, kSize - at);
      EXPECT_TRUE(data.size() >= at + n && data.compare(at, n, source, at, n) == 0) << "piece " << p;
    }
    return marked.set_count();
  }
  bool reported(const std::string& part) const {
    for (const auto& r : m_reports)
      if (r.find(part) != std::string::npos)
        return true;
    return false;
  }

  VM::test::TempDir m_dir;
  std::string m_old_home;
  std::wstring m_control;
  std::wstring m_save;
  std::string m_source;
  std::string m_metafile;
  VM::peer m_hash;
  StorageGrid* m_grid = nullptr;
  std::vector<std::string> m_reports;
};

TEST_F(StoredTaskDamage, AnUnchangedTaskReloadsWithoutACheck) {
  download_part(8);
  m_reports.clear();
  restart_kernel();
  auto t = task();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->control_data()->set_count(), 8u);
  EXPECT_TRUE(m_reports.empty()) << m_reports.front();
  finish_and_compare();
}

// A film put in place by hand and checked in by a rebuild (how a seed is
// made): the rebuild has read and hashed every piece, so the start that
// follows trusts the files as they stand; a file changed after the rebuild
// is still checked at that start.
TEST_F(StoredTaskDamage, AFilmCheckedInByARebuildStartsWithoutASecondCheck) {
  for (const bool changed_after : {false, true}) {
    SCOPED_TRACE(changed_after ? "changed after the rebuild" : "unchanged");
    TearDown();
    fs::remove_all(m_dir.path());
    SetUp();
    download_part(0, Ending::kKilled);
    run_checks();
    const std::string in_progress = wstring_to_string(m_save) + "movie.mp4.fc!";
    write_all(in_progress, read_all(m_source));
    auto t = task();
    ASSERT_TRUE(t);
    CVmTaskContainer::instance().open_task_files(t.get(), 1);
    for (uint32_t i = 0; i <= kPieces; ++i)
      FileSystem::CVmFileThread::run_pass();
    ASSERT_EQ(t->control_data()->set_count(), kPieces);
    if (changed_after) flip_piece(3);
    m_reports.clear();
    ASSERT_EQ(t->start(1281), 0);
    EXPECT_EQ(CVmStoredPieceChecks::instance().is_checking(m_hash), changed_after);
    run_checks();
    EXPECT_EQ(t->control_data()->set_count(), changed_after ? kPieces - 1 : kPieces);
    EXPECT_EQ(reported("1 of 12 recorded pieces failed their check"), changed_after);
    finish_and_compare();
  }
}

// Flipped bytes in stored pieces and a truncated data file: the pieces that
// no longer match their hash are dropped on load and fetched again; the
// others are kept.
TEST_F(StoredTaskDamage, DamagedStoredPiecesAreCheckedOnLoadAndFetchedAgain) {
  struct Case {
    const char* name;
    std::vector<uint32_t> flipped;
    uint64_t truncate_to;  // 0: no truncation
    uint32_t kept;
    bool kernel_restart;   // false: the same kernel starts the task again
  };
  const Case cases[] = {
      {"one flipped piece", {5}, 0, 7, true},
      {"three flipped pieces", {0, 3, 7}, 0, 5, true},
      {"truncated to 4 pieces", {}, 4 * kPiece, 4, true},
      {"flipped while the task stood still", {2}, 0, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    fs::remove_all(m_dir.path());
    SetUp();
    download_part(8);
    const std::string path = data_file();
    std::string bytes = read_all(path);
    for (uint32_t p : c.flipped)
      bytes[p * kPiece + 1000] = static_cast<char>(bytes[p * kPiece + 1000] ^ 0x5A);
    if (c.truncate_to != 0)
      bytes.resize(c.truncate_to);
    write_all(path, bytes);
    touch_later(path);
    m_reports.clear();
    if (c.kernel_restart)
      restart_kernel();
    auto t = task();
    ASSERT_TRUE(t);
    if (!c.kernel_restart) {
      ASSERT_EQ(t->start(1281), 0);
    }
    EXPECT_GT(run_checks(), 1);
    EXPECT_EQ(t->control_data()->set_count(), c.kept);
    for (uint32_t p : c.flipped)
      EXPECT_FALSE(t->control_data()->has_piece(p)) << p;
    EXPECT_TRUE(reported(std::to_string(8 - c.kept) + " of 8 recorded pieces failed their check"))
        << (m_reports.empty() ? "" : m_reports.front());
    // A piece that failed is never served to the player.
    for (uint32_t p : c.flipped) {
      std::string got(1000, '\0');
      EXPECT_EQ(task_read_data(m_hash, 0, L"movie.mp4", p * kPiece + 500, 1000, got.data()), -1) << p;
    }
    finish_and_compare();
  }
}

// The check of a changed task reads a few pieces per pool pass, so loading
// it and each pass stay short while other tasks and players are served.
// Until a piece is checked, a player's read checks it first: a good piece is
// served at once, a damaged one never.
TEST_F(StoredTaskDamage, TheCheckIsSteppedAndUncheckedPiecesAreCheckedBeforeAPlayerGetsThem) {
  download_part(8);
  flip_piece(5);
  m_reports.clear();
  restart_kernel();
  auto t = task();
  ASSERT_TRUE(t);
  // Nothing was read while loading: the record stands until its pieces are
  // checked.
  EXPECT_TRUE(CVmStoredPieceChecks::instance().is_checking(m_hash));
  EXPECT_EQ(CVmStoredPieceChecks::instance().remaining(m_hash), kPieces);
  EXPECT_EQ(t->control_data()->set_count(), 8u);
  CVmStoredPieceChecks::instance().run();
  EXPECT_EQ(CVmStoredPieceChecks::instance().remaining(m_hash), kPieces - CVmStoredPieceChecks::kPiecesPerPass);
  ASSERT_EQ(t->start(1281), 0);
  EXPECT_EQ(CVmStoredPieceChecks::instance().remaining(m_hash), kPieces - CVmStoredPieceChecks::kPiecesPerPass);

  const std::string source = read_all(m_source);
  std::string got;
  ASSERT_EQ(player_read(6 * kPiece + 100, 5000, got), 0);
  EXPECT_EQ(got, source.substr(6 * kPiece + 100, 5000));
  EXPECT_EQ(player_read(5 * kPiece + 500, 1000, got), -1);
  EXPECT_FALSE(t->control_data()->has_piece(5));
  EXPECT_TRUE(reported("stored piece 5 failed its check when read for the player"));

  EXPECT_EQ(run_checks(), 2);
  EXPECT_TRUE(reported("1 of 8 recorded pieces failed their check")) << m_reports.back();
  EXPECT_EQ(t->control_data()->set_count(), 7u);
  finish_and_compare();
}

// Data files changed under a running task (the fingerprint moves without a
// write of its own): the player's next read of a changed piece checks it and
// the piece is fetched again instead of being served.
TEST_F(StoredTaskDamage, APieceChangedUnderARunningTaskIsNotServedToThePlayer) {
  download_part(8);
  auto t = task();
  ASSERT_EQ(t->start(1281), 0);
  run_checks();
  const std::string source = read_all(m_source);
  std::string got;
  ASSERT_EQ(player_read(3 * kPiece, 4000, got), 0);
  EXPECT_EQ(got, source.substr(3 * kPiece, 4000));
  flip_piece(3);
  EXPECT_EQ(player_read(3 * kPiece, 4000, got), -1);
  EXPECT_FALSE(t->control_data()->has_piece(3));
  ASSERT_EQ(player_read(4 * kPiece, 4000, got), 0);
  EXPECT_EQ(got, source.substr(4 * kPiece, 4000));
  finish_and_compare();
}

// A kill after pieces reached the data files but before the control file
// recorded them (a kill between the two): the check on load looks at the
// pieces beyond the record first, so the first pass already keeps the intact
// ones and the task does not fetch them again; the record's own pieces are
// checked after them.
TEST_F(StoredTaskDamage, AfterAKillPiecesBeyondTheRecordAreCheckedFirstAndKept) {
  download_part(4);
  {
    const std::string source = read_all(m_source);
    std::fstream data(data_file(), std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(static_cast<std::streamoff>(6 * kPiece));
    data.write(source.data() + 6 * kPiece, static_cast<std::streamsize>(2 * kPiece));
  }
  touch_later(data_file());
  m_reports.clear();
  restart_kernel();
  auto t = task();
  ASSERT_TRUE(t);
  ASSERT_TRUE(CVmStoredPieceChecks::instance().is_checking(m_hash));
  EXPECT_EQ(t->control_data()->set_count(), 4u);
  CVmStoredPieceChecks::instance().run();
  EXPECT_TRUE(t->control_data()->has_piece(6) && t->control_data()->has_piece(7))
      << "the first pass keeps the pieces written after the last save";
  run_checks();
  EXPECT_EQ(t->control_data()->set_count(), 6u);
  EXPECT_TRUE(reported("0 of 4 recorded pieces failed their check"))
      << (m_reports.empty() ? "" : m_reports.back());
  EXPECT_TRUE(reported("2 intact pieces found beyond the record were kept"));
  finish_and_compare();
}

// A kill while the task runs: its record (state 1281, its checksum holding)
// was saved by the kernel itself, and the data files changed since only by
// the pieces it wrote after that save. Only the pieces beyond the record are
// read back, so a restart after a kill costs what may have changed; the
// recorded ones stand, and a player's read still checks each piece first, so
// a recorded piece changed behind the kernel's back is never served.
TEST_F(StoredTaskDamage, AfterAKillOfARunningTaskOnlyThePiecesBeyondTheRecordAreChecked) {
  download_part(4, Ending::kKilled);
  const std::string source = read_all(m_source);
  {
    std::fstream data(data_file(), std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(static_cast<std::streamoff>(6 * kPiece));
    data.write(source.data() + 6 * kPiece, static_cast<std::streamsize>(2 * kPiece));
  }
  flip_piece(1);
  m_reports.clear();
  restart_kernel();
  auto t = task();
  ASSERT_TRUE(t);
  ASSERT_TRUE(CVmStoredPieceChecks::instance().is_checking(m_hash));
  EXPECT_EQ(run_checks(),
            static_cast<int>((kPieces - 4 + CVmStoredPieceChecks::kPiecesPerPass - 1) /
                             CVmStoredPieceChecks::kPiecesPerPass))
      << "passes of the check: only the pieces beyond the record are read";
  EXPECT_EQ(t->control_data()->set_count(), 6u);
  EXPECT_TRUE(reported(
      "2 intact pieces found beyond the record were kept, 4 recorded pieces kept as recorded"))
      << (m_reports.empty() ? "" : m_reports.back());

  std::string got;
  EXPECT_EQ(player_read(1 * kPiece + 500, 1000, got), -1);
  EXPECT_FALSE(t->control_data()->has_piece(1));
  ASSERT_EQ(player_read(2 * kPiece + 500, 1000, got), 0);
  EXPECT_EQ(got, source.substr(2 * kPiece + 500, 1000));
  finish_and_compare();
}

// The metafile stored beside the control file is damaged: the task loads
// without it, and once it has its metafile again its stored pieces are
// checked against it and the good ones kept. A task added again after its
// control file was lost keeps the good pieces its data file still holds.
TEST_F(StoredTaskDamage, GoodStoredPiecesOutliveALostMetafileOrControlFile) {
  enum class Loss { kMetafileHalved, kMetafileEmptied, kControlFileDeleted };
  const std::pair<const char*, Loss> cases[] = {{"metafile halved", Loss::kMetafileHalved},
                                                {"metafile emptied", Loss::kMetafileEmptied},
                                                {"control file deleted, task added again", Loss::kControlFileDeleted}};
  for (const auto& [name, loss] : cases) {
    SCOPED_TRACE(name);
    TearDown();
    fs::remove_all(m_dir.path());
    SetUp();
    download_part(8);
    const std::string dat = control_file();
    std::string vmp = dat.substr(0, dat.size() - 4) + ".vmp";
    ASSERT_TRUE(fs::exists(vmp)) << vmp;
    if (loss == Loss::kControlFileDeleted) {
      fs::remove(dat);
      fs::remove(vmp);
    } else {
      std::string bytes = read_all(vmp);
      bytes.resize(loss == Loss::kMetafileHalved ? bytes.size() / 2 : 0);
      write_all(vmp, bytes);
    }
    m_reports.clear();
    restart_kernel();
    run_checks();
    if (loss == Loss::kControlFileDeleted) {
      ASSERT_FALSE(task());
      const std::wstring url = L"vmp://" + m_hash.to_hex_wide() + L"|vt=0|m=M43|sz=" + std::to_wstring(kSize) +
                               L"|crt=0|torrent=http://127.0.0.1/seed/movie.vmp|mn=movie";
      url_def::CVmTaskParam p;
      parse_task_param(url, p);
      ASSERT_EQ(CVmTaskContainer::instance().create_virtual_task(p, url, m_save, 1, 0, 0), 0);
    }
    auto t = task();
    ASSERT_TRUE(t) << "the task vanished";
    ASSERT_EQ(t->start(1281), 0);
    std::wstring seed = t->get_seed_file_name();
    ASSERT_EQ(t->on_vmp_file(seed, m_metafile.data(), static_cast<int32_t>(m_metafile.size()), 5,
                             L"http://127.0.0.1/seed/movie.vmp", 0),
              0);
    run_checks();
    EXPECT_EQ(t->control_data()->set_count(), 8u) << "good pieces lost";
    if (loss != Loss::kControlFileDeleted) {
      EXPECT_TRUE(reported("is damaged and was removed")) << (m_reports.empty() ? "" : m_reports.front());
    }
    const std::string source = read_all(m_source);
    std::string got;
    ASSERT_EQ(player_read(2 * kPiece + 10, 3000, got), 0);
    EXPECT_EQ(got, source.substr(2 * kPiece + 10, 3000));
    finish_and_compare();
  }
}

// A control file the loader refuses makes no task and stays in place as it
// was, data files untouched; a flipped byte that leaves the file readable
// loads the task, which finishes.
TEST_F(StoredTaskDamage, ADamagedControlFileMakesNoTaskAndStaysInPlace) {
  enum class Damage { kEmptied, kHalved, kOverwritten, kFlippedNearEnd };
  const std::pair<const char*, Damage> cases[] = {{"emptied", Damage::kEmptied},
                                                  {"halved", Damage::kHalved},
                                                  {"overwritten", Damage::kOverwritten},
                                                  {"flipped near the end", Damage::kFlippedNearEnd}};
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    TearDown();
    fs::remove_all(m_dir.path());
    SetUp();
    download_part(8);
    const std::string dat = control_file();
    ASSERT_FALSE(dat.empty());
    std::string bytes = read_all(dat);
    switch (damage) {
      case Damage::kEmptied: bytes.clear(); break;
      case Damage::kHalved: bytes.resize(bytes.size() / 2); break;
      case Damage::kOverwritten: bytes.assign(bytes.size(), '\x77'); break;
      case Damage::kFlippedNearEnd: bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 0x21); break;
    }
    write_all(dat, bytes);
    restart_kernel();
    run_checks();
    auto t = task();
    if (damage != Damage::kFlippedNearEnd) {
      EXPECT_FALSE(t) << "a task made from a control file the loader refuses";
      EXPECT_EQ(read_all(dat), bytes) << "the damaged control file was not left as it was";
      EXPECT_FALSE(fs::exists(dat + ".bad"));
      continue;
    }
    ASSERT_TRUE(t) << "the task vanished";
    finish_and_compare();
  }
}

// Writes that fail with ENOSPC: into the save folder (data file) or the
// control folder (control file). The task stops with error 3, the control
// file claims exactly what the data file holds, and once space is back the
// task resumes by itself on the kernel clock and finishes.
TEST_F(StoredTaskDamage, AFullFolderStopsTheTaskWhichResumesByItselfWhenSpaceIsBack) {
  const std::pair<const char*, std::string> cases[] = {{"save folder full", "velmorinVideo"},
                                                       {"control folder full", ".dat"}};
  for (const auto& [name, path_part] : cases) {
    SCOPED_TRACE(name);
    TearDown();
    fs::remove_all(m_dir.path());
    SetUp();
    VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
    VM::ScopedClock use(clock);
    download_part(4);
    auto t = task();
    ASSERT_EQ(t->start(1281), 0);
    FileSystem::CVmFaultyFileIo faulty;
    faulty.fail_writes(path_part, ENOSPC);
    FileSystem::set_file_io(&faulty);
    for (int i = 0; i < 3; ++i) {
      pass();
      CVmStorageRetry::instance().run();
    }
    EXPECT_GT(faulty.failed_writes(), 0);
    EXPECT_EQ(t->get_state(), 1282);
    EXPECT_EQ(t->get_last_error(), 3);
    EXPECT_TRUE(reported("disk full")) << (m_reports.empty() ? "" : m_reports.front());
    const uint32_t held = expect_claims_match_data();
    EXPECT_LT(held, kPieces);

    // Still full after the retry period: the task stays stopped.
    clock.advance(CVmStorageRetry::kRetryMs);
    CVmStorageRetry::instance().run();
    EXPECT_EQ(t->get_state(), 1282);
    EXPECT_EQ(t->get_last_error(), 3);

    faulty.clear();
    clock.advance(CVmStorageRetry::kRetryMs);
    CVmStorageRetry::instance().run();
    EXPECT_EQ(t->get_state(), 1281);
    EXPECT_EQ(t->get_last_error(), 0);
    EXPECT_TRUE(reported("storage writable again")) << m_reports.back();
    FileSystem::set_file_io(nullptr);
    for (int i = 0; i < 2; ++i)
      pass();
    expect_claims_match_data();

    restart_kernel();
    run_checks();
    auto reloaded = task();
    ASSERT_TRUE(reloaded);
    EXPECT_GE(reloaded->control_data()->set_count(), held);
    finish_and_compare();
  }
}

} // namespace
