/*
 * Drives the request handlers from end to end without a pump thread. A test builds a request
 * record, passes it to dispatch() with its message id, then takes the result record from queue 1
 * and checks it against the tasks the shared container now holds. The handlers, the container and
 * the pump are the real ones; the container and the pump are singletons, so the fixture resets
 * both around a test and points HOME at a directory of its own. Results queue up in order, so a
 * test has to take the answer of a setup request before it reads the one it is about.
 */
#include "kernel/Task/CVmAnalyzeUIMessage.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VM/VmCommands.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/LocalIO/VmSyncEvent.h"
#include "kernel/Task/CVmBootTask.h"
#include "kernel/Task/CVmEntityTask.h"
#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/VmKernelFlags.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"

namespace analyze_ui_message_test {

namespace fs = std::filesystem;
// Has to equal the "piece length" written as text in make_metafile, since the number of piece
// hashes is worked out from it.
constexpr uint64_t kPiece = 262144;

// Forty digits and the terminating zero fill the 41 bytes exactly. The decimal digits are read
// back as hex digits, so hex_of(12) ends in "12" and stands for 0x12, not twelve; different
// non-negative numbers still give different hashes.
std::wstring hex_of(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040d", n);
  return string_to_wstring(buf);
}

// Goes through the same text the URLs carry, so peer_of(n) equals the hash a handler parses out of
// vod_url(n).
VM::peer peer_of(int n) { return peer_from_hex(wstring_to_string(hex_of(n))); }

// `sz` is the whole size field with its leading bar, so a test can leave the field out with L"" or
// spoil it with L"|sz=12x" while the rest of the URL stays well formed.
std::wstring vod_url(int n, const std::wstring& sz = L"|sz=1000000") {
  return L"vmp://" + hex_of(n) + L"|vt=0|m=M" + std::to_wstring(n) + sz + L"|torrent=null.vmp|mn=movie" +
         std::to_wstring(n);
}

// The "jm" value is the same for every episode, which is what puts them under one father; `idx`
// sets the episode's place and its name.
std::wstring episode_url(int n, int idx) {
  return L"vmp://" + hex_of(n) + L"|vt=1|m=M|sz=1000|torrent=null.vmp|mn=ep" + std::to_wstring(idx) +
         L"|fn=Show|jv=1|jm=SHOWKEY|idx=" + std::to_wstring(idx);
}

// A bencoded string is its byte count, a colon and the bytes: "info" becomes "4:info".
std::string bstr(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

// Builds a single-file torrent dictionary. The keys stand in sorted order, as bencoding requires:
// length, name, piece length, pieces inside, announce before info outside.
std::string make_metafile(const std::string& name, uint64_t length) {
  // Rounds up to whole pieces and gives each a 20-byte SHA-1 slot: a length of 786432 makes 3
  // pieces and 60 bytes. The filler matches no real data, so the seed can be parsed but nothing
  // could be verified against it.
  std::string pieces(static_cast<size_t>((length + kPiece - 1) / kPiece) * 20, 'h');
  std::string info = "d" + bstr("length") + "i" + std::to_string(length) + "e" + bstr("name") + bstr(name) +
                     bstr("piece length") + "i262144e" + bstr("pieces") + bstr(pieces) + "e";
  return "d" + bstr("announce") + bstr("http://t/a") + bstr("info") + info + "e";
}

// Gives a test an empty container, a fresh pump and a private directory tree, with helpers that
// send a request and take its answer. Everything runs on the test's own thread, so an answer is
// already queued when send() returns.
class AnalyzeUI : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's files.
    m_root = fs::temp_directory_path() /
             ("vm_task_ui_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root / "Documents");
    // Copied before setenv, which may invalidate the pointer getenv returned. A missing HOME is
    // kept as an empty string, because a std::string cannot be built from null.
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_root.c_str(), 1);
    fake_fs::reset();
    clear_tasks_loaded_for_tests(); // a case before may have loaded them
    set_peers_factory({});
    CVmEntityTask::register_with_factory();
    // HOME is already redirected at this point, so a control path derived from it lies under
    // m_root. The reset comes before the load, or tasks of an earlier case would still be in the
    // singleton.
    container().reset_for_tests();
    container().load_tasks(container().get_contorl_path());
    // Destroying the old singleton first makes instance() build a new pump, so results() counts
    // from zero; the queues must exist before a handler posts to them.
    CVmMessagePump::destroy_instance();
    CVmMessagePump::instance()->init_queues();
    // m_ui is new for each test and its table starts empty; without this call the requests below
    // would find no handler.
    m_ui.register_handlers();
  }
  // Tasks and pump go first, while HOME and the directory they may still use are in place; the
  // directory itself is deleted last.
  void TearDown() override {
    container().reset_for_tests();
    CVmMessagePump::destroy_instance();
    fake_fs::reset();
    ::setenv("HOME", m_old_home.c_str(), 1);
    fs::remove_all(m_root);
  }
  static CVmTaskContainer& container() { return CVmTaskContainer::instance(); }
  // Ends in a slash because the tasks report the save path in that form; the enumeration test
  // compares it character for character.
  std::wstring media() const { return string_to_wstring((m_root / "media").string()) + L"/"; }
  fs::path control() const { return fs::path(wstring_to_string(container().get_contorl_path())); }

  // Dispatches a record the way the pump does (ownership passes).
  template <class T>
  int32_t send(int32_t id, std::unique_ptr<T> record) {
    // release() empties the unique_ptr, so the record has one owner from here on and the helper
    // cannot free it a second time. The value returned is the handler's own answer, not the code
    // in the result record.
    return m_ui.dispatch(id, message::to_data(record.release()));
  }
  // Leaves its answer, if there is one, on queue 1. A caller that goes on to read another result
  // has to take this one first.
  int32_t add_virtual(const std::wstring& url, int32_t serial = 7) {
    auto r = std::make_unique<message::virtual_task>();
    r->serial = serial;
    r->url = url;
    r->save_path = media();
    return send(UI_ADD_VIRTUAL_TASK, std::move(r));
  }
  // Connection 3 and serial 11 are fixed so that the enumeration test can check that both come
  // back in the reply.
  int32_t manage(const VM::peer& hash, int32_t code, int32_t value = 0) {
    auto r = std::make_unique<message::manage_task_param>();
    r->connection_id = 3;
    r->serial = 11;
    r->code = code;
    r->value = value;
    r->hash = hash;
    return send(UI_MANAGE_TASK, std::move(r));
  }
  // The next result on queue 1 as T (null when there is none); its id in `id`.
  template <class T>
  std::unique_ptr<T> result(int32_t* id = nullptr) {
    CVmMessagePump::Message m{0, nullptr};
    // A non-zero answer means the queue was empty. `id` then keeps its earlier value, which is why
    // the tests assert the record before they look at the id.
    if (take_from_message_pump(CVmMessagePump::kUIResults, m) != 0)
      return nullptr;
    if (id != nullptr)
      *id = m.first;
    // A record of another type fails the test but does not end it: the record is released through
    // its base and the caller gets null, as if nothing had been posted.
    auto* typed = message::record_cast<T>(m.second);
    EXPECT_NE(typed, nullptr) << "result id " << m.first;
    if (typed == nullptr)
      message::release(m.second);
    return std::unique_ptr<T>(typed);
  }
  // Counts without taking, so it can show that a request posted nothing.
  size_t results() const { return CVmMessagePump::instance()->queue_size(CVmMessagePump::kUIResults); }
  // `ext` includes the dot, as in ".dat". Subdirectories are not searched, and a missing control
  // directory throws instead of counting as zero.
  size_t control_files(const std::string& ext) const {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(control()))
      n += e.path().extension() == ext ? 1 : 0;
    return n;
  }

  fs::path m_root;
  std::string m_old_home;
  CVmAnalyzeUIMessage m_ui;
};

// The fallback takes ownership as a real handler does, so it has to free the record it is given
// and also accept null.
TEST_F(AnalyzeUI, UnknownIdsAreFreedAndAnswerNothing) {
  auto r = std::make_unique<message::movie>();
  EXPECT_EQ(send(4242, std::move(r)), 0);
  EXPECT_EQ(m_ui.dispatch(4243, nullptr), 0);
  EXPECT_EQ(results(), 0u);
}

TEST_F(AnalyzeUI, AddVirtualTaskAnswers534AndASecondAddOfTheHashAnswersOne) {
  add_virtual(vod_url(1), 21);
  int32_t id = 0;
  auto first = result<message::message_param>(&id);
  ASSERT_TRUE(first);
  EXPECT_EQ(id, UI_RESP_ADD_VIRTUAL_TASK);
  EXPECT_EQ(first->value, 0);
  EXPECT_EQ(first->serial, 21);
  EXPECT_EQ(first->hash, peer_of(1));
  EXPECT_NE(container().find_task(peer_of(1)), nullptr);
  EXPECT_EQ(control_files(".dat"), 1u);

  // The same hash again: the answer is still posted, now with code 1, and the task and its control
  // file stay as they were.
  add_virtual(vod_url(1), 22);
  auto second = result<message::message_param>();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value, 1);
  EXPECT_EQ(control_files(".dat"), 1u); // no second control file
}

// A URL that cannot be parsed leaves its trace in a report instead of a result: type 0 for a
// missing size, type 1 with the offending text for a size that is not a number.
TEST_F(AnalyzeUI, BadTaskUrlsAreReportedAndAnswerNothing) {
  ReportRecorder reports;
  add_virtual(vod_url(2, L"")); // no "sz"
  add_virtual(vod_url(3, L"|sz=12x"));
  EXPECT_EQ(results(), 0u);
  auto errors = reports.named("urlerr");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(record_field(errors[0], "type"), "0");
  EXPECT_EQ(record_field(errors[1], "type"), "1");
  EXPECT_EQ(record_field(errors[1], "content"), "12x");
  EXPECT_EQ(container().list_tasks().size(), 0u);
}

TEST_F(AnalyzeUI, PreloadRequestsAreNeverAnsweredAndHonourTheSwitch) {
  add_virtual(vod_url(4));
  ASSERT_TRUE(result<message::message_param>());
  // The order matters. With the switch at 0 no task is made, so hash 5 is still free when the
  // second round, with the switch at 1, makes the preload task.
  for (int allowed : {0, 1}) {
    config_set_int(config_item::kEnablePreloadTask, allowed);
    auto r = std::make_unique<message::virtual_task>();
    r->url = vod_url(5);
    r->save_path = media();
    // Together with the hash below, this is what sets a preload request apart from the plain
    // request add_virtual() sends.
    r->available_memory = 64 << 20;
    r->hash_have_preload = peer_of(4);
    send(UI_ADD_VIRTUAL_TASK, std::move(r));
    EXPECT_EQ(results(), 0u);
    EXPECT_EQ(container().find_task(peer_of(5)) != nullptr, allowed == 1) << "allowed=" << allowed;
  }
  // The preload task is found by hash but is not one of the container's tasks.
  EXPECT_EQ(container().list_tasks().size(), 1u);
  // Adding that episode for real takes the preload task over.
  add_virtual(vod_url(5));
  // Code 0, not 1: a preload task found under the hash does not count as a duplicate. It becomes
  // an ordinary task of type 5, and the list grows from one to two.
  auto taken = result<message::message_param>();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->value, 0);
  EXPECT_EQ(container().list_tasks().size(), 2u);
  EXPECT_EQ(container().find_task(peer_of(5))->get_task_type(), 5);
}

TEST_F(AnalyzeUI, EnumerationBeforeTheTasksLoadedIsEmptyAndFlagged) {
  add_virtual(vod_url(1));
  result<message::message_param>();
  // A zero hash with code 0 asks for the enumeration. Task 1 is in the container by now, yet the
  // list stays empty because SetUp cleared the loaded flag.
  manage(VM::peer(), 0);
  auto list = result<message::manage_task_param_resp>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->tasks_loaded, 0);
  EXPECT_EQ(list->third, 0);
  EXPECT_EQ(list->connection_id, 3);
  EXPECT_EQ(list->serial, 11);
  EXPECT_TRUE(list->hashes.empty());
}

TEST_F(AnalyzeUI, EnumerationListsTasksByIndexCodeAndPurgesLiveTasks) {
  // Without the flag the enumeration would answer an empty list, as the test above shows.
  set_tasks_loaded();
  add_virtual(vod_url(1));
  add_virtual(vod_url(2));
  result<message::message_param>();
  result<message::message_param>();
  // Movie 1 was added first; a larger index code has to move it behind movie 2.
  manage(peer_of(1), 6, 9); // privilege: the index code the list is ordered by
  auto live = std::make_unique<message::live_task>();
  live->url = L"vmp://" + hex_of(3) + L"|cn=news";
  live->save_path = media();
  send(UI_ADD_LIVE_TASK, std::move(live));
  ASSERT_TRUE(result<message::message_param>());
  ASSERT_NE(container().find_task(peer_of(3)), nullptr);

  manage(VM::peer(), 0);
  auto list = result<message::manage_task_param_resp>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->tasks_loaded, 1);
  ASSERT_EQ(list->hashes.size(), 2u);
  // The reply's vectors run in parallel: entry 0 is movie 2 in each of them, entry 1 is movie 1.
  EXPECT_EQ(list->hashes[0].first, peer_of(2));
  EXPECT_EQ(list->hashes[1].first, peer_of(1));
  EXPECT_LT(list->index_code[0], list->index_code[1]);
  EXPECT_EQ(list->task_type, (std::vector<int32_t>{5, 5}));
  EXPECT_EQ(list->file_name[1], L"movie1");
  EXPECT_EQ(list->url[0], vod_url(2));
  EXPECT_EQ(list->file_save_path[0], media());
  EXPECT_EQ(container().find_task(peer_of(3)), nullptr); // live tasks are purged

  // Every enumeration purges, and spares only a channel a player is reading
  // (it asked for its playlist within the last 30 s): an enumeration from
  // another connection, or the application's after it connected again,
  // must not end the channel on the screen. One no player asked for goes.
  for (int n : {4, 5}) {
    auto again = std::make_unique<message::live_task>();
    again->url = L"vmp://" + hex_of(n) + L"|cn=news" + std::to_wstring(n);
    again->save_path = media();
    send(UI_ADD_LIVE_TASK, std::move(again));
    ASSERT_TRUE(result<message::message_param>());
  }
  auto* playing = dynamic_cast<CVmLiveTask*>(container().find_task(peer_of(4)));
  ASSERT_NE(playing, nullptr);
  // Asking for the playlist is what marks channel 4 as being read; channel 5 gets no such call and
  // is the one to be purged.
  playing->get_m3u8_file();
  manage(VM::peer(), 0);
  list = result<message::manage_task_param_resp>();
  ASSERT_TRUE(list);
  // The two movies and channel 4.
  EXPECT_EQ(list->hashes.size(), 3u);
  EXPECT_NE(container().find_task(peer_of(4)), nullptr) << "the channel being played was ended";
  EXPECT_EQ(container().find_task(peer_of(5)), nullptr) << "a channel no one plays was kept";
}

TEST_F(AnalyzeUI, ManageCodesActOnTheTaskOrRefuseAMissingOne) {
  add_virtual(vod_url(1));
  result<message::message_param>();
  ITaskForApp* task = container().find_task(peer_of(1));
  ASSERT_NE(task, nullptr);
  // Code 1 brings the task into state 1281 and code 2 takes it out again, so the pair shows that
  // both reach the task itself.
  EXPECT_EQ(manage(peer_of(1), 1), 0);
  EXPECT_EQ(task->get_state(), 1281);
  EXPECT_EQ(manage(peer_of(1), 2), 0);
  EXPECT_NE(task->get_state(), 1281);
  EXPECT_EQ(manage(peer_of(99), 6, 1), -1); // no task
  EXPECT_EQ(manage(peer_of(99), 9), 0);     // the advertisement limits need none
  EXPECT_EQ(manage(peer_of(99), 7), -1);
  EXPECT_EQ(results(), 0u); // only the enumeration answers

  // Code 5 removes the task with its control file; code 4 keeps the data.
  ASSERT_EQ(control_files(".dat"), 1u);
  // The task is gone after this call, so the `task` pointer taken above must not be used any more.
  EXPECT_EQ(manage(peer_of(1), 5), 0);
  EXPECT_EQ(container().find_task(peer_of(1)), nullptr);
  EXPECT_EQ(control_files(".dat"), 0u);
}

// Each query has its own way to say that no task was found: an error code, a zero count, a zero
// hash, or no result at all.
TEST_F(AnalyzeUI, QueriesAboutMissingTasksAnswerTheirFixedResults) {
  add_virtual(vod_url(1));
  result<message::message_param>();

  auto query = std::make_unique<message::query_task_info>();
  query->id = UI_QUERY_TASK_INFO;
  // operator[] adds an empty entry; the map's keys are the question and the handler fills in the
  // values.
  query->tasks[peer_of(1)];
  query->tasks[peer_of(99)];
  send(UI_QUERY_TASK_INFO, std::move(query));
  int32_t id = 0;
  auto info = result<message::query_task_info>(&id);
  ASSERT_TRUE(info);
  EXPECT_EQ(id, UI_QUERY_TASK_INFO);
  EXPECT_EQ(info->tasks.at(peer_of(1)).error_code, 0);
  EXPECT_EQ(info->tasks.at(peer_of(1)).url, vod_url(1));
  // The same value as kNoTask. It is set per entry, so one missing hash does not spoil the answer
  // for the others.
  EXPECT_EQ(info->tasks.at(peer_of(99)).error_code, 2);

  // The map is left empty here: this id asks about all tasks, and the handler adds the entries
  // itself.
  auto all = std::make_unique<message::query_task_info>();
  all->id = UI_QUERY_SUBFILE_INFO_ALL;
  send(UI_QUERY_SUBFILE_INFO_ALL, std::move(all));
  auto listed = result<message::query_task_info>();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->tasks.size(), 1u);

  auto detail = std::make_unique<message::message_param>();
  detail->id = UI_QUERY_TASK_DETAIL;
  detail->hash = peer_of(99);
  send(UI_QUERY_TASK_DETAIL, std::move(detail));
  EXPECT_EQ(results(), 0u);

  auto set_utc = std::make_unique<message::set_utc>();
  set_utc->hash = peer_of(99);
  send(UI_SET_CHANNEL_UTC, std::move(set_utc));
  auto utc = result<message::set_utc_resp>(&id);
  ASSERT_TRUE(utc);
  EXPECT_EQ(id, UI_RESP_SET_CHANNEL_UTC);
  EXPECT_EQ(utc->error_code, 2);

  auto count = std::make_unique<message::get_download_subpiece_count>();
  count->hash = peer_of(99);
  // Starts at 5 so that the 0 in the answer proves the handler overwrote it, rather than passing
  // the record back untouched.
  count->count = 5;
  send(UI_GET_DOWNLOAD_SUBPIECE_COUNT, std::move(count));
  auto counted = result<message::get_download_subpiece_count>(&id);
  ASSERT_TRUE(counted);
  EXPECT_EQ(id, UI_RESP_DOWNLOAD_SUBPIECE_COUNT);
  EXPECT_EQ(counted->count, 0);

  auto active = std::make_unique<message::active_sub_task_hash>();
  active->hash = peer_of(99);
  send(UI_GET_ACTIVE_SUB_TASK, std::move(active));
  auto sub = result<message::active_sub_task_hash>(&id);
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->sub_hash.is_zero());
}

TEST_F(AnalyzeUI, PlayPositionRoundTripsThroughTheTask) {
  add_virtual(vod_url(1));
  result<message::message_param>();
  auto set = std::make_unique<message::message_param>();
  set->hash = peer_of(1);
  set->value = 2;
  set->second_value = 4096;
  send(UI_SET_TASK_PLAY_POS, std::move(set));
  // This record carries just the hash, so the 2 and the 4096 in the answer must come from the
  // task.
  auto get = std::make_unique<message::message_param>();
  get->hash = peer_of(1);
  send(UI_GET_TASK_PLAY_POS, std::move(get));
  auto pos = result<message::message_param>();
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->value, 2);
  EXPECT_EQ(pos->second_value, 4096);
}

TEST_F(AnalyzeUI, SmallVideoOfOneTypeReplacesTheOldOneAndAnswersThePortInHostOrder) {
  // The port is stored in network byte order and answered in host order. On a little-endian
  // machine 8808 (0x2268) is stored as 0x6822, so an answer without the conversion would read
  // 26658.
  global_info().set_web_server_port(htons(8808));
  for (int n : {1, 2}) {
    auto r = std::make_unique<message::small_video_task>();
    // Selects task type 7; the request further down leaves the flag alone and gets type 8. A new
    // task replaces an old one of its own type only.
    r->is_http_task = true;
    r->serial = n;
    r->task_size = 1000;
    r->hash = peer_of(n);
    r->media_name = L"clip";
    send(UI_ADD_SMALL_VIDEO_TASK, std::move(r));
    int32_t id = 0;
    auto answer = result<message::http_task_resp>(&id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(id, UI_RESP_ADD_SMALL_VIDEO_TASK);
    EXPECT_EQ(answer->error_code, 0);
    EXPECT_EQ(answer->server_port, 8808);
  }
  // The second round's task pushed out the first, although their hashes differ.
  EXPECT_EQ(container().find_task(peer_of(1)), nullptr);
  ASSERT_NE(container().find_task(peer_of(2)), nullptr);
  EXPECT_EQ(container().find_task(peer_of(2))->get_task_type(), 7);

  // Type 8 leaves the type-7 task alone.
  auto other = std::make_unique<message::small_video_task>();
  other->hash = peer_of(3);
  send(UI_ADD_SMALL_VIDEO_TASK, std::move(other));
  auto added = result<message::http_task_resp>();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->error_code, 0);
  EXPECT_EQ(container().find_task(peer_of(3))->get_task_type(), 8);
  EXPECT_NE(container().find_task(peer_of(2)), nullptr);
}

TEST_F(AnalyzeUI, LiveTasksStartAtOnceAndABadLiveUrlAnswersNothing) {
  auto bad = std::make_unique<message::live_task>();
  bad->url = L"";
  EXPECT_EQ(send(UI_ADD_LIVE_TASK, std::move(bad)), -1);
  EXPECT_EQ(results(), 0u);
  // The same URL twice: the first request makes the task and answers 0, the second finds it and
  // answers 1.
  for (int expected : {0, 1}) {
    auto r = std::make_unique<message::live_task>();
    r->url = L"vmp://" + hex_of(8) + L"|mn=news";
    r->save_path = media();
    send(UI_ADD_LIVE_TASK, std::move(r));
    int32_t id = 0;
    auto answer = result<message::message_param>(&id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(id, UI_RESP_ADD_TASK);
    EXPECT_EQ(answer->value, expected);
  }
  ITaskForApp* live = container().find_task(peer_of(8));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->get_task_type(), 4);
  EXPECT_EQ(live->get_state(), 1281);
  EXPECT_EQ(live->get_name(), L"news"); // "mn" when the URL has no "cn"
}

TEST_F(AnalyzeUI, AddMovieMakesAnEntityTaskAndACorruptSeedFileAnswersSeven) {
  const fs::path good = m_root / "movie.vmp";
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before a handler reads it.
  std::ofstream(good, std::ios::binary) << make_metafile("m.mp4", 3 * kPiece);
  const fs::path bad = m_root / "broken.vmp";
  std::ofstream(bad, std::ios::binary) << "d4:infoi3e"; // not a metafile
  struct Case {
    fs::path seed;
    int32_t code;
  };
  // The last case depends on the one before it: the good seed answers 0 when it makes the task and
  // 1 when the task is already there. The corrupt seed answers 7 and, unlike a bad task URL, does
  // get a result.
  for (const Case& c : {Case{bad, 7}, Case{good, 0}, Case{good, 1}}) {
    auto r = std::make_unique<message::movie>();
    r->serial = 5;
    r->sub_index = -1;
    r->file_path = string_to_wstring(c.seed.string());
    r->url = L"movie";
    r->save_path = media();
    r->father_hash = peer_of(77); // names no task: the task has no father
    send(UI_ADD_TASK, std::move(r));
    int32_t id = 0;
    auto answer = result<message::message_param>(&id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(id, UI_RESP_ADD_TASK);
    EXPECT_EQ(answer->value, c.code) << c.seed;
    if (c.code == 0) {
      // The request named no hash for the movie; the one in the answer is how the new task is
      // found.
      ITaskForApp* task = container().find_task(answer->hash);
      ASSERT_NE(task, nullptr);
      EXPECT_EQ(task->get_task_type(), 2);
      EXPECT_TRUE(task->get_pairid()->second.is_zero());
    }
  }
  // A seed that was refused must not leave a copy under its name in the control directory.
  EXPECT_FALSE(fs::exists(control() / "broken.vmp"));
}

TEST_F(AnalyzeUI, TwoEpisodesMakeOneFatherWhoseDescriptionListsBoth) {
  add_virtual(episode_url(1, 1));
  add_virtual(episode_url(2, 2));
  EXPECT_EQ(result<message::message_param>()->value, 0);
  EXPECT_EQ(result<message::message_param>()->value, 0);
  // The father's id is computed from the series key alone, so both episodes arrive at the same
  // father and a single description file.
  const VM::peer father_id = CVmTaskContainer::father_id_of(L"SHOWKEY");
  auto* father = dynamic_cast<CVmFatherTask*>(container().find_task(father_id));
  ASSERT_NE(father, nullptr);
  EXPECT_EQ(control_files(".json"), 1u);
  json_flat_map flat;
  ASSERT_EQ(json_flatten_file(father->get_json_path(), flat), 0);
  std::string hashes;
  // Flattening turns the nested description into key and value pairs, so the episode hashes are
  // found wherever they are nested. The comma keeps neighbouring values from running together into
  // a false match.
  for (const auto& [key, value] : flat)
    if (key.find("hashid") != std::string::npos)
      hashes += value + ",";
  EXPECT_NE(hashes.find(wstring_to_string(hex_of(1))), std::string::npos) << hashes;
  EXPECT_NE(hashes.find(wstring_to_string(hex_of(2))), std::string::npos) << hashes;

  // The series description answers its episodes by index (274), the
  // indexes 0 to count - 1 of its two: index 0 names no episode here and
  // answers a zero hash, and index 2 lies past the count.
  auto modify = std::make_unique<message::teleplay>();
  modify->serial = 9;
  modify->xml_save_path = father->get_json_path();
  send(UI_MODIFY_JSON, std::move(modify));
  int32_t id = 0;
  auto episodes = result<message::manage_task_param_resp>(&id);
  ASSERT_TRUE(episodes);
  EXPECT_EQ(id, UI_MODIFY_JSON);
  EXPECT_EQ(episodes->serial, 9);
  ASSERT_EQ(episodes->hashes.size(), 2u);
  EXPECT_TRUE(episodes->hashes[0].first.is_zero());
  EXPECT_EQ(episodes->hashes[1].first, peer_of(1));
  EXPECT_EQ(episodes->index, (std::vector<int32_t>{0, 1}));
  // The second half of each pair is the father, and it is filled in even for index 0, which has no
  // episode.
  for (const auto& [son, dad] : episodes->hashes)
    EXPECT_EQ(dad, father_id);
}

// Runs four cases. Inner id 2 with task 1 sets the event and overwrites the record; inner id 2
// with hash 99 sets the event and leaves 777; inner id 1 does neither for both hashes. The event
// is set even without a task, or a sender waiting on it would hang.
TEST_F(AnalyzeUI, SyncSpeedQuerySetsTheEventOnlyForItsOwnId) {
  add_virtual(vod_url(1));
  result<message::message_param>();
  for (int inner : {2, 1}) {
    for (int n : {1, 99}) {
      // Event, query and message live on the stack: a synchronous message stays with its sender,
      // so the handler must not free it.
      message::sync_event done;
      task_speed_query query;
      query.hash = peer_of(n);
      query.info.progress = 777;
      message::synmsg sync;
      sync.id = inner;
      sync.data = &query;
      sync.done = &done;
      EXPECT_EQ(m_ui.dispatch(message::kSyncMessage, message::to_data(&sync)), 0);
      EXPECT_EQ(done.is_set(), inner == 2) << inner << "/" << n;
      // A found task fills the record; a missing one leaves it.
      EXPECT_EQ(query.info.progress == 777, inner != 2 || n == 99) << inner << "/" << n;
    }
  }
}

TEST_F(AnalyzeUI, BootRequestsAnswerAKnownTaskAtOnceAndOneBootRunsAtATime) {
  add_virtual(vod_url(1));
  result<message::message_param>();
  // A boot for a task the kernel has: answered with 1 and its paths, then the
  // end message lets the boot task go.
  auto boot = std::make_unique<message::boot_task>();
  boot->down_load_param = 0;
  boot->boot_task_param = vod_url(1);
  send(UI_BOOT_TASK, std::move(boot));
  int32_t id = 0;
  auto answer = result<message::message_param>(&id);
  ASSERT_TRUE(answer);
  EXPECT_EQ(id, CVmBootTask::kAnswerId);
  EXPECT_EQ(answer->value, 1);
  EXPECT_EQ(answer->hash, peer_of(1));
  // The boot task posts its end message to queue 0, the request queue. No pump runs here, so the
  // test takes the message and dispatches it by hand; until then the boot task is still alive.
  CVmMessagePump::Message end{0, nullptr};
  ASSERT_EQ(take_from_message_pump(CVmMessagePump::kUIRequests, end), 0);
  EXPECT_EQ(end.first, CVmBootTask::kEndId);
  EXPECT_NE(container().boot_task(), nullptr);
  m_ui.dispatch(end.first, end.second);
  EXPECT_EQ(container().boot_task(), nullptr);

  // A boot still running refuses the next; an empty parameter makes none.
  auto running = std::make_unique<message::boot_task>();
  // Hash 2 names no task in the container, so this boot is not finished at once the way the one
  // above was.
  running->boot_task_param = vod_url(2);
  EXPECT_EQ(container().start_boot_task(std::move(running)), 0);
  ASSERT_NE(container().boot_task(), nullptr);
  auto second = std::make_unique<message::boot_task>();
  second->boot_task_param = vod_url(3);
  // Code 1 means refused because another boot is running; the one in place has to be destroyed
  // before the next start can get past that check.
  EXPECT_EQ(container().start_boot_task(std::move(second)), 1);
  container().destroy_boot_task(true);
  // A record with an empty parameter answers 5 and leaves no boot task behind.
  EXPECT_EQ(container().start_boot_task(std::make_unique<message::boot_task>()), 5);
  EXPECT_EQ(container().boot_task(), nullptr);
  auto unparsable = std::make_unique<message::boot_task>();
  unparsable->down_load_param = 2;
  unparsable->boot_task_param = L"vmp://m=only";
  EXPECT_EQ(container().start_boot_task(std::move(unparsable)), -1);
  EXPECT_EQ(container().boot_task(), nullptr); // a boot that never started is let go
}

} // namespace analyze_ui_message_test
