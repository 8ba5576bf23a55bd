// The virtual task's own decisions and its sub-tasks against the in-memory
// storage stand-in: seed files (check, store, time-out, version), the file
// check and its publication, tail and urgent pieces, the reports, the
// father's description combine, stored-task loading and the start-up
// clean-ups of the documents folder.
#include "kernel/Task/CVmVirtualTask.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VM/VmTorrentParser.h"
#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "foundation/VmUtf.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskJson.h"
#include "kernel/Task/VmTaskMessages.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/common/CVmSha1Engine.h"
#include "kernel/common/VmNet.h"
#include "kernel/common/VmTempDir_test.h"
#include "kernel/fcb/CVpPersist.h"
#include "kernel/fcb/testing/CVmFaultyFileIo.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/VmConfig.h"

namespace virtual_task_test {

namespace fs = std::filesystem;
// The metafile text in make_metafile spells this piece size out again as "i262144e", so the two
// have to change together. Test sizes are mostly written as multiples of it, which makes the
// expected piece counts easy to read.
constexpr uint64_t kPiece = 262144;

// Encodes a bencode byte string, the length in decimal, a colon and then the bytes: "name" becomes
// "4:name".
std::string bstr(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

// Builds the smallest single-file metafile the tests need. The piece count rounds up and each
// piece gets 20 filler bytes in place of a real SHA-1, so a length of 3 * kPiece yields 60 bytes
// of "pieces". The hashes match no content, so a metafile made here can be parsed but not used to
// verify data.
std::string make_metafile(const std::string& name, uint64_t length) {
  std::string pieces(static_cast<size_t>((length + kPiece - 1) / kPiece) * 20, 'h');
  // Bencode wants dictionary keys in sorted order, hence length, name, piece length, pieces, and
  // announce before info below.
  std::string info = "d" + bstr("length") + "i" + std::to_string(length) + "e" + bstr("name") + bstr(name) +
                     bstr("piece length") + "i262144e" + bstr("pieces") + bstr(pieces) + "e";
  return "d" + bstr("announce") + bstr("http://t/a") + bstr("info") + info + "e";
}

// A description as the metadata server sends it: JSON, then its SHA-1 in hex.
std::string with_checksum(const std::string& json) {
  // The digest covers the JSON alone and follows it without a separator, so the receiver has to
  // split off the last 40 characters.
  CVmSha1Engine sha;
  sha.update(json.data(), json.size());
  return json + sha.hex_digest();
}

// The info hash of a metafile, as a task URL names it.
std::wstring hash_of(const std::string& metafile) {
  // The hash comes from the same parser that the program uses, so a URL built from it names
  // exactly this metafile. Since the name lies inside the info dictionary, changing only the name
  // gives another hash.
  const VM::torrent_file parsed(reinterpret_cast<const uint8_t*>(metafile.data()),
                                static_cast<int32_t>(metafile.size()));
  return string_to_wstring(VM::peer(parsed.m_info_hash.data(), 20).to_hex());
}

// Turns a small number into a distinct task hash by padding it with zeros to 40 decimal digits,
// which also read as hex. The buffer holds those 40 characters and the terminating null.
std::wstring hex_of(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040d", n);
  return string_to_wstring(buf);
}

// Gives each test its own home folder, an emptied task container, fake storage and a fake grid,
// and captures the reports that tasks send. Much of this state is process-wide, so SetUp clears
// what an earlier test may have left and TearDown undoes the hooks.
class VirtualTask : public ::testing::Test {
protected:
  void SetUp() override {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned. A missing HOME is kept as an empty string because a std::string cannot be built
    // from null.
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_dir.path().c_str(), 1);
    fs::create_directories(m_dir.file("Documents/velmorin/control"));
    fs::create_directories(m_dir.file("Documents/media"));
    // The trailing slash matters: the tests append file names to this string directly.
    m_control = string_to_wstring(m_dir.file("Documents/velmorin/control")) + L"/";
    m_source = m_dir.file("source.bin");
    std::ofstream(m_source, std::ios::binary) << std::string(4 * kPiece, 'x');
    // The queues have to exist before they are drained, and draining keeps a message of an earlier
    // test from being taken for one of this test.
    CVmMessagePump::instance()->init_queues();
    drain_pump();
    fake_fs::reset();
    // The task owns the grid it receives, while the fixture keeps only a raw pointer to the newest
    // one. After a second task makes its grid, m_grid no longer refers to the first task's grid.
    set_peers_factory([this](ITaskForNet& task) {
      auto grid = std::make_unique<CVmFakeGrid>(task, m_source, 1);
      m_grid = grid.get();
      return grid;
    });
    set_task_report_sink([this](TaskReportChannel c, const std::string& text) {
      (c == TaskReportChannel::kUdp ? m_udp : m_http).push_back(text);
    });
    // Loading from the still empty control folder comes last, when the home folder, storage, grid
    // factory and report sink are all in place.
    container().reset_for_tests();
    container().load_tasks(m_control);
  }
  void TearDown() override {
    // The tasks are released first, while the factory and the sink that they may still call are
    // installed. Both lambdas capture this fixture and must be taken out before it is destroyed.
    container().reset_for_tests();
    set_peers_factory({});
    set_task_report_sink({});
    fake_fs::reset();
    drain_pump();
    ::setenv("HOME", m_old_home.c_str(), 1);
  }
  static CVmTaskContainer& container() { return CVmTaskContainer::instance(); }
  // Whoever takes a message owns its record, so each one is deleted here. The pointer travels as a
  // void pointer and is cast back to the record base type before the delete. A non-zero result
  // ends the loop for that queue.
  static void drain_pump() {
    CVmMessagePump::Message m;
    for (int q = 0; q < 5; ++q)
      while (take_from_message_pump(q, m) == 0)
        delete static_cast<message::record*>(m.second);
  }
  // Creates a task through the container as a task URL would, and looks it up again by its hash.
  // The result is null if the container refuses the URL or if the stored task is not a virtual
  // task, so callers assert on it.
  std::shared_ptr<CVmVirtualTask> add(const std::wstring& url) {
    url_def::CVmTaskParam p;
    parse_task_param(url, p);
    if (container().create_virtual_task(p, url, string_to_wstring(m_dir.file("Documents/media")) + L"/", 0, 0, 0) != 0)
      return nullptr;
    return std::dynamic_pointer_cast<CVmVirtualTask>(container().find_task_shared(p.hash));
  }
  // Two overloads share one URL layout: this one takes a number for tests that need just some
  // distinct hash, the next takes the hash of a real metafile that must be accepted.
  static std::wstring url(int n, uint64_t size, const std::wstring& torrent = L"null.vmp") {
    return url(hex_of(n), size, torrent);
  }
  static std::wstring url(const std::wstring& hash, uint64_t size, const std::wstring& torrent = L"null.vmp") {
    return L"vmp://" + hash + L"|vt=0|m=M|sz=" + std::to_wstring(size) + L"|torrent=" + torrent + L"|mn=movie";
  }
  // Every episode carries the same jm value, so episodes made in one test come under one father
  // task. The jv value is the description version that the URL asks for, and idx is the episode's
  // place.
  static std::wstring episode(int n, int idx, const std::wstring& jv) {
    return L"vmp://" + hex_of(n) + L"|vt=1|m=M|sz=1000|torrent=null.vmp|mn=ep" + std::to_wstring(idx) +
           L"|fn=Show|jv=" + jv + L"|jm=SHOWKEY|idx=" + std::to_wstring(idx);
  }
  // Matches the start of a report, because reports go on with fields that vary. A prefix that ends
  // in a number also matches longer numbers, so "le=2" would count "le=20" as well; end it with
  // "&" where that matters. Reports add up until a test clears m_udp.
  size_t count_udp(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& r : m_udp)
      n += r.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  VM::test::TempDir m_dir;
  std::string m_old_home;
  std::wstring m_control;
  std::string m_source;
  // Not owned, and null until the first task makes its grid. It is valid only as long as the task
  // that owns the grid.
  CVmFakeGrid* m_grid = nullptr;
  std::vector<std::string> m_udp, m_http;
};

TEST_F(VirtualTask, MetafileIsCheckedStoredAndOpensTheTaskFiles) {
  const std::string meta = make_metafile("m.mp4", 3 * kPiece);
  auto task = add(url(hash_of(meta), 3 * kPiece, L"http://seed/m.vmp"));
  ASSERT_TRUE(task);
  VM::peer hash = task->get_hash();
  // Nothing awaited yet: a delivery is ignored.
  std::wstring path = m_control + L"early";
  // Returning 0 without writing means that a delivery nobody waits for is no error. The task has
  // not been started yet, so no metafile download is open.
  EXPECT_EQ(task->on_vmp_file(path, "x", 1, 0, L"", 0), 0);
  EXPECT_FALSE(fs::exists(wstring_to_string(path)));

  ASSERT_EQ(task->start(1281), 0);
  // Without a "." the whole path gains "vmp"; an invalid file is deleted and
  // the download stays awaited with the parser's error.
  path = m_control + L"noext";
  // The path is passed by reference and comes back changed, which is why the test sets it again
  // before later deliveries.
  EXPECT_EQ(task->on_vmp_file(path, "garbage", 7, 3, L"http://seed/m.vmp", 0), -1);
  EXPECT_EQ(path, m_control + L"noextvmp");
  EXPECT_FALSE(fs::exists(wstring_to_string(path)));
  EXPECT_NE(task->vmp_subtask()->last_error(), 0);
  EXPECT_FALSE(task->vmp_subtask()->is_done());
  EXPECT_EQ(task->on_vmp_file(path, nullptr, 0, 3, L"", 0), -1);
  EXPECT_EQ(count_udp("dt=dtvmp&sip=0&url=http://seed/m.vmp&le=2"), 1u);

  // Another film's metafile (the same one with its name changed, so another
  // info hash) is refused as an unusable one: not stored, nothing opened,
  // the download still awaited.
  const std::string foreign = make_metafile("m.mp5", 3 * kPiece);
  // The earlier delivery altered path, so the seed file name is fetched afresh.
  path = task->get_seed_file_name();
  EXPECT_EQ(task->on_vmp_file(path, foreign.data(), static_cast<int32_t>(foreign.size()), 3, L"http://seed/m.vmp", 0),
            -1);
  EXPECT_FALSE(fs::exists(wstring_to_string(path)));
  EXPECT_EQ(task->vmp_subtask()->last_error(), CVmVmpSubTask::kForeignMetafile);
  EXPECT_FALSE(task->vmp_subtask()->is_done());
  EXPECT_EQ(fake_fs::opened_count(hash), 0);
  // A refused metafile reports le=2 in addition to the le=0 of its fetch. The garbage and the
  // foreign file make two refusals here, and the accepted file raises the le=0 count below to
  // three.
  EXPECT_EQ(count_udp("dt=dtvmp&sip=0&url=http://seed/m.vmp&le=2"), 2u);

  path = task->get_seed_file_name();
  ASSERT_EQ(task->on_vmp_file(path, meta.data(), static_cast<int32_t>(meta.size()), 3, L"http://seed/m.vmp", 0), 0);
  EXPECT_TRUE(task->vmp_subtask()->is_ready());
  EXPECT_EQ(task->get_vmp_path(), m_control + fs::path(wstring_to_string(path)).filename().wstring());
  EXPECT_TRUE(fs::exists(wstring_to_string(task->get_vmp_path())));
  EXPECT_EQ(fake_fs::opened_count(hash), 1);
  EXPECT_EQ(fake_fs::torrent_path(hash), task->get_vmp_path());
  EXPECT_EQ(fake_fs::created_count(hash), 1); // loaded tasks start at once
  // Three fetched files: the garbage, the foreign metafile and this one.
  EXPECT_EQ(count_udp("dt=dtvmp&sip=0&url=http://seed/m.vmp&le=0"), 3u);

  // Reloaded, the stored metafile is found beside the control file.
  container().reset_for_tests();
  // The fake storage forgets its records as well, so the reloaded task can find the metafile only
  // on disk. The old task object stays alive through the shared pointer, which lets its path be
  // compared after the container dropped it.
  fake_fs::reset();
  container().load_tasks(m_control);
  auto reloaded = std::dynamic_pointer_cast<CVmVirtualTask>(container().find_task_shared(hash));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->get_vmp_path(), task->get_vmp_path());
}

// A metafile the task cannot store answers -1 with its write report and
// stops nothing: the task runs on with no error, its download awaited. The
// link that sent it is not asked again, so once the control folder takes
// writes (its control file saves again) the grid's links are made anew,
// once; not while the folder is still full, and not for a task whose
// metafile came from elsewhere meanwhile or that the user stopped.
TEST_F(VirtualTask, AMetafileThatCannotBeStoredLinksTheSourcesAnewOnceTheFolderTakesWrites) {
  // The three ways the wait can end: the folder takes writes again, the metafile arrives by
  // another delivery, or the user stops the task. Only the first may link the sources anew.
  enum class Then { kFreed, kArrived, kStopped };
  for (const Then then : {Then::kFreed, Then::kArrived, Then::kStopped}) {
    SCOPED_TRACE(static_cast<int>(then));
    VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
    VM::ScopedClock use(clock);
    // The retry list belongs to the whole process, so entries of an earlier pass have to go before
    // this one counts anything.
    CVmStorageRetry::instance().reset_for_tests();
    m_udp.clear();
    // The pass number goes into the film name, so each pass gets its own info hash and with it its
    // own task.
    const std::string meta =
        make_metafile("m" + std::to_string(static_cast<int>(then)) + ".mp4", 3 * kPiece);
    auto task = add(url(hash_of(meta), 3 * kPiece, L"http://seed/m.vmp"));
    ASSERT_TRUE(task);
    ASSERT_EQ(task->start(1281), 0);
    const int32_t linked = m_grid->m_resumes;
    FileSystem::CVmFaultyFileIo full;
    // Only writes to this task's control file fail, chosen by its bare file name. That is what
    // keeps the retry list believing the folder is full.
    full.fail_writes(fs::path(wstring_to_string(task->control_data()->path())).filename().string(),
                     ENOSPC);
    FileSystem::set_file_io(&full);

    // The metafile itself fails for a different reason: its target folder does not exist. The
    // failure therefore does not depend on the injected ENOSPC.
    std::wstring path = m_control + L"no such folder/m.vmp";
    EXPECT_EQ(task->on_vmp_file(path, meta.data(), static_cast<int32_t>(meta.size()), 3,
                                L"http://seed/m.vmp", 0),
              -1);
    // For a write failure the report names the local path instead of the seed address, and the
    // closing "&" keeps le=3 from matching a longer number.
    EXPECT_EQ(count_udp("dt=dtvmp&sip=0&url=" + wstring_to_string(path) + "&le=3&"), 1u);
    for (int pass = 0; pass < 2; ++pass) {
      CVmStorageRetry::instance().run();
      clock.advance(CVmStorageRetry::kRetryMs);
    }
    CVmStorageRetry::instance().run(); // still full
    EXPECT_EQ(task->get_state(), 1281);
    EXPECT_EQ(task->get_last_error(), 0);
    EXPECT_FALSE(task->vmp_subtask()->is_done());
    EXPECT_EQ(m_grid->m_resumes, linked);
    EXPECT_TRUE(CVmStorageRetry::instance().is_waiting(task->get_hash()));

    full.clear();
    if (then == Then::kArrived) {
      path = task->get_seed_file_name();
      ASSERT_EQ(task->on_vmp_file(path, meta.data(), static_cast<int32_t>(meta.size()), 3,
                                  L"http://seed/m.vmp", 0),
                0);
    }
    if (then == Then::kStopped) task->stop();
    // Taken after the arrival or the stop, so whatever those did to the links is not counted as
    // the retry's work.
    const int32_t before = m_grid->m_resumes;
    // Three passes are run although one would do, to show that the links are renewed once and not
    // on every pass.
    for (int pass = 0; pass < 3; ++pass) {
      clock.advance(CVmStorageRetry::kRetryMs);
      CVmStorageRetry::instance().run();
    }
    // The injected file layer is a local of this loop body, so the global pointer is put back
    // before it goes out of scope.
    FileSystem::set_file_io(nullptr);
    EXPECT_EQ(m_grid->m_resumes, before + (then == Then::kFreed ? 1 : 0));
    EXPECT_EQ(task->get_state(), then == Then::kStopped ? 1282 : 1281);
    EXPECT_EQ(m_grid->get_pool_state(), then == Then::kStopped ? 0 : 1281);
    EXPECT_EQ(task->get_last_error(), 0);
    EXPECT_FALSE(CVmStorageRetry::instance().is_waiting(task->get_hash()));
    container().reset_for_tests();
  }
}

TEST_F(VirtualTask, ACorruptStoredMetafileIsDeletedAndTheTaskLoadsFromItsUrl) {
  auto task = add(url(2, 3 * kPiece));
  ASSERT_TRUE(task);
  std::wstring seed = task->get_seed_file_name();
  std::ofstream(wstring_to_string(seed)) << "not bencode";
  container().reset_for_tests();
  container().load_tasks(m_control);
  auto reloaded = container().find_task_shared(task->get_hash());
  ASSERT_TRUE(reloaded);
  EXPECT_FALSE(fs::exists(wstring_to_string(seed)));
  EXPECT_EQ(reloaded->get_vmp_path(), L"");
  // With no usable metafile the piece count comes from the URL's size: 786432 bytes at 262144 a
  // piece make 3.
  EXPECT_EQ(reloaded->copy_bitfield().bit_total(), 3u);
}

TEST_F(VirtualTask, SeedTimeOutIsReportedOnceAfter180SecondsWhileTheGridRuns) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  auto task = add(url(3, kPiece, L"http://seed/t.vmp"));
  ASSERT_TRUE(task);
  task->start(1282); // grid made, not running: the stopwatch keeps restarting
  task->vmp_subtask()->restart(L"http://seed/t.vmp");
  // At 200 seconds the wait is past the limit of 180, yet nothing is reported because the time
  // without a running grid does not count.
  clock.advance(200000);
  task->on_timer();
  EXPECT_EQ(count_udp("dt=dtvmp"), 0u);
  task->start(1281);
  clock.advance(180000);
  task->on_timer();
  EXPECT_EQ(count_udp("dt=dtvmp"), 0u); // exactly 180 s is not late
  clock.advance(1);
  task->on_timer();
  clock.advance(500000);
  task->on_timer();
  ASSERT_EQ(count_udp("dt=dtvmp"), 1u);
  // The record gives the limit of 180000 ms although 180001 ms had passed when the timer noticed.
  // The later 500 seconds add no second record.
  EXPECT_EQ(count_udp("dt=dtvmp&sip=0&url=http://seed/t.vmp&le=1&wpt=0&spt=180000"), 1u);
}

// The metafile's 180 s are processor seconds: wall-clock time in which the
// process does no work does not make the metafile late.
TEST_F(VirtualTask, TheMetafilesTimeOutCountsProcessorTime) {
  // Separates the two clocks: advance() moves wall time only, and processor time moves only when
  // the test changes cpu. With the plain ManualClock of the test above, advancing the clock was
  // enough to bring on the time-out.
  class IdleProcessClock : public VM::ManualClock {
  public:
    IdleProcessClock() : VM::ManualClock(VM::ManualClock::Mode::kAutoAdvance) {}
    int64_t process_cpu_ms() override { return cpu; }
    int64_t cpu = 0;
  } clock;
  VM::ScopedClock scoped(clock);
  auto task = add(url(4, kPiece, L"http://seed/t.vmp"));
  ASSERT_TRUE(task);
  task->start(1281);
  task->vmp_subtask()->restart(L"http://seed/t.vmp");
  clock.advance(600000);
  task->on_timer();
  EXPECT_EQ(count_udp("dt=dtvmp"), 0u) << "ten idle minutes on the wall clock";
  // One millisecond past the limit, since exactly 180000 is still in time.
  clock.cpu += 180001;
  task->on_timer();
  EXPECT_EQ(count_udp("dt=dtvmp"), 1u);
}

TEST_F(VirtualTask, DescriptionVersionDecidesWhetherItIsFetched) {
  auto first = add(episode(10, 0, L"3"));
  ASSERT_TRUE(first);
  auto father = std::dynamic_pointer_cast<CVmFatherTask>(container().find_task_shared(first->get_pairid()->second));
  ASSERT_TRUE(father);
  // Puts version 3 into the father's description file. The later episodes have the same father, so
  // this is the stored version that their jv is compared with.
  ASSERT_EQ(json_file_set_ret_value(father->get_json_path(), "ver", "3"), 0);
  struct Case {
    std::wstring jv;
    // A stored version equal to or newer than the one asked for is current: with 3 stored, asking
    // for 3 or 2 needs no fetch and asking for 4 does.
    bool current;
  } cases[] = {{L"3", true}, {L"2", true}, {L"4", false}};
  int n = 11;
  for (const auto& c : cases) {
    auto task = add(episode(n, n - 10, c.jv));
    ASSERT_TRUE(task);
    task->json_subtask()->restart(L"http://meta/x");
    EXPECT_EQ(task->json_subtask()->is_current(), c.current) << wstring_to_string(c.jv);
    // The timer is what closes a restarted download whose description proves current; an outdated
    // one stays awaited.
    task->on_timer();
    EXPECT_EQ(task->json_subtask()->is_done(), c.current) << wstring_to_string(c.jv);
    ++n;
  }
}

// A fetched description is stored in the response folder under the time and
// the last segment of the description's URL, not beside the control file.
TEST_F(VirtualTask, AFetchedDescriptionGoesToTheResponseFolder) {
  auto task = add(episode(40, 0, L"5"));
  ASSERT_TRUE(task);
  ASSERT_EQ(task->start(1281), 0);
  const std::string data = with_checksum(R"({"ret":{"mid":"SHOWKEY","name":"Show","tornum":0,"ver":"5"}})");
  task->response_file(data.data(), static_cast<int32_t>(data.size()), 1, 0, L"", 0);
  size_t stored = 0;
  // Only names that end in ".json" count, so a copy ending in "_backup" would not raise the
  // number.
  for (const auto& entry : fs::directory_iterator(wstring_to_string(kernel_serv_dir())))
    stored += entry.path().filename().string().ends_with(".json") ? 1 : 0;
  EXPECT_EQ(stored, 1u);
  EXPECT_FALSE(fs::exists(wstring_to_string(task->get_seed_file_name()) + ".json"));
}

TEST_F(VirtualTask, StartFetchesTheDescriptionOnlyWhenTheStoredOneIsNotCurrent) {
  auto first = add(episode(30, 0, L"3"));
  ASSERT_TRUE(first);
  auto father = std::dynamic_pointer_cast<CVmFatherTask>(container().find_task_shared(first->get_pairid()->second));
  ASSERT_TRUE(father);
  ASSERT_EQ(json_file_set_ret_value(father->get_json_path(), "ver", "3"), 0);
  struct Case {
    int n;
    std::wstring jv;
    bool fetched;
  } cases[] = {{31, L"3", false}, {32, L"4", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(wstring_to_string(c.jv));
    auto task = add(episode(c.n, c.n - 30, c.jv));
    ASSERT_TRUE(task);
    ASSERT_EQ(task->start(1281), 0);
    ASSERT_TRUE(m_grid);
    size_t description_urls = 0;
    // Web addresses are kept with their source number, and source 1 is the description. An
    // outdated description adds two addresses, a current one none and has its source marked done
    // instead.
    for (const auto& [source, u] : m_grid->m_web_addrs)
      description_urls += source == 1 ? 1 : 0;
    EXPECT_EQ(description_urls, c.fetched ? 2u : 0u); // the URL and its backup
    EXPECT_EQ(m_grid->m_source_done[1], !c.fetched);
    EXPECT_EQ(task->json_subtask()->is_done(), !c.fetched);
    // A stopped and started again task asks the same.
    task->stop();
    // Cleared so that addresses of the first start are not left in the list when the task is
    // started again.
    m_grid->m_web_addrs.clear();
    ASSERT_EQ(task->start(1281), 0);
    EXPECT_EQ(m_grid->m_source_done[1], !c.fetched);
  }
}

TEST_F(VirtualTask, PlayerDataQueryWhilePlayingOpensAMissingPlayPeriod) {
  // A one-piece task that is complete: the play command opens no period.
  struct Case {
    const char* name;
    bool play;
    bool query;
    // A record needs both steps. The query opens the missing period only while the player is
    // playing, and the halt with 282 then closes and reports it; without an open period the halt
    // reports nothing.
    size_t records;
  } cases[] = {{"play and query", true, true, 1}, {"play without query", true, false, 0},
               {"query without play", false, true, 0}};
  int n = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = add(url(n++, kPiece));
    ASSERT_TRUE(task);
    task->start(1281);
    // The task has a single piece, so this one call completes it.
    task->on_downloaded(0, true);
    ASSERT_EQ(task->copy_bitfield().set_count(), task->copy_bitfield().bit_total());
    m_udp.clear();
    if (c.play)
      task->set_play_state(280);
    int32_t total = 0, downloaded = 0;
    if (c.query)
      task->get_downloaded_subpieces_by_offset(L"movie", 0, 1000, total, downloaded);
    task->set_play_state(282);
    EXPECT_EQ(count_udp("dt=play_halt_detail"), c.records);
  }
}

// Every outcome of a seed-file fetch goes into the log (id 403) beside its
// record, with the time the fetch took to the millisecond.
TEST_F(VirtualTask, SeedFetchOutcomesAreLoggedBesideTheirRecords) {
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock scoped{clock};
  ASSERT_EQ(kernel_home_ensure(), 0);
  // Set before the log manager starts and put back to 3 at the end, because settings outlive the
  // test.
  config_set_int(240, 7);
  // In manual mode nothing is written in the background: the log lines reach the file when
  // run_pass is called below, before the file is read.
  ASSERT_EQ(CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual), 0);

  const std::string meta = make_metafile("m.mp4", 3 * kPiece);
  auto task = add(url(hash_of(meta), 3 * kPiece, L"http://seed/m.vmp"));
  ASSERT_TRUE(task);
  ASSERT_EQ(task->start(1281), 0);
  task->vmp_subtask()->restart(L"http://seed/m.vmp");
  clock.advance(1001);
  std::wstring path = m_control + L"bad.vmp";
  EXPECT_EQ(task->on_vmp_file(path, "garbage", 7, 3, L"http://seed/m.vmp", 0), -1);
  // Saved at once, because the accepted delivery that follows may change the last error.
  const int32_t parse_error = task->vmp_subtask()->last_error();
  path = task->get_seed_file_name();
  ASSERT_EQ(task->on_vmp_file(path, meta.data(), static_cast<int32_t>(meta.size()), 3, L"http://seed/m.vmp", 0), 0);

  auto episode_task = add(episode(92, 0, L"5"));
  ASSERT_TRUE(episode_task);
  episode_task->start(1281);
  episode_task->json_subtask()->restart(L"http://meta/d");
  // One millisecond over the limit, so the timer logs and reports the description as late before
  // the damaged one arrives.
  clock.advance(180001);
  episode_task->on_timer();
  const std::string data = with_checksum(R"({"ret":{"mid":"SHOWKEY","name":"Show","tornum":0,"ver":"5"}})");
  std::string damaged = data;
  // Changes the "e" of "ret" while the checksum stays as it was, so the digest no longer matches
  // the text.
  damaged[3] = 'X';
  std::wstring json_path = m_control + L"desc";
  EXPECT_EQ(episode_task->on_json_file(json_path, damaged.data(), static_cast<int32_t>(damaged.size()), 0, L"u", 0),
            -1);

  CVmLogManager::instance().runnable()->run_pass();
  std::ifstream in(kernel_home_dir_narrow() + "/VelmorinService.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CVmLogManager::destroy_instance();
  config_set_int(240, 3);

  // A refused file leaves two lines, one for the completed fetch and one for the failed check. The
  // damaged description thus gives both norel_json_ok and norel_json_cf. The metafile's 1001 ms
  // show up as 1.001 in the log and as spt=1001 in the record.
  for (const std::string& line : {std::string("403|norel_vmp_cf|") + std::to_string(parse_error) + "|1.001|",
                                  std::string("403|norel_vmp_ok|"), std::string("403|norel_json_ot|"),
                                  std::string("403|norel_json_ok|"), std::string("403|norel_json_cf|0|")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(count_udp("dt=dtvmp&sip=0&url=http://seed/m.vmp&le=0&wpt=3&spt=1001"), 2u); // both deliveries
  EXPECT_EQ(count_udp("dt=dtjs&sip=0&url=http://meta/d&le=1&wpt=0&spt=180000"), 1u);
}

// "last_perv" keeps the peak download rate of a task that started with
// nothing stored: a faster download earlier in the run does not count.
TEST_F(VirtualTask, StopOfAnEmptyStartRecordsThePeakOfItsOwnDownload) {
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock scoped{clock};
  // Produces one finished rate window: the bytes are added, a second passes, and one more byte
  // makes the counter close that window. A call with 1000 therefore stands for about 1000 bytes a
  // second.
  auto one_window = [&](uint64_t bytes) {
    global_info().add_download_bytes(bytes, 1);
    clock.advance(1000);
    global_info().add_download_bytes(1, 1); // closes the window
  };
  one_window(1ull << 30); // an earlier download, far faster than what follows
  // Read before the task starts, as the value that the task must not record for itself.
  const uint64_t earlier = global_info().download_max_rate();

  auto task = add(url(90, 30 * kPiece));
  ASSERT_TRUE(task);
  ASSERT_EQ(task->start(1281), 0);
  for (int i = 0; i < 3; ++i)
    one_window(1000);
  task->set_play_state(280);
  for (uint32_t piece = 0; piece < 21; ++piece)
    task->on_downloaded(piece, true);
  // A marker no real rate can equal, so the check below notices if the stop wrote nothing.
  config_set_int(174, -7);
  task->set_play_state(282);
  const int recorded = config_get_int(174, 0);
  EXPECT_NE(recorded, -7);
  // The recorded value is the peak of this task's download, not the higher rate seen earlier in
  // the process.
  EXPECT_EQ(static_cast<uint64_t>(recorded), global_info().download_peak_rate());
  EXPECT_LT(static_cast<uint64_t>(recorded), earlier);
  config_set_int(174, 0);
}

TEST_F(VirtualTask, DescriptionWithAnotherFatherIdIsStoredAnnouncedAndReported) {
  auto task = add(episode(20, 0, L"5"));
  ASSERT_TRUE(task);
  task->start(1281);
  // The id OTHERKEY differs from the SHOWKEY of the task's URL. That mismatch does not stop the
  // description from being stored; it only adds the urlerr report of type 3.
  std::string body = R"({"ret":{"mid":"OTHERKEY","name":"Show","tornum":0,"ver":"5"}})";
  std::string data = with_checksum(body);
  std::wstring path = m_control + L"desc";
  // A short or damaged description is refused; nothing is written.
  EXPECT_EQ(task->on_json_file(path, data.data(), 40, 0, L"u", 0), -1);
  std::string damaged = data;
  damaged[3] = 'X';
  EXPECT_EQ(task->on_json_file(path, damaged.data(), static_cast<int32_t>(damaged.size()), 0, L"u", 0), -1);
  // Only a successful delivery adds ".json" to the path, so a refused one leaves the caller's
  // string as it was.
  EXPECT_EQ(path, m_control + L"desc");

  ASSERT_EQ(task->on_json_file(path, data.data(), static_cast<int32_t>(data.size()), 0, L"u", 0), 0);
  EXPECT_EQ(path, m_control + L"desc.json");
  std::ifstream in(wstring_to_string(path));
  // The file holds the JSON alone, with the 40 checksum characters taken off.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), body);
  EXPECT_TRUE(fs::exists(wstring_to_string(path) + "_backup"));
  EXPECT_EQ(count_udp("dt=urlerr&type=3&hash=" + task->get_hash().to_hex() + "&content="), 1u);
  CVmMessagePump::Message m;
  ASSERT_EQ(take_from_message_pump(0, m), 0);
  EXPECT_EQ(m.first, kMsgModifyJson);
  // The pointer was stored as a record base pointer, so it goes back to that type first and only
  // then down to teleplay. Casting the void pointer straight to the derived type could give a
  // wrong address.
  auto* record = static_cast<message::teleplay*>(static_cast<message::record*>(m.second));
  EXPECT_EQ(record->xml_save_path, path);
  delete record;
  // The task keeps reading the father's description.
  auto father = container().find_task_shared(task->get_pairid()->second);
  EXPECT_EQ(task->get_json_path(), father->get_json_path());
}

// Without a father task the description makes one, and the task's own
// description path stays as it was set.
TEST_F(VirtualTask, DescriptionWithoutAFatherLeavesTheStoredPathAlone) {
  auto task = add(episode(22, 0, L"5"));
  ASSERT_TRUE(task);
  const VM::peer father_id = task->get_pairid()->second;
  // Removing the father before the start makes the task face a description with no father to
  // attach it to.
  container().remove_task(father_id, false);
  ASSERT_FALSE(container().find_task_shared(father_id));
  const std::wstring before = task->get_json_path();
  task->start(1281);
  const std::string data = with_checksum(R"({"ret":{"mid":"SHOWKEY","name":"Show","tornum":0,"ver":"5"}})");
  std::wstring path = m_control + L"desc22";
  ASSERT_EQ(task->on_json_file(path, data.data(), static_cast<int32_t>(data.size()), 0, L"u", 0), 0);
  EXPECT_EQ(path, m_control + L"desc22.json");
  EXPECT_EQ(task->get_json_path(), before);
}

TEST_F(VirtualTask, FileCheckMarksFailuresAndItsPublicationRecreatesFilesAndHaltsTheGrid) {
  struct Case {
    std::vector<std::wstring> missing;
    // The outcome is 0 when every file is there, 2 when some are missing and 1 when all are. The
    // two partial and total failures also move the task to state 1282.
    int32_t outcome;
  } cases[] = {{{}, 0}, {{L"b.mp4", L"c.mp4"}, 2}, {{L"a.mp4", L"b.mp4", L"c.mp4"}, 1}};
  int n = 30;
  for (const auto& c : cases) {
    auto task = add(url(n, 3 * kPiece));
    ASSERT_TRUE(task);
    VM::peer hash = task->get_hash();
    task->check_files(); // nothing stored: not checked
    EXPECT_EQ(task->entity_subtask()->check_outcome(), 0);
    task->start(1281);
    m_grid->run();
    // The files are declared only now, after the start, with some of them marked as missing for
    // the check to find.
    fake_fs::set_files(hash, {{L"a.mp4", 0, kPiece}, {L"b.mp4", 0, kPiece}, {L"c.mp4", 0, kPiece}}, c.missing);
    task->check_files();
    EXPECT_EQ(task->entity_subtask()->check_outcome(), c.outcome);
    EXPECT_EQ(task->get_state(), c.outcome ? 1282 : 1281);
    // Publishing uses up the outcome, which falls back to 0. After a failure it also has storage
    // create the files and stops the grid; after a good check it does neither.
    task->entity_subtask()->publish_check();
    EXPECT_EQ(task->entity_subtask()->check_outcome(), 0);
    EXPECT_EQ(fake_fs::created_count(hash), c.outcome ? 1 : 0);
    EXPECT_EQ(m_grid->get_pool_state(), c.outcome ? 0 : 1281);
    ++n;
  }
}

// Counts the writes of control-file saves (each writes its temporary file
// once).
struct SaveCounter : FileSystem::CVmFaultyFileIo {
  // Counts and then passes the call on, so the control file is really written and can be read
  // back.
  ssize_t pwrite(int fd, const void* buffer, size_t length, int64_t offset) override {
    ++writes;
    return CVmFaultyFileIo::pwrite(fd, buffer, length, offset);
  }
  int writes = 0;
};

// The check's bitfield goes to the control data in memory; the control
// file takes it with the record's next write, here the check's own change
// of state (1282), before the publication. A preload (type 6) with failed
// files has its grid halted as an ordinary virtual task has.
TEST_F(VirtualTask, AFileCheckIsSavedWithItsStateWhosePublicationHaltsAnyVirtualTasksGrid) {
  for (const bool preload : {false, true}) {
    SCOPED_TRACE(preload ? "preload" : "on-demand");
    const int n = preload ? 41 : 40;
    auto task = add(url(n, 3 * kPiece));
    ASSERT_TRUE(task);
    // Virtual type 3 turns the task from type 5 into type 6; both have to be halted in the same
    // way.
    if (preload) task->set_virtual_type(3);
    ASSERT_EQ(task->get_task_type(), preload ? 6 : 5);
    const VM::peer hash = task->get_hash();
    task->start(1281);
    m_grid->run();
    CVmTaskControlData* control = task->control_data();
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->store_kind(), IVpPersist::Kind::kFile);
    // Marks all three pieces as stored, so that the check has something to take away.
    for (uint32_t p = 0; p < 3; ++p) control->set_piece(p);
    // Opens the control file a second time and counts the pieces it holds, independently of the
    // task's copy in memory. The store needs its piece count from init before it loads.
    const auto on_disk = [&] {
      CVpPersist stored(control->path());
      stored.init(3);
      stored.load_all();
      return stored.get_bitfield().set_count();
    };
    ASSERT_EQ(on_disk(), 3u);
    fake_fs::set_files(hash, {{L"a.mp4", 0, kPiece}, {L"b.mp4", 0, kPiece}, {L"c.mp4", 0, kPiece}}, {L"b.mp4"});
    // Every save writes the control file whole, once: the check saves only
    // for its change of state (1282), not for its bitfield.
    SaveCounter saves;
    // Installed around the check alone, so saves made before it or by the publication are not
    // counted.
    FileSystem::set_file_io(&saves);
    task->check_files();
    FileSystem::set_file_io(nullptr);
    EXPECT_EQ(saves.writes, 1) << "the check wrote its bitfield back";
    EXPECT_EQ(task->entity_subtask()->check_outcome(), 2);
    // Only b.mp4 failed, yet no piece stays marked: the check's bitfield replaces the old one
    // instead of being merged into it.
    EXPECT_EQ(control->set_count(), 0u);
    EXPECT_EQ(on_disk(), 0u) << "the state change writes the whole record";
    task->entity_subtask()->publish_check();
    EXPECT_EQ(on_disk(), 0u);
    EXPECT_EQ(m_grid->get_pool_state(), 0) << "the grid kept downloading into failed files";
  }
}

TEST_F(VirtualTask, TailAndUrgentPieces) {
  struct Case {
    std::wstring name;
    uint64_t pieces;
    // The last piece is counted from 0, so 10 pieces end at 9. The tail is a number of pieces and
    // is never below 1 here, even for a file of a single piece.
    uint32_t last, tail;
  } cases[] = {{L"A.MP4", 10, 9, 1}, {L"a.flv", 1000, 999, 14}, {L"a.rmvb", 1, 0, 1}};
  int n = 40;
  for (const auto& c : cases) {
    auto task = add(url(n++, c.pieces * kPiece));
    ASSERT_TRUE(task);
    // The piece ranges are worked out from the files that storage lists, so these must be declared
    // before asking.
    fake_fs::set_files(task->get_hash(), {{c.name, 0, c.pieces * kPiece}});
    uint32_t last = 0, tail = 0;
    task->get_tail_range(0, last, tail);
    EXPECT_EQ(last, c.last) << wstring_to_string(c.name);
    EXPECT_EQ(tail, c.tail) << wstring_to_string(c.name);
  }
  auto task = add(url(50, 10 * kPiece));
  fake_fs::set_files(task->get_hash(), {{L"a", 0, 10 * kPiece}});
  std::set<uint32_t> urgent;
  task->get_urgent_piece(urgent);
  // For ten pieces the first four and the last two are urgent. The 1000-byte file below has one
  // piece, so both ends fall together on piece 0 and no index beyond the file appears.
  EXPECT_EQ(urgent, (std::set<uint32_t>{0, 1, 2, 3, 8, 9}));
  auto small = add(url(51, 1000));
  fake_fs::set_files(small->get_hash(), {{L"a", 0, 1000}});
  urgent.clear();
  small->get_urgent_piece(urgent);
  EXPECT_EQ(urgent, (std::set<uint32_t>{0}));
  // Before storage lists the sub-files (no metafile yet) nothing is urgent,
  // whatever part sizes the task URL gives.
  auto early = add(url(52, 10 * kPiece));
  urgent.clear();
  EXPECT_EQ(early->get_urgent_piece(urgent), 0);
  EXPECT_TRUE(urgent.empty());
}

TEST_F(VirtualTask, StopSendsTheDetailAndFluxReportsOnlyWhenThereIsSomethingToReport) {
  // Started and stopped without a source or a byte counted, so neither channel gets a report.
  auto quiet = add(url(60, kPiece));
  quiet->start(1281);
  quiet->stop();
  EXPECT_TRUE(m_udp.empty());
  EXPECT_TRUE(m_http.empty());

  auto task = add(url(61, kPiece));
  task->start(1281);
  task->count_source(1);
  task->count_source(1);
  task->count_source(3);
  // Bytes are reported in whole units of 1024, rounded down: 3077 downloaded bytes give td=3 and
  // 1025 uploaded bytes give uu=1. The second argument selects the field, which is why ud and tu
  // stay 0.
  task->add_download_bytes(3 * 1024 + 5, 1);
  task->add_upload_bytes(1025, 2);
  task->stop();
  std::string ih = task->get_hash().to_hex();
  ASSERT_EQ(m_udp.size(), 2u);
  EXPECT_EQ(m_udp[0], "dt=task_flush&ih=" + ih + "&ud=0&uu=1&td=3&tu=0&nt=0");
  // Two counts of source 1 give msf=2 and one of source 3 gives nrf=1. Only the start is compared,
  // because the fields after it vary.
  EXPECT_EQ(m_udp[1].rfind("dt=taskflux_source&ih=" + ih + "&msf=2&hmsf=0&nrf=1&tdr=", 0), 0u);
  ASSERT_EQ(m_http.size(), 1u);
  EXPECT_EQ(m_http[0].rfind("/PC/taskflux_source?rprotocol=2*_*cip=" + ip_to_string(nat_get_public_ip()) + "*_*mac=", 0),
            0u);
  EXPECT_NE(m_http[0].find("*_*pt=3*_*ih=" + ih + "*_*msf=2*_*hmsf=0*_*nrf=1*_*"), std::string::npos);
}

TEST_F(VirtualTask, FatherCombinesANewDescriptionAndKeepsItsActiveSubTask) {
  auto e0 = add(episode(70, 0, L"1"));
  auto e1 = add(episode(71, 1, L"1"));
  ASSERT_TRUE(e0 && e1);
  VM::peer father_id = e0->get_pairid()->second;
  auto father = std::dynamic_pointer_cast<CVmFatherTask>(container().find_task_shared(father_id));
  ASSERT_TRUE(father);
  // Episode 71 is made active although the new description lists only 70 and 72, so the test can
  // see whether the choice outlives its entry.
  father->set_active_sub_hash(e1->get_hash());
  std::string src = m_dir.file("new.json");
  std::ofstream(src) << R"({"ret":{"mid":"SHOWKEY","name":"Show","ver":"2","tornum":2,"tors":[)"
                     << R"({"hashid":")" << wstring_to_string(hex_of(70)) << R"(","fsize":"1000","vmp":"u0"},)"
                     << R"({"hashid":")" << wstring_to_string(hex_of(72)) << R"(","fsize":"1000","vmp":"u2"}]}})";
  std::ofstream(src + "_backup") << "backup";
  VM::peer id;
  // Asking for the father of a file does more than look it up: it also merges the file into the
  // father's stored description and moves the backup beside it. The report's size=2 is the number
  // of episodes in the new list.
  ASSERT_EQ(container().father_id_of_file(string_to_wstring(src), id), 0);
  EXPECT_EQ(id, father_id);
  EXPECT_EQ(count_udp("dt=cbjs&type=1&rt=0&size=2"), 1u);
  EXPECT_FALSE(fs::exists(src + "_backup"));
  EXPECT_TRUE(fs::exists(wstring_to_string(father->get_json_path()) + "_backup"));
  EXPECT_EQ(father->get_sub_task_hash(1), peer_from_hex_wide(hex_of(72)));
  EXPECT_EQ(father->refresh_version(), L"2");
  json_flat_map m;
  json_flatten_file(father->get_json_path(), m);
  // The new list has taken over the second place with episode 72, but the active hash is still
  // that of episode 71.
  EXPECT_EQ(m[".ret.active_sub_hash"], e1->get_hash().to_hex());

  // Without a description path nothing happens.
  CVmFatherTask bare("x", L"/tmp/", L"", VM::peer());
  m_udp.clear();
  EXPECT_EQ(bare.combine_json(string_to_wstring(src)), 0);
  EXPECT_TRUE(m_udp.empty());
}

TEST_F(VirtualTask, CompletionFromStoragePostsMessage542) {
  auto task = add(url(80, kPiece));
  // The state is set directly, so no grid or download takes part; the callback from storage alone
  // moves the task to 1282 and posts the message with its hash.
  task->set_state(1281);
  EXPECT_EQ(task_on_rebuild_done(task->get_hash()), 0);
  EXPECT_EQ(task->get_state(), 1282);
  CVmMessagePump::Message m;
  ASSERT_EQ(take_from_message_pump(1, m), 0);
  EXPECT_EQ(m.first, kMsgTaskCompleted);
  auto* record = static_cast<message::message_param*>(static_cast<message::record*>(m.second));
  EXPECT_EQ(record->hash, task->get_hash());
  delete record;
}

TEST_F(VirtualTask, MemoryControlDataBecomesAControlFileThatReloads) {
  message::create_dat_param dat{m_control + L"mem.dat", url(81, 2 * kPiece), L"/media/"};
  auto data = std::make_unique<CVmTaskControlData>(CVmTaskFactory::instance().create_memory_control_data(dat));
  EXPECT_EQ(data->store_kind(), IVpPersist::Kind::kMemory);
  data->set_bitfield(CVpBitField::from_string("01"));
  data->set_privilege(4);
  data->set_state(1281);
  EXPECT_FALSE(fs::exists(wstring_to_string(dat.control_path)));
  // The first call writes the control file and returns 0; a second finds the data already
  // persistent and returns 1.
  ASSERT_EQ(data->make_persistent(), 0);
  EXPECT_EQ(data->make_persistent(), 1);
  auto store = CVmTaskFactory::instance().open_control_data(dat.control_path);
  ASSERT_TRUE(store);
  // The URL's size makes two pieces, and the reopened store has to know that before it loads the
  // two-character bitfield.
  store->init(2);
  store->load_all();
  EXPECT_EQ(store->get_bitfield().to_string(), "01");
  EXPECT_EQ(store->get_privilege(), 4);
  EXPECT_EQ(store->get_state(), 1281);
  EXPECT_EQ(store->get_task_url(), dat.task_url);
  // Removed, it writes nothing again (the task is leaving).
  ASSERT_EQ(data->remove(), 0);
  // The piece is still recorded in memory, but the removed control file must not come back through
  // a late change.
  data->set_piece(0);
  EXPECT_FALSE(fs::exists(wstring_to_string(dat.control_path)));
  EXPECT_TRUE(data->has_piece(0));
}

// The part of a stored path from Documents or Library onwards is kept and put under the new home.
// Library lies beside Documents, so the given home loses its last part for it. Doubled slashes
// survive, and a path with neither folder, or an empty one, comes back unchanged.
TEST(TaskFactory, SaveFolderRebase) {
  const std::wstring home = L"/new/home/Documents";
  struct Case {
    std::wstring stored, expected;
  } cases[] = {
      {L"/old/app/Documents/velmorinVideo/show//", L"/new/home/Documents/velmorinVideo/show//"},
      {L"/old/app/Library/Caches/tmp/", L"/new/home/Library/Caches/tmp/"},
      {L"/elsewhere/media/", L"/elsewhere/media/"},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CVmTaskFactory::rebase_save_folder(c.stored, home), c.expected) << wstring_to_string(c.stored);
}

TEST_F(VirtualTask, StoredSaveFolderIsRebasedOnLoad) {
  auto task = add(url(82, kPiece));
  // Stores a folder of another home in the control file; the move to the current home happens on
  // loading, not here.
  task->control_data()->set_save_dir(L"/var/old/Documents/velmorinVideo/m/");
  container().reset_for_tests();
  container().load_tasks(m_control);
  auto reloaded = container().find_task_shared(task->get_hash());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->get_save_path(), string_to_wstring(m_dir.path()) + L"/Documents/velmorinVideo/m/");
}

TEST_F(VirtualTask, StartUpCleanUpsKeepOnlyWhatLoadedTasksUse) {
  auto task = add(url(90, kPiece));
  const std::string docs = m_dir.file("Documents");
  // The clean-up goes by the hash in the file name. This one belongs to a loaded task, the next
  // names a task that is not loaded, and the third is too short to be a hash at all; the last two
  // are removed.
  const std::string kept = docs + "/" + task->get_hash().to_hex() + ".mp4analyze";
  const std::string stale = docs + "/" + wstring_to_string(hex_of(91)) + ".mp4analyze";
  const std::string short_name = docs + "/a.mp4analyze";
  for (const auto& f : {kept, stale, short_name})
    std::ofstream(f) << "x";
  fs::create_directories(docs + "/media/empty");
  fs::create_directories(docs + "/media/full");
  std::ofstream(docs + "/media/full/f") << "x";
  EXPECT_EQ(task_container_remove_stale_mp4_analysis(), 0);
  EXPECT_EQ(task_container_remove_empty_media_folders(), 0);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(short_name));
  EXPECT_FALSE(fs::exists(docs + "/media/empty"));
  EXPECT_TRUE(fs::exists(docs + "/media/full/f"));
}

} // namespace virtual_task_test
