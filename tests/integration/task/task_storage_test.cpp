// A virtual task runs against the real piece storage (file_system_*, its
// file pool and piece cache, passes of the file thread run by the test),
// fed by the grid stand-in from a local file. Player reads through
// task_read_data must equal dd of that file, a range not yet stored answers
// -1, and after a restart (storage and container dropped, control folder
// loaded again) the task comes back with the same state and pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "VM/VmTorrentParser.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/common/CVmSha1Engine.h"
#include "kernel/common/VmTempDir_test.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/VmFileSystem.h"

namespace {

constexpr uint64_t kPiece = 262144;

// Bencodes a string as its byte count, a colon and the bytes: "info" becomes 4:info. The count
// comes from size(), so zero bytes inside a digest are kept.
std::string bstr(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

// A single-file metafile of `data` with 256 KiB pieces.
std::string make_metafile(const std::string& name, const std::string& data) {
  std::string pieces;
  // The last piece may be short, hence the min. For kSize bytes the loop runs six times, the last
  // time over 12345 bytes, and pieces ends up 120 bytes long.
  for (size_t at = 0; at < data.size(); at += kPiece) {
    CVmSha1Engine sha;
    sha.update(data.data() + at, std::min<size_t>(kPiece, data.size() - at));
    char digest[20];
    sha.digest_to(digest, 20);
    pieces.append(digest, 20);
  }
  // Bencoded dictionaries need their keys in ascending order, here and in the outer one. The
  // i262144e must stay equal to kPiece, or the digests would not match the declared piece length.
  std::string info = "d" + bstr("length") + "i" + std::to_string(data.size()) + "e" + bstr("name") + bstr(name) +
                     bstr("piece length") + "i262144e" + bstr("pieces") + bstr(pieces) + "e";
  return "d" + bstr("announce") + bstr("http://127.0.0.1/announce") + bstr("info") + info + "e";
}

// Fixture with a private HOME, a random source file and a grid that serves from it. Tests move
// data by calling pass() and simulate a new kernel run with restart_kernel(); the folders and the
// source file outlive that restart.
class TaskOverStorage : public ::testing::Test {
protected:
  void SetUp() override {
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_dir.path().c_str(), 1);
    std::filesystem::create_directories(m_dir.file("Documents/velmorin/control"));
    std::filesystem::create_directories(m_dir.file("media"));
    m_control = string_to_wstring(m_dir.file("Documents/velmorin/control")) + L"/";
    m_source = m_dir.file("source.mp4");
    // The media file is made by dd, as the reads are checked against dd.
    run("dd if=/dev/urandom of=" + m_source + " bs=" + std::to_string(kSize) + " count=1 status=none");
    // count=1 makes dd do a single read, so a short read would leave a smaller file; this stops
    // the test before it compares against the wrong length.
    ASSERT_EQ(std::filesystem::file_size(m_source), kSize);
    // The caller of the factory owns the grid; m_grid only borrows the latest one so that the test
    // can run it and look at its reports.
    set_peers_factory([this](ITaskForNet& task) {
      auto grid = std::make_unique<CVmFakeGrid>(task, m_source, 2);
      m_grid = grid.get();
      return grid;
    });
    restart_kernel();
  }
  // The container goes before the storage, as in restart_kernel(). The factory captures this, so
  // it must not outlive the fixture.
  void TearDown() override {
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    set_peers_factory({});
    ::setenv("HOME", m_old_home.c_str(), 1);
  }

  // Returns everything the command wrote to standard output. Appending by count keeps zero bytes,
  // which random media data contains. If the command cannot be started the result is empty, and
  // the comparison fails.
  static std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
  // The iflag values make skip and count mean bytes and not blocks of 65536, so dd(kPiece + 7,
  // 65536) starts at byte 262151 exactly.
  std::string dd(uint64_t offset, size_t count) {
    return run("dd if=" + m_source + " iflag=skip_bytes,count_bytes bs=65536 skip=" + std::to_string(offset) +
               " count=" + std::to_string(count) + " status=none");
  }
  // The kernel stops and starts: tasks and piece storage are dropped and the
  // control folder is loaded again.
  void restart_kernel() {
    // Cleared first because dropping the tasks ends the life of the grid it points to; pass()
    // would otherwise run a dead object.
    m_grid = nullptr;
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    ASSERT_EQ(task_container_load_tasks(m_control), 0);
  }
  // The grid runs before the file thread, so pieces it hands over can be stored and read back
  // after the same pass. Without a grid, only the file thread runs.
  void pass() {
    if (m_grid)
      m_grid->run();
    FileSystem::CVmFileThread::run_pass();
    FileSystem::CVmFileThread::run_pass();
  }
  // The string is sized beforehand because task_read_data writes straight into it. Refilling it
  // with zeros keeps bytes of an earlier read from passing as this one's.
  int32_t read(const VM::peer& hash, uint64_t offset, size_t n, std::string& out) {
    out.assign(n, '\0');
    return task_read_data(hash, 0, L"movie.mp4", offset, static_cast<int32_t>(n), out.data());
  }

  // 1323065 bytes: five full pieces and a sixth of 12345 bytes, so the short last piece is tested
  // too.
  static constexpr uint64_t kSize = 5 * kPiece + 12345;
  VM::test::TempDir m_dir;
  std::string m_old_home;
  std::wstring m_control;
  std::string m_source;
  CVmFakeGrid* m_grid = nullptr;
};

TEST_F(TaskOverStorage, ReadsMatchDdMissingRangesAnswerMinusOneAndARestartKeepsTheState) {
  const std::wstring hex = L"00112233445566778899AABBCCDDEEFF00112233";
  const VM::peer hash = peer_from_hex_wide(hex);
  const std::wstring url = L"vmp://" + hex + L"|vt=0|m=M1|sz=" + std::to_wstring(kSize) +
                           L"|crt=0|torrent=null.vmp|mn=movie";
  url_def::CVmTaskParam p;
  parse_task_param(url, p);
  auto& container = CVmTaskContainer::instance();
  ASSERT_EQ(container.create_virtual_task(p, url, string_to_wstring(m_dir.file("media")) + L"/", 0, 0, 0), 0);
  ITaskForApp* task = container.find_task(hash);
  ASSERT_NE(task, nullptr);
  ASSERT_EQ(task->start(1281), 0);
  ASSERT_NE(m_grid, nullptr);

  std::string got;
  // The range lies wholly inside piece 3. The failed read also reports that piece as missing to
  // the grid, which is why the next pass starts there and not at piece 0.
  EXPECT_EQ(read(hash, 3 * kPiece + 10, 70000, got), -1);
  ASSERT_EQ(m_grid->m_missing_reports.size(), 1u);
  EXPECT_EQ(m_grid->m_missing_reports[0].begin, 3u);

  pass(); // pieces 3 and 4 first
  ASSERT_EQ(read(hash, 3 * kPiece + 10, 70000, got), 0);
  EXPECT_EQ(got, dd(3 * kPiece + 10, 70000));
  // 100 bytes on each side of the border between pieces 0 and 1: one missing piece fails the whole
  // read.
  EXPECT_EQ(read(hash, kPiece - 100, 200, got), -1); // piece 0 is not there yet
  pass();                                            // pieces 5 and 0
  pass();                                            // pieces 1 and 2
  dynamic_cast<ITaskForNet*>(task)->on_timer();
  EXPECT_EQ(task->get_download_progress(), 1000u);
  // The offsets cover the start, a border between pieces, an unaligned start inside piece 2, and
  // the end, where 53191 bytes come from piece 4 and 12345 from piece 5.
  for (uint64_t offset : {uint64_t{0}, kPiece - 100, 2 * kPiece + 5, kSize - 65536}) {
    ASSERT_EQ(read(hash, offset, 65536, got), 0) << offset;
    EXPECT_EQ(got, dd(offset, 65536)) << offset;
  }
  // Only 10 of the 20 bytes exist; the read is refused as a whole and not cut short.
  EXPECT_EQ(read(hash, kSize - 10, 20, got), -1); // past the end

  restart_kernel();
  // The raw task pointer from before the restart is dead, so the task is looked up again by its
  // hash.
  auto reloaded = container.find_task_shared(hash);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->get_state(), 1283); // finished tasks come back as seeds
  EXPECT_EQ(reloaded->copy_bitfield().to_string(), "111111");
  EXPECT_EQ(reloaded->get_download_progress(), 1000u);
  EXPECT_EQ(reloaded->get_task_url(), url);
  // No pass runs after the restart, so these bytes come from what was stored before it.
  for (uint64_t offset : {uint64_t{0}, 4 * kPiece + 3}) {
    ASSERT_EQ(read(hash, offset, 65536, got), 0) << offset;
    EXPECT_EQ(got, dd(offset, 65536)) << offset;
  }
}

TEST_F(TaskOverStorage, AMetafileDeliveredByTheGridIsStoredAndTheTaskReloadsWithIt) {
  std::ifstream in(m_source, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string metafile = make_metafile("movie.mp4", data);
  VM::torrent_file parsed(reinterpret_cast<const uint8_t*>(metafile.data()), static_cast<int32_t>(metafile.size()));
  ASSERT_TRUE(parsed.is_valid());
  // The task's hash is the metafile's own info hash, so the metafile delivered later belongs to
  // this task.
  const VM::peer hash(parsed.m_info_hash.data(), 20);
  const std::wstring url = L"vmp://" + hash.to_hex_wide() + L"|vt=0|m=M2|sz=" + std::to_wstring(kSize) +
                           L"|crt=0|torrent=http://127.0.0.1/seed/movie.vmp|mn=movie";
  url_def::CVmTaskParam p;
  parse_task_param(url, p);
  auto& container = CVmTaskContainer::instance();
  ASSERT_EQ(container.create_virtual_task(p, url, string_to_wstring(m_dir.file("media")) + L"/", 0, 0, 0), 0);
  auto task = std::dynamic_pointer_cast<CVmVirtualTask>(container.find_task_shared(hash));
  ASSERT_TRUE(task);
  ASSERT_EQ(task->start(1281), 0);
  EXPECT_TRUE(task->get_vmp_path().empty());

  // The grid's HTTP source hands over the metafile: checked, stored in the
  // control folder beside the control file, and storage opens the files.
  std::wstring path = task->get_seed_file_name();
  // 14 is the length of the text. The refusal must leave no file behind, and the task must still
  // accept the proper metafile next.
  EXPECT_EQ(task->on_vmp_file(path, "not a metafile", 14, 5, L"http://127.0.0.1/seed/movie.vmp", 0), -1);
  EXPECT_FALSE(std::filesystem::exists(wstring_to_string(path)));
  ASSERT_EQ(task->on_vmp_file(path, metafile.data(), static_cast<int32_t>(metafile.size()), 5,
                              L"http://127.0.0.1/seed/movie.vmp", 0),
            0);
  EXPECT_EQ(task->get_vmp_path(), m_control + std::filesystem::path(wstring_to_string(path)).filename().wstring());
  EXPECT_TRUE(std::filesystem::exists(wstring_to_string(task->get_vmp_path())));
  // Storage knows the length as soon as the metafile is accepted, before any pass has delivered a
  // piece.
  EXPECT_EQ(file_system_get_task_len(hash), kSize);

  // Two pieces a pass make room for eight, enough for all six.
  for (int i = 0; i < 4; ++i)
    pass();
  task->on_timer();
  EXPECT_EQ(task->get_download_progress(), 1000u);
  std::vector<CSubFileInfo> files;
  ASSERT_EQ(task_get_subfile_infos(hash, files), 0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, L"movie.mp4");
  EXPECT_EQ(files[0].length, kSize);
  std::string got;
  ASSERT_EQ(read(hash, kPiece + 7, 65536, got), 0);
  EXPECT_EQ(got, dd(kPiece + 7, 65536));

  restart_kernel();
  auto reloaded = std::dynamic_pointer_cast<CVmVirtualTask>(container.find_task_shared(hash));
  ASSERT_TRUE(reloaded);
  EXPECT_FALSE(reloaded->get_vmp_path().empty()); // loaded with its stored metafile
  EXPECT_EQ(reloaded->get_download_progress(), 1000u);
  EXPECT_EQ(reloaded->get_state(), 1283);
  ASSERT_EQ(read(hash, kSize - 65536, 65536, got), 0);
  EXPECT_EQ(got, dd(kSize - 65536, 65536));
}

} // namespace
