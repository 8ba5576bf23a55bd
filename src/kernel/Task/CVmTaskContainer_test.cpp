#include "kernel/Task/CVmTaskContainer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/Task/CVmEntityTask.h"
#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmUtf.h"
#include "foundation/VmHome.h"
#include "kernel/fcb/CVpPersist.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/VmConfig.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kTaskContainerPiece = 262144;

std::wstring hash_text(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040d", n);
  return string_to_wstring(buf);
}

std::wstring task_container_vod_url(int n, uint64_t size, const std::wstring& extra = L"") {
  return L"vmp://" + hash_text(n) + L"|auto=4|vt=0|c=|m=M" + std::to_wstring(n) + L"|ts=" + std::to_wstring(size) +
         L"|sz=" + std::to_wstring(size) + L"|td=0|crt=0|torrent=null.vmp|mn=movie%E5%BD%B1" + std::to_wstring(n) + extra;
}

std::wstring task_container_episode_url(int n, int idx) {
  return L"vmp://" + hash_text(n) + L"|vt=1|m=M|sz=1000|torrent=null.vmp|mn=ep" + std::to_wstring(idx) +
         L"|fn=Show|jv=1|jm=SHOWKEY|idx=" + std::to_wstring(idx);
}

class TaskContainer : public ::testing::Test {
protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() /
             ("vm_task_c_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root / "control");
    fs::create_directories(m_root / "media");
    // Loading empties the kernel's serv folder: keep it inside the test's root.
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_root.c_str(), 1);
    m_control = string_to_wstring((m_root / "control").string()) + L"/";
    fake_fs::reset();
    set_peers_factory({});
    container().reset_for_tests();
    container().load_tasks(m_control);
  }
  void TearDown() override {
    container().reset_for_tests();
    set_peers_factory({});
    fake_fs::reset();
    ::setenv("HOME", m_old_home.c_str(), 1);
    fs::remove_all(m_root);
  }
  static CVmTaskContainer& container() { return CVmTaskContainer::instance(); }
  int32_t add(const std::wstring& url) {
    url_def::CVmTaskParam p;
    parse_task_param(url, p);
    return container().create_virtual_task(p, url, string_to_wstring((m_root / "media").string()) + L"/", 0, 0, 0);
  }
  size_t count_files(const std::string& ext) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(m_root / "control"))
      n += e.path().extension() == ext ? 1 : 0;
    return n;
  }
  // A "media file" of n bytes with a recognisable pattern.
  std::string make_source(uint64_t n) {
    std::string path = (m_root / "source.bin").string();
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(7);
    for (uint64_t i = 0; i < n; ++i)
      out.put(static_cast<char>(rng()));
    return path;
  }
  std::string read_source(const std::string& path, uint64_t offset, size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    return s;
  }
  // A film of `size` bytes fetched whole through the installed grid factory,
  // then the kernel's start as it runs: the stored tasks loaded and started
  // in one step. Answers the loaded task (null when a step failed).
  std::shared_ptr<ITaskForApp> reload_a_finished_film(int n, uint64_t size) {
    if (add(task_container_vod_url(n, size)) != 0) return {};
    const VM::peer hash = peer_from_hex_wide(hash_text(n));
    auto* task = container().find_task(hash);
    if (task == nullptr || task->start(1281) != 0) return {};
    task->get_peers()->run();
    dynamic_cast<ITaskForNet*>(task)->on_timer();
    EXPECT_EQ(task->get_download_progress(), 1000u);

    container().reset_for_tests();
    fake_fs::reset();
    EXPECT_EQ(container().load_tasks(m_control), 0);
    auto loaded = container().find_task_shared(hash);
    if (loaded) EXPECT_EQ(loaded->get_download_progress(), 1000u);
    return loaded;
  }

  fs::path m_root;
  std::string m_old_home;
  std::wstring m_control;
};

TEST_F(TaskContainer, AddCreatesControlFileAndSecondAddAnswersOne) {
  ASSERT_EQ(add(task_container_vod_url(1, 1000000)), 0);
  EXPECT_EQ(count_files(".dat"), 1u);
  EXPECT_EQ(add(task_container_vod_url(1, 1000000)), 1);
  EXPECT_EQ(count_files(".dat"), 1u); // nothing duplicated
  ASSERT_EQ(add(task_container_vod_url(2, 5)), 0);
  EXPECT_EQ(task_container_list_tasks(), wstring_to_string(hash_text(1)) + wstring_to_string(hash_text(2)));
  EXPECT_EQ(task_container_count_media_tasks(), 2);
  auto* task = container().find_task(peer_from_hex_wide(hash_text(1)));
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->get_name(), L"movie\u5f711"); // percent-decoded UTF-8
  EXPECT_EQ(task->get_state(), 1282);
  EXPECT_EQ(task->get_task_type(), 5);
  EXPECT_NE(task->get_statistic_info(), nullptr);

  container().remove_task(peer_from_hex_wide(hash_text(1)), true);
  EXPECT_FALSE(task_exists(peer_from_hex_wide(hash_text(1))));
  EXPECT_EQ(count_files(".dat"), 1u); // its control file went with it
}

TEST_F(TaskContainer, EntryPointsAnswerNoTaskValues) {
  VM::peer none = peer_from_hex_wide(hash_text(99));
  char buf[4];
  int32_t a = 7, b = 8;
  uint64_t count = 5;
  std::vector<CSubFileInfo> files{CSubFileInfo{L"keep", 0, 0}};
  bool multi = true;
  int32_t jm = 3;
  uint64_t size = 9;
  CVpBitField bits;
  EXPECT_EQ(task_read_data(none, 0, L"f", 0, 4, buf), -1);
  EXPECT_EQ(task_read_buffer(none, L"f", 0, 4, 0, buf), -1);
  EXPECT_EQ(task_get_downloaded_subpieces_by_offset(none, L"f", 0, 4, a, b), -1);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(task_notify_piece_written(none, 0, 0), 0);
  EXPECT_EQ(task_set_position(none, 0, L"f"), -1);
  EXPECT_FALSE(task_bitfield_has_piece(none, 0, 0));
  EXPECT_TRUE(task_bitfield_has_range(none, 0, 3, count));
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(task_get_head_bitfield(none)->bit_total(), 0u);
  EXPECT_EQ(task_copy_head_bitfield(none).bit_total(), 0u);
  EXPECT_EQ(task_mark_head_piece(none, 0, true), -1);
  EXPECT_EQ(task_free_chunk(none, 0), -1);
  EXPECT_EQ(task_get_subfile_length(none, 0), -1);
  EXPECT_EQ(task_container_set_cycle_rate(none, 1, 100), -1);
  EXPECT_EQ(task_get_m3u8(none), "");
  EXPECT_EQ(task_get_live_chunk_size(none, 1), 0u);
  EXPECT_EQ(task_get_subfile_infos(none, files), -1);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_FALSE(task_get_flash_bitfield(none, multi, jm, size, bits));
  EXPECT_EQ(jm, 3);
  EXPECT_EQ(task_get_media_key_class(none), -1);
}

// Storage reads the head bitfield only through the copy: it must follow the
// marks and a wholesale replacement, and stay the caller's after either.
TEST_F(TaskContainer, HeadBitfieldCopyFollowsMarksAndReplacement) {
  ASSERT_EQ(add(task_container_vod_url(1, 4 * kTaskContainerPiece)), 0);
  const VM::peer hash = peer_from_hex_wide(hash_text(1));
  auto task = container().find_task_shared(hash);
  ASSERT_NE(task, nullptr);
  ASSERT_EQ(task->set_head_bitfield(CVpBitField(4)), 0);
  ASSERT_EQ(task_mark_head_piece(hash, 1, true), 0);
  ASSERT_EQ(task_mark_head_piece(hash, 3, true), 0);
  CVpBitField copy = task_copy_head_bitfield(hash);
  EXPECT_EQ(copy.to_string(), "0101");
  EXPECT_EQ(task_mark_head_piece(hash, 4, true), -1); // out of range: unchanged
  ASSERT_EQ(task_mark_head_piece(hash, 1, false), 0);
  EXPECT_EQ(copy.to_string(), "0101"); // a snapshot, not a view
  EXPECT_EQ(task_copy_head_bitfield(hash).to_string(), "0001");
  CVpBitField wider(6);
  wider.Set(5);
  ASSERT_EQ(task->set_head_bitfield(wider), 0);
  EXPECT_EQ(task_copy_head_bitfield(hash).to_string(), "000001");
}

TEST_F(TaskContainer, FakeGridFeedsReadsThatMatchTheSourceAndMissingRangesAnswerMinusOne) {
  const uint64_t size = 5 * kTaskContainerPiece + 12345;
  std::string source = make_source(size);
  CVmFakeGrid* grid = nullptr;
  set_peers_factory([&](ITaskForNet& task) {
    auto g = std::make_unique<CVmFakeGrid>(task, source, 2);
    grid = g.get();
    return g;
  });
  ASSERT_EQ(add(task_container_vod_url(3, size)), 0);
  VM::peer hash = peer_from_hex_wide(hash_text(3));
  auto* task = container().find_task(hash);
  ASSERT_EQ(task->start(1281), 0);
  ASSERT_NE(grid, nullptr);

  std::vector<char> buf(70000);
  // Nothing stored yet: -1, and the grid is pointed at the missing pieces.
  EXPECT_EQ(task_read_data(hash, 0, L"movie", 3 * kTaskContainerPiece + 10, 70000, buf.data()), -1);
  ASSERT_EQ(grid->m_missing_reports.size(), 1u);
  EXPECT_EQ(grid->m_missing_reports[0].begin, 3u);
  EXPECT_EQ(grid->m_missing_reports[0].end, 3u);

  grid->run(); // pieces 3 and 4, fetched first
  EXPECT_TRUE(task_bitfield_has_piece(hash, 3, 4));
  EXPECT_FALSE(task_bitfield_has_piece(hash, 0, 3));
  EXPECT_EQ(grid->m_notified, 2);
  ASSERT_EQ(task_read_data(hash, 0, L"movie", 3 * kTaskContainerPiece + 10, 70000, buf.data()), 0);
  EXPECT_EQ(std::string(buf.data(), 70000),
            read_source(source, 3 * kTaskContainerPiece + 10, 70000));
  // A read across into a piece not yet stored is all or nothing.
  EXPECT_EQ(task_read_data(hash, 0, L"movie", 5 * kTaskContainerPiece - 100, 200, buf.data()), -1);

  for (int i = 0; i < 3; ++i)
    grid->run();
  task->get_download_progress();
  dynamic_cast<ITaskForNet*>(task)->on_timer();
  EXPECT_EQ(task->get_download_progress(), 1000u);
  for (uint64_t offset : {uint64_t{0}, kTaskContainerPiece - 5, size - 1000}) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(1000, size - offset));
    ASSERT_EQ(task_read_buffer(hash, L"movie", offset, static_cast<int32_t>(n), 0, buf.data()), 0);
    EXPECT_EQ(std::string(buf.data(), n), read_source(source, offset, n)) << offset;
  }
  uint64_t count = 0;
  EXPECT_FALSE(task_bitfield_has_range(hash, 0, 5, count));
  EXPECT_EQ(count, 6u);
  EXPECT_TRUE(task_bitfield_has_range(hash, 0, 5, count));
}

TEST_F(TaskContainer, StoredTasksReloadWithTheirState) {
  const uint64_t size = 4 * kTaskContainerPiece;
  std::string source = make_source(size);
  set_peers_factory([&](ITaskForNet& task) { return std::make_unique<CVmFakeGrid>(task, source, 1); });
  ASSERT_EQ(add(task_container_vod_url(4, size)), 0);
  ASSERT_EQ(add(task_container_vod_url(5, size)), 0);
  VM::peer h4 = peer_from_hex_wide(hash_text(4)), h5 = peer_from_hex_wide(hash_text(5));
  auto* t4 = container().find_task(h4);
  t4->start(1281);
  t4->get_peers()->run();
  t4->get_peers()->run();
  dynamic_cast<ITaskForNet*>(t4)->on_timer(); // flushes the piece bits
  container().find_task(h5)->set_privilege(3);

  // A restart: the container forgets everything, then loads the folder.
  container().reset_for_tests();
  fake_fs::reset();
  ASSERT_EQ(container().load_tasks(m_control), 0);
  auto r4 = container().find_task_shared(h4);
  auto r5 = container().find_task_shared(h5);
  ASSERT_TRUE(r4 && r5);
  EXPECT_EQ(r4->get_state(), 1281); // running tasks start again
  EXPECT_EQ(r5->get_state(), 1282);
  EXPECT_EQ(r5->get_privilege(), 3000);
  EXPECT_EQ(r4->copy_bitfield().to_string(), "1100");
  EXPECT_EQ(r4->get_download_progress(), 500u);
  EXPECT_EQ(r4->get_name(), L"movie\u5f714");
  EXPECT_EQ(r4->get_task_url(), task_container_vod_url(4, size));

  // A copy of a control file under another name does not make a second task.
  for (auto& e : fs::directory_iterator(m_root / "control"))
    if (e.path().extension() == ".dat") {
      fs::copy_file(e.path(), m_root / "control" / ("zz_" + e.path().filename().string()));
      break;
    }
  container().reset_for_tests();
  ASSERT_EQ(container().load_tasks(m_control), 0);
  EXPECT_EQ(container().list_tasks().size(), 2u);
}

// A finished film loaded at start is started as a paused seed in the same
// step, so it has its peer grid before any read. A player's read that finds
// one of its stored pieces changed on disk takes the piece from the task, or
// the task goes on counting the film whole, never fetches the piece and
// every later read ends at it.
TEST_F(TaskContainer, APieceLostFromAFinishedTaskLoadedAtStartIsFetchedAgain) {
  const uint64_t size = 4 * kTaskContainerPiece;
  std::string source = make_source(size);
  set_peers_factory(
      [&](ITaskForNet& task) { return std::make_unique<CVmFakeGrid>(task, source, 4); });
  auto loaded = reload_a_finished_film(6, size);
  ASSERT_TRUE(loaded);
  const VM::peer hash = peer_from_hex_wide(hash_text(6));
  ASSERT_NE(loaded->get_peers(), nullptr) << "started with its load";
  EXPECT_EQ(loaded->get_state(), 1283);

  EXPECT_EQ(task_erase_piece(hash, 2), 0);
  EXPECT_FALSE(task_bitfield_has_piece(hash, 2, 2));
  dynamic_cast<ITaskForNet*>(loaded.get())->on_timer();
  EXPECT_LT(loaded->get_download_progress(), 1000u);
  EXPECT_EQ(loaded->get_state(), 1281) << "the task started again for the lost piece";
  loaded->get_peers()->run();
  dynamic_cast<ITaskForNet*>(loaded.get())->on_timer();
  EXPECT_EQ(loaded->get_download_progress(), 1000u);
}

// The application's play road starts a finished film the kernel's start has
// loaded and made a paused seed. It stays running, and a piece a read then
// finds changed is asked of the grid's sources again (otherwise the player's
// read ends at it for good).
TEST_F(TaskContainer, AFinishedTaskARequestStartsBeforeTheStoredTasksStartAsksForALostPieceAgain) {
  const uint64_t size = 4 * kTaskContainerPiece;
  std::string source = make_source(size);
  class CountingGrid : public CVmFakeGrid {
  public:
    CountingGrid(ITaskForNet& task, std::string data, int& resumes)
        : CVmFakeGrid(task, std::move(data), 4), m_resumes(resumes) {}
    void resume(bool announce) override {
      ++m_resumes;
      CVmFakeGrid::resume(announce);
    }

  private:
    int& m_resumes;
  };
  int resumes = 0;
  set_peers_factory(
      [&](ITaskForNet& task) { return std::make_unique<CountingGrid>(task, source, resumes); });
  auto loaded = reload_a_finished_film(7, size);
  ASSERT_TRUE(loaded);
  const VM::peer hash = peer_from_hex_wide(hash_text(7));
  EXPECT_EQ(loaded->get_state(), 1283);
  ASSERT_EQ(loaded->start(1281), 0); // the play request
  EXPECT_EQ(loaded->get_state(), 1281) << "the request's start stands";

  resumes = 0;
  EXPECT_EQ(task_erase_piece(hash, 2), 0);
  dynamic_cast<ITaskForNet*>(loaded.get())->on_timer();
  EXPECT_LT(loaded->get_download_progress(), 1000u);
  EXPECT_EQ(resumes, 1) << "the grid asks its sources for the lost piece";
  loaded->get_peers()->run();
  dynamic_cast<ITaskForNet*>(loaded.get())->on_timer();
  EXPECT_EQ(loaded->get_download_progress(), 1000u);
}

// A kill in the middle of a save leaves the save's temporary file beside the
// last whole one. A task whose add was answered has its control file whole
// and comes back; what interrupted saves left is gone after the next start
// (it stayed in the control folder for good, one file per kill).
TEST_F(TaskContainer, AKillDuringASaveKeepsTheAnsweredTaskAndItsLeftoversGoAtTheNextStart) {
  ASSERT_EQ(add(task_container_vod_url(8, 4 * kTaskContainerPiece)), 0); // answered
  ASSERT_EQ(count_files(".dat"), 1u);
  fs::path dat;
  for (auto& e : fs::directory_iterator(m_root / "control"))
    if (e.path().extension() == ".dat") dat = e.path();
  const auto whole = fs::file_size(dat);
  // Its next save killed half-way; a new task's first save killed before
  // its rename; a description's save killed likewise.
  fs::copy_file(dat, dat.string() + ".tmp");
  fs::resize_file(dat.string() + ".tmp", whole / 2);
  std::ofstream(m_root / "control" / "1_2_never_answered.dat.tmp", std::ios::binary)
      << std::string(40, '\1');
  std::ofstream(m_root / "control" / "1_2_SHOWKEY.json.tmp") << "{\"ret\":";

  container().reset_for_tests();
  fake_fs::reset();
  ASSERT_EQ(container().load_tasks(m_control), 0);
  ASSERT_EQ(container().list_tasks().size(), 1u);
  EXPECT_NE(container().find_task(peer_from_hex_wide(hash_text(8))), nullptr);
  EXPECT_EQ(count_files(".tmp"), 0u);
}

TEST_F(TaskContainer, TwoEpisodesShareOneFatherWhoseDescriptionListsBoth) {
  ASSERT_EQ(add(task_container_episode_url(10, 0)), 0);
  ASSERT_EQ(add(task_container_episode_url(11, 1)), 0);
  EXPECT_EQ(count_files(".json"), 1u);
  VM::peer father_id = CVmTaskContainer::father_id_of(L"SHOWKEY");
  auto father = std::dynamic_pointer_cast<CVmFatherTask>(container().find_task_shared(father_id));
  ASSERT_TRUE(father);
  EXPECT_EQ(father->get_sub_task_count(), 2);
  EXPECT_EQ(father->get_name(), L"Show");
  json_flat_map m;
  ASSERT_EQ(json_flatten_file(father->get_json_path(), m), 0);
  EXPECT_EQ(m[".ret.tornum"], "2");
  EXPECT_EQ(m[".ret.tors[0].hashid"], wstring_to_string(hash_text(10)));
  EXPECT_EQ(m[".ret.tors[1].hashid"], wstring_to_string(hash_text(11)));
  EXPECT_EQ(container().find_task(peer_from_hex_wide(hash_text(11)))->get_index(), 1);
  EXPECT_EQ(container().find_task(peer_from_hex_wide(hash_text(10)))->get_name(), L"Show-ep0");
  // Fathers stay out of the media listing.
  EXPECT_EQ(task_container_list_tasks().size(), 80u);
  EXPECT_EQ(father->get_statistic_info(), nullptr); // a father keeps no statistics

  container().reset_for_tests();
  ASSERT_EQ(container().load_tasks(m_control), 0);
  auto reloaded = std::dynamic_pointer_cast<CVmFatherTask>(container().find_task_shared(father_id));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->get_sub_task_count(), 2);

  // Removing the father removes its episodes and its description.
  container().remove_task(father_id, true);
  EXPECT_TRUE(container().list_tasks().empty());
  EXPECT_EQ(count_files(".json"), 0u);
}

// What a restart's load leaves in the dump (categories 11 and 14) and in the
// log: the steps in order, the counts of stored files and each task's state.
TEST_F(TaskContainer, LoadingStoredTasksTracesItsStepsInTheDumpAndTheLog) {
  ASSERT_EQ(add(task_container_vod_url(4, 4 * kTaskContainerPiece)), 0);
  ASSERT_EQ(add(task_container_episode_url(10, 0)), 0);
  container().reset_for_tests();
  fake_fs::reset();

  ASSERT_EQ(kernel_home_ensure(), 0);
  config_set_int(206 + 11, 1);
  config_set_int(206 + 14, 1);
  config_set_int(240, 7);
  ASSERT_EQ(CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual), 0);
  ASSERT_EQ(CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual), 0);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(container().load_tasks(m_control), 0);
  const std::string dump = ::testing::internal::GetCapturedStdout();
  CVmLogManager::instance().runnable()->run_pass();
  std::ifstream in(kernel_home_dir_narrow() + "/VelmorinService.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CVmLogManager::destroy_instance();
  CVmConditionDump::destroy_instance();
  for (int item : {206 + 11, 206 + 14})
    config_set_int(item, 0);
  config_set_int(240, 3);

  // The serv folder is emptied before the stored files are read.
  const size_t start_clear = dump.find("start clear serv|");
  const size_t end_clear = dump.find("end clear serv|");
  const size_t task_start = dump.find("[load task start]");
  const size_t task_end = dump.find("[load task end]");
  ASSERT_NE(start_clear, std::string::npos) << dump;
  ASSERT_NE(end_clear, std::string::npos) << dump;
  ASSERT_NE(task_start, std::string::npos) << dump;
  ASSERT_NE(task_end, std::string::npos) << dump;
  EXPECT_LT(start_clear, end_clear);
  EXPECT_LT(end_clear, task_start);
  EXPECT_LT(task_start, task_end);
  // Nothing finished: the stopped entity tasks are the seed candidates.
  EXPECT_NE(dump.find("start unfinished task seed in task container|"), std::string::npos) << dump;

  EXPECT_NE(log.find("462|1|"), std::string::npos) << log; // one description file
  EXPECT_NE(log.find("463|2|"), std::string::npos) << log; // two control files
  const std::string h4 = peer_from_hex_wide(hash_text(4)).to_hex();
  EXPECT_NE(log.find("402|" + h4 + "|1282|0|"), std::string::npos) << log;
}

TEST_F(TaskContainer, BadRequestsAreRefusedWithoutSideEffects) {
  url_def::CVmTaskParam p;
  parse_task_param(L"vmp://" + hash_text(20) + L"|vt=1|m=M|sz=5|torrent=t|mn=n", p); // no fn/jv/jm
  EXPECT_EQ(container().create_virtual_task(p, L"", L"/tmp/", 0, 0, 0), -1);
  EXPECT_TRUE(container().list_tasks().empty());
  EXPECT_EQ(count_files(".dat"), 0u);
}

// ---- Stored metafiles of add-movie tasks across a restart ----

// A metafile of one file `name` of `length` bytes in 262,144-byte pieces.
std::string metafile(const std::string& name, uint64_t length) {
  auto bstr = [](const std::string& text) { return std::to_string(text.size()) + ":" + text; };
  const uint64_t pieces = (length + kTaskContainerPiece - 1) / kTaskContainerPiece;
  const std::string info = "d" + bstr("length") + "i" + std::to_string(length) + "e" + bstr("name") + bstr(name) +
                           bstr("piece length") + "i262144e" + bstr("pieces") + bstr(std::string(20 * pieces, 'h')) +
                           "e";
  return "d" + bstr("announce") + bstr("http://t/a") + bstr("info") + info + "e";
}

class StoredMetafiles : public TaskContainer {
protected:
  void SetUp() override {
    TaskContainer::SetUp();
    CVmEntityTask::register_with_factory();
  }
  // Writes `content` at `path` (under the test root) and adds it the way the
  // add-movie command does; the task's hash, or a zero id on failure.
  VM::peer add_movie(const std::string& path, const std::string& content) {
    const fs::path file = m_root / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    message::movie record;
    record.sub_index = -1;
    record.file_path = string_to_wstring(file.string());
    record.url = L"movie";
    record.save_path = string_to_wstring((m_root / "media").string()) + L"/";
    VM::peer hash;
    EXPECT_EQ(container().add_task(record, hash), 0) << path;
    return hash;
  }
  void restart() {
    container().reset_for_tests();
    fake_fs::reset();
    ASSERT_EQ(container().load_tasks(m_control), 0);
  }
  // The reloaded task still has its metafile: an entity task with its pieces.
  void expect_entity(const VM::peer& hash, uint32_t pieces, const std::string& what) {
    auto task = container().find_task_shared(hash);
    ASSERT_TRUE(task) << what;
    EXPECT_EQ(task->get_task_type(), 2) << what;
    EXPECT_EQ(task->copy_bitfield().bit_total(), pieces) << what;
    EXPECT_EQ(is_regular_file(task->get_vmp_path()), 0) << what;
  }
};

TEST_F(StoredMetafiles, AMetafileOfAnyExtensionComesBackAfterARestart) {
  struct Case {
    const char* path;
    uint64_t length;
  } cases[] = {{"in/a.torrent", 600000}, {"in/b", 300000}, {"in/c.vmp", 900000}, {"in/d.seed.torrent", 100}};
  std::vector<VM::peer> hashes;
  for (const auto& c : cases)
    hashes.push_back(add_movie(c.path, metafile(fs::path(c.path).filename().string(), c.length)));
  restart();
  for (size_t i = 0; i < std::size(cases); ++i)
    expect_entity(
        hashes[i],
        static_cast<uint32_t>((cases[i].length + kTaskContainerPiece - 1) / kTaskContainerPiece),
        cases[i].path);
  EXPECT_EQ(count_files(".vmp"), std::size(cases));
}

// The loader looks for "<stem>.vmp" beside "<stem>.dat" only: without it the
// task is rebuilt from its URL alone, and an added movie's bare URL makes
// no task; nothing is deleted.
TEST_F(StoredMetafiles, AControlFileWithoutItsVmpLoadsWithoutASeed) {
  const VM::peer x = add_movie("in/x.torrent", metafile("x", 600000));
  fs::rename(m_root / "control" / "x.vmp", m_root / "control" / "x.torrent");
  restart();
  EXPECT_FALSE(container().find_task_shared(x));
  EXPECT_TRUE(fs::exists(m_root / "control" / "x.torrent"));
  EXPECT_TRUE(fs::exists(m_root / "control" / "x.dat"));
}

// The same metafile added again under another name is the task that exists
// (answer 1); the copy this request made in the control folder stays.
TEST_F(StoredMetafiles, ARepeatedAddMovieUnderAnotherNameKeepsItsCopy) {
  const std::string content = metafile("x", 600000);
  const VM::peer x = add_movie("in/x.torrent", content);
  const fs::path other = m_root / "in" / "y.torrent";
  std::ofstream(other, std::ios::binary) << content;
  message::movie again;
  again.sub_index = -1;
  again.file_path = string_to_wstring(other.string());
  again.save_path = string_to_wstring((m_root / "media").string()) + L"/";
  VM::peer hash;
  EXPECT_EQ(container().add_task(again, hash), 1);
  EXPECT_EQ(hash, x);
  EXPECT_TRUE(fs::exists(m_root / "control" / "x.vmp"));
  EXPECT_TRUE(fs::exists(m_root / "control" / "y.vmp"));
}

// A task stored with its metafile comes back as a virtual task only when its
// URL is a full description (a name and the sizes); a bare one, or one with
// only one of the two, is rebuilt as an entity task from the metafile.
TEST_F(StoredMetafiles, OnlyAFullDescriptionReloadsAsAVirtualTask) {
  struct Case {
    const char* name;
    const wchar_t* tail; // the stored URL after "vmp://<hash>"
    bool entity;
  } cases[] = {
      {"sizes", L"|vt=0|m=M|sz=300000|torrent=null.vmp", true},
      {"named", L"|vt=0|m=M|torrent=null.vmp|mn=movie", true},
      {"bare", L"", true},
      {"full", L"|vt=0|m=M|sz=300000|torrent=null.vmp|mn=movie", false},
  };
  std::vector<VM::peer> hashes;
  for (const Case& c : cases) {
    hashes.push_back(add_movie(std::string("in/") + c.name + ".torrent", metafile(c.name, 300000)));
    const fs::path dat = m_root / "control" / (std::string(c.name) + ".dat");
    ASSERT_TRUE(fs::exists(dat)) << c.name;
    CVpPersist(string_to_wstring(dat.string())).set_task_url(L"vmp://" + string_to_wstring(hashes.back().to_hex()) +
                                                             c.tail);
  }
  restart();
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto task = container().find_task_shared(hashes[i]);
    ASSERT_TRUE(task) << cases[i].name;
    EXPECT_EQ(task->get_task_type() == 2, cases[i].entity) << cases[i].name;
    EXPECT_EQ(std::dynamic_pointer_cast<CVmVirtualTask>(task) == nullptr, cases[i].entity) << cases[i].name;
  }
}

TEST_F(StoredMetafiles, TwoMetafilesOfOneNameFromTwoFoldersBothSurvive) {
  const VM::peer first = add_movie("one/m.torrent", metafile("first", 600000));
  const VM::peer second = add_movie("two/m.torrent", metafile("second", 300000));
  ASSERT_FALSE(first == second);
  EXPECT_EQ(count_files(".vmp"), 2u);
  EXPECT_EQ(count_files(".dat"), 2u);
  // The same metafile again is the same task and overwrites nothing.
  message::movie again;
  again.sub_index = -1;
  again.file_path = string_to_wstring((m_root / "one/m.torrent").string());
  again.save_path = string_to_wstring((m_root / "media").string()) + L"/";
  VM::peer hash;
  EXPECT_EQ(container().add_task(again, hash), 1);
  EXPECT_EQ(count_files(".vmp"), 2u);
  restart();
  expect_entity(first, 3, "first");
  expect_entity(second, 2, "second");
}

} // namespace

namespace {

// An arbiter that keeps a download limit and a speed-limit type, as the task
// dispatcher does.
class LimitKeeper : public CVmGlobalRateLimit {
public:
  uint64_t consume_download(CVPTokenBucket&, CVPTokenBucket&, uint64_t bytes) override { return bytes; }
  void refund_download(CVPTokenBucket&, CVPTokenBucket&, uint64_t) override {}
  uint64_t consume_upload(CVPTokenBucket&, CVPTokenBucket&, uint64_t bytes) override { return bytes; }
  void refund_upload(CVPTokenBucket&, CVPTokenBucket&, uint64_t) override {}
  void limit_rates_for_ad() override {}
  void decrease_download_rate(uint32_t limit, int32_t& saved_rate, int32_t& io_type) override {
    ++decreases;
    saved_rate = rate;
    std::swap(type, io_type);
    rate = static_cast<int32_t>(limit);
  }
  void restore_download_rate(int32_t r, int32_t t) override {
    ++restores;
    rate = r;
    type = t;
  }

  int32_t rate = 80000;
  int32_t type = 5;
  int decreases = 0;
  int restores = 0;
};

TEST(CycleDownloadRate, LowersOnceAndRestoresTheSavedLimitAndType) {
  LimitKeeper keeper;
  set_global_rate_limit(&keeper);
  auto& container = CVmTaskContainer::instance();
  container.reset_for_tests(); // the type an earlier lowering saved is not this case's
  container.set_cycle_download_rate(0, false); // a restore without a decrease
  EXPECT_EQ(keeper.restores, 0);
  container.set_cycle_download_rate(20000, true);
  EXPECT_EQ(keeper.rate, 20000);
  EXPECT_NE(keeper.type, 5); // the cycle cache's own type while lowered
  container.set_cycle_download_rate(10000, true); // keeps the first saved limit
  EXPECT_EQ(keeper.decreases, 1);
  EXPECT_EQ(keeper.rate, 20000);
  container.set_cycle_download_rate(0, false);
  EXPECT_EQ(keeper.restores, 1);
  EXPECT_EQ(keeper.rate, 80000);
  EXPECT_EQ(keeper.type, 5);
  container.set_cycle_download_rate(0, false);
  EXPECT_EQ(keeper.restores, 1);
  set_global_rate_limit(nullptr);
}

} // namespace
