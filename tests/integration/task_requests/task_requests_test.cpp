// Task requests as the kernel carries them: records posted to queue 0 (UI)
// and queue 2 (player) of the real message pump, handled on its pass by the
// UI and player analyses the start sequence installs, over the real task
// container and piece storage. Results are read back from queues 1 and 3 as
// the connections read them. A restart drops the container and storage and
// runs start_task_management again, as the task-loading work item does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/SingleThd/VmTaskManagement.h"
#include "kernel/Task/CVmAnalyzePlayerMessage.h"
#include "kernel/Task/CVmAnalyzeUIMessage.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/VmKernelFlags.h"
#include "kernel/common/VmTempDir_test.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kHex = L"00112233445566778899AABBCCDDEEFF00112233";
// 786509 bytes: three full 256 KiB pieces and 77 bytes more.
constexpr uint64_t kSize = 3 * 262144 + 77;

// The size field is a parameter so that a test can pass an empty string and get the same URL
// without any size.
std::wstring movie_url(const std::wstring& sz = L"|sz=" + std::to_wstring(kSize)) {
  return L"vmp://" + kHex + L"|vt=0|m=M1" + sz + L"|crt=0|torrent=null.vmp|mn=movie";
}

// Fixture that drives the kernel only through the pump's queues: request() posts and runs a pass,
// result() takes the answer. The pump lives for the whole test, while restart() replaces the tasks
// and storage beneath it.
class TaskRequests : public ::testing::Test {
protected:
  void SetUp() override {
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_dir.path().c_str(), 1);
    fs::create_directories(m_dir.file("Documents"));
    // Only texts on the UDP channel are kept, so the record counts in the tests leave out reports
    // on other channels.
    set_task_report_sink([this](TaskReportChannel channel, const std::string& text) {
      if (channel == TaskReportChannel::kUdp)
        m_records.push_back(text);
    });
    // A pump left by an earlier test is dropped first, so no old records or analyses carry over.
    // Both analyses are in place before the queues are set up and the first request is posted.
    CVmMessagePump::destroy_instance();
    CVmMessagePump* pump = CVmMessagePump::instance();
    pump->set_ui_analysis(std::make_unique<CVmAnalyzeUIMessage>());
    pump->set_player_analysis(std::make_unique<CVmAnalyzePlayerMessage>());
    pump->init_queues();
    restart();
  }
  void TearDown() override {
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    CVmMessagePump::destroy_instance();
    // Removed last, so a report made while the container, storage or pump is dropped still finds a
    // live m_records.
    set_task_report_sink({});
    ::setenv("HOME", m_old_home.c_str(), 1);
  }
  void restart() {
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    start_task_management();
    ASSERT_TRUE(tasks_loaded());
  }
  std::wstring media() const { return string_to_wstring(m_dir.file("media")) + L"/"; }
  fs::path control() const { return fs::path(m_dir.file("Documents")) / "velmorin" / "control"; }

  // Posts like a connection and runs one pump pass.
  template <class T>
  void request(int32_t queue, int32_t id, std::unique_ptr<T> record) {
    // The record moves into the queue, so the caller must not use it afterwards. A failed post
    // ends only this helper; the test goes on and fails at its missing answer.
    ASSERT_EQ(post_record(queue, id, std::move(record)), 0);
    CVmMessagePump::instance()->run();
  }
  template <class T>
  std::unique_ptr<T> result(int32_t queue, int32_t expected_id) {
    // Takes one record and owns it from here on; an empty queue gives null. An answer that a test
    // leaves in the queue would be returned by the next call in place of the expected one.
    CVmMessagePump::Message m{0, nullptr};
    if (take_from_message_pump(queue, m) != 0)
      return nullptr;
    EXPECT_EQ(m.first, expected_id);
    return std::unique_ptr<T>(message::record_cast<T>(m.second));
  }
  int32_t add_virtual(const std::wstring& url) {
    auto r = std::make_unique<message::virtual_task>();
    r->serial = 3;
    r->url = url;
    r->save_path = media();
    request(CVmMessagePump::kUIRequests, UI_ADD_VIRTUAL_TASK, std::move(r));
    auto answer = result<message::message_param>(CVmMessagePump::kUIResults, UI_RESP_ADD_VIRTUAL_TASK);
    // -100 stands for no answer at all, apart from the 0 and 1 that the tests expect as real
    // answers.
    return answer ? answer->value : -100;
  }
  // The tests use code 0 to list the tasks, 1 to start this one and 5 to remove it. Listing is the
  // one whose answer is read back, through enumerate().
  void manage(int32_t code) {
    auto r = std::make_unique<message::manage_task_param>();
    r->code = code;
    r->hash = peer_from_hex_wide(kHex);
    request(CVmMessagePump::kUIRequests, UI_MANAGE_TASK, std::move(r));
  }
  std::unique_ptr<message::manage_task_param_resp> enumerate() {
    manage(0);
    return result<message::manage_task_param_resp>(CVmMessagePump::kUIResults, UI_MANAGE_TASK);
  }
  // Counts the .dat files, one for each stored task. The iterator throws if the control folder is
  // missing, and SetUp creates only Documents, so this relies on the task start-up having made the
  // folder.
  size_t control_files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(control()))
      n += e.path().extension() == ".dat" ? 1 : 0;
    return n;
  }

  VM::test::TempDir m_dir;
  std::string m_old_home;
  std::vector<std::string> m_records;
};

TEST_F(TaskRequests, AUrlWithoutSizesIsReportedAndAnsweredWithSilence) {
  auto r = std::make_unique<message::virtual_task>();
  r->url = movie_url(L"");
  r->save_path = media();
  request(CVmMessagePump::kUIRequests, UI_ADD_VIRTUAL_TASK, std::move(r));
  // The refusal shows in two places: nothing waits for the UI, and exactly one report went out. No
  // control file may remain either, or the bad task would be loaded at the next start.
  EXPECT_EQ(CVmMessagePump::instance()->queue_size(CVmMessagePump::kUIResults), 0u);
  ASSERT_EQ(m_records.size(), 1u);
  EXPECT_EQ(m_records[0], "dt=urlerr&type=0&hash=" + wstring_to_string(kHex) + "&content=");
  EXPECT_EQ(control_files(), 0u);
}

TEST_F(TaskRequests, ATaskIsMadeStartedListedReloadedWithItsStateAndRemovedWithItsData) {
  ASSERT_EQ(add_virtual(movie_url()), 0);
  // The same URL again is answered with 1, and the control file count shows that no second task
  // was stored.
  ASSERT_EQ(add_virtual(movie_url()), 1);
  EXPECT_EQ(control_files(), 1u);
  manage(1);
  auto before = enumerate();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->tasks_loaded, 1);
  ASSERT_EQ(before->hashes.size(), 1u);
  // The vectors of the answer run in parallel: state[0] belongs to hashes[0].
  EXPECT_EQ(before->state[0], 1281);

  restart();
  // No start request is sent after the restart, so an equal state means that the running state
  // itself was stored and restored.
  auto after = enumerate();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->hashes.size(), 1u);
  EXPECT_EQ(after->hashes[0].first, peer_from_hex_wide(kHex));
  EXPECT_EQ(after->state, before->state);
  EXPECT_EQ(after->progress, before->progress);
  EXPECT_EQ(after->file_name, before->file_name);
  EXPECT_EQ(after->url, before->url);

  // The player asks through queue 2 for the file's piece layout (storage
  // knows none before the metafile arrives: all four answers stay -1) and
  // its size (a virtual task answers 0: players read it through the web
  // server).
  std::vector<CSubFileInfo> files;
  // The name is taken from the container, so the player's requests below name the file exactly as
  // the task knows it.
  ASSERT_EQ(task_get_subfile_infos(peer_from_hex_wide(kHex), files), 0);
  ASSERT_EQ(files.size(), 1u);
  auto layout = std::make_unique<message::getbitfield>();
  layout->hash = peer_from_hex_wide(kHex);
  layout->file_name = files[0].name;
  request(CVmMessagePump::kPlayerRequests, CVmAnalyzePlayerMessage::kGetBitfield, std::move(layout));
  auto laid = result<message::getbitfield>(CVmMessagePump::kPlayerResults, CVmAnalyzePlayerMessage::kGetBitfield);
  ASSERT_TRUE(laid);
  EXPECT_EQ(laid->count, -1);
  EXPECT_EQ(laid->pl, -1);
  EXPECT_EQ(laid->headoff, -1);
  EXPECT_EQ(laid->tailoff, -1);
  auto size = std::make_unique<message::getfilesize>();
  size->hash = peer_from_hex_wide(kHex);
  size->file_name = files[0].name;
  // 99 is planted so that the 0 expected below must have been written by the handler and cannot be
  // a value left untouched.
  size->file_size = 99;
  request(CVmMessagePump::kPlayerRequests, CVmAnalyzePlayerMessage::kGetFileSize, std::move(size));
  auto sized = result<message::getfilesize>(CVmMessagePump::kPlayerResults, CVmAnalyzePlayerMessage::kGetFileSize);
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->file_size, 0);

  manage(5);
  auto gone = enumerate();
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->hashes.empty());
  EXPECT_EQ(control_files(), 0u);
  // The second listing proves that the removal reached the disk: a control file left behind would
  // bring the task back here.
  restart();
  auto still_gone = enumerate();
  ASSERT_TRUE(still_gone);
  EXPECT_TRUE(still_gone->hashes.empty());
}

} // namespace
