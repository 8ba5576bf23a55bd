#include "kernel/Task/CVmLiveTask.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <set>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/ILivePeers.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "foundation/VmClock.h"
#include "kernel/fcb/VmStorageNotify.h"
#include "kernel/natdetector/CVmNatDetectorContext.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"

namespace live_task_test {

class LiveGrid : public RecordingGrid, public ILivePeers {
public:
  void set_live_window(uint32_t first, uint32_t count, uint32_t span, uint32_t a, uint32_t first_chunk,
                       uint32_t b) override {
    window = {first, count, span, a, first_chunk, b};
  }
  void on_chunk_freed(uint32_t seq) override { freed.push_back(seq); }
  int32_t register_rate_limit() override { return calls.push_back("register_rate_limit"), 0; }
  int32_t unregister_rate_limit() override { return calls.push_back("unregister_rate_limit"), 0; }
  std::vector<uint32_t> window, freed;
};

std::vector<ChunkInfo> chunk_list(uint32_t first, uint32_t last) {
  std::vector<ChunkInfo> out;
  for (uint32_t i = first; i <= last; ++i) {
    ChunkInfo c;
    c.chunk_idx = i;
    c.chunk_size = 100 + i;
    c.chunk_start_utc = 1000000 + i * 10;
    c.chunk_duration = 10;
    out.push_back(c);
  }
  return out;
}

class LiveTask : public ::testing::Test {
protected:
  void SetUp() override { make_task(); }
  void TearDown() override { set_peers_factory({}); }

  // A started task of its own (storage's fake reset), replacing the last.
  void make_task() {
    fake_fs_extra::reset();
    set_peers_factory([this](ITaskForNet&) {
      auto grid = std::make_unique<LiveGrid>();
      m_grid = grid.get();
      return grid;
    });
    url_def::st_live_task param;
    uint8_t bytes[20] = {0xC0, 0xFF, 0xEE};
    param.hash = VM::peer(bytes, 20);
    param.name = L"channel";
    m_task = std::make_unique<CVmLiveTask>(param, L"/tmp/live");
    message::task_collaborators record;
    record.live_play_choke_report = std::make_unique<CVmLivePlayChokeReport>();
    record.play_management = std::make_unique<CVmTaskPlayManagement>();
    ASSERT_EQ(m_task->set_collaborators(record), 0);
    ASSERT_EQ(m_task->start(1281), 0);
  }

  // Feeds the window list and then the chunks [first, last] with their data.
  void feed(uint32_t first, uint32_t last) {
    auto window = chunk_list(first, first);
    m_task->init_abi_chunk_idx(window, 1);
    auto list = chunk_list(first, last);
    m_task->init_abi_chunk_idx(list, 1);
    for (const auto& c : list) {
      std::string bytes(c.chunk_size, static_cast<char>('a' + c.chunk_idx % 26));
      ASSERT_EQ(m_task->write_piece(bytes.data(), c.chunk_idx, 0, static_cast<int32_t>(bytes.size())), 0);
      m_task->on_downloaded(c.chunk_idx, true);
    }
  }

  // Chunks 100-103 stored and three playlists read, the player at 103: the
  // playlist is steady from now on.
  void play_steady_to_103() {
    feed(100, 103);
    char buf[8];
    for (int i = 0; i < 3; ++i) {
      ASSERT_FALSE(m_task->get_m3u8_file().empty());
      ASSERT_EQ(m_task->read_chunk(103, 0, 8, buf), 0);
    }
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  std::unique_ptr<CVmLiveTask> m_task;
  LiveGrid* m_grid = nullptr;
};

TEST_F(LiveTask, FirstListSetsTheWindowAndIsNotStored) {
  auto list = chunk_list(5000, 5003);
  EXPECT_EQ(m_task->init_abi_chunk_idx(list, 2), 0);
  EXPECT_EQ(m_grid->window, (std::vector<uint32_t>{4970, 60, 2400, 0, 5000, 0}));
  EXPECT_FALSE(m_task->has_chunk_info(5000));
  EXPECT_EQ(m_task->param().values[3], 5000);
  EXPECT_TRUE(m_task->get_m3u8_file().empty()); // nothing listed yet
  EXPECT_EQ(m_task->init_abi_chunk_idx(list, 2), 0);
  EXPECT_TRUE(m_task->has_chunk_info(5003));
  EXPECT_EQ(m_task->get_m3u8_file().find("#EXT-X-MEDIA-SEQUENCE:5002"), std::string("#EXTM3U\n#EXT-X-TARGETDURATION:10\n").size());
}

TEST_F(LiveTask, AYoungChannelsWindowStartsAtChunkOne) {
  auto list = chunk_list(12, 13);
  EXPECT_EQ(m_task->init_abi_chunk_idx(list, 2), 0);
  EXPECT_EQ(m_grid->window, (std::vector<uint32_t>{1, 60, 2400, 0, 12, 0}));
}

TEST_F(LiveTask, PlaylistBeforeAnyListIsEmpty) { EXPECT_EQ(m_task->get_m3u8_file(), ""); }

// Storage's errors (a full disk, a file that cannot be made) are storage's
// to clear: a chunk list, first or later, leaves them as they are.
TEST_F(LiveTask, AChunkListLeavesStoragesErrors) {
  struct Case {
    const char* name;
    int32_t before;
    bool window_known; // the list is a later one, not the first
    uint32_t listed;   // chunks in the list
    int32_t after;
  };
  const Case cases[] = {
      {"disk full", FileSystem::kTaskErrorDiskFull, true, 2, FileSystem::kTaskErrorDiskFull},
      {"write error", FileSystem::kTaskErrorCreate, false, 2, FileSystem::kTaskErrorCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_task();
    if (c.window_known) feed(100, 101);
    m_task->set_last_error(c.before);
    auto list = c.listed == 0 ? std::vector<ChunkInfo>{} : chunk_list(102, 101 + c.listed);
    m_task->init_abi_chunk_idx(list, 1);
    task::task_info info;
    ASSERT_EQ(m_task->get_task_info(info), 0);
    EXPECT_EQ(info.error_code, c.after);
  }
}

TEST_F(LiveTask, PlaylistsAskForTwoChunksTwiceThenOneAndOnlyDownloadedOnesWhenSteady) {
  global_info().set_web_server_port(htons(8808)); // kept in network order
  feed(100, 105);
  std::string url = "http://127.0.0.1:8808/live/" + m_task->get_hash().to_hex() + "?seq=";
  std::string first = m_task->get_m3u8_file();
  EXPECT_NE(first.find(url + "104\n"), std::string::npos);
  EXPECT_NE(first.find(url + "105\n"), std::string::npos);
  EXPECT_EQ(first.find(url + "103\n"), std::string::npos);

  // The player reads 104: later playlists continue after the last listed.
  char buf[8];
  ASSERT_EQ(m_task->read_chunk(104, 0, 8, buf), 0);
  auto list = chunk_list(106, 108);
  m_task->init_abi_chunk_idx(list, 1);
  for (uint32_t s : {106u, 107u})
    m_task->on_downloaded(s, true);
  struct Step {
    const char* has;
    const char* lacks;
  } steps[] = {
      {"seq=106\n", "seq=108\n"}, // count 2 right after the last listed (105)
      {"seq=108\n", "seq=107\n"}, // third request: count 1, announced chunks count
  };
  for (const auto& s : steps) {
    std::string text = m_task->get_m3u8_file();
    EXPECT_NE(text.find(s.has), std::string::npos) << text;
    EXPECT_EQ(text.find(s.lacks), std::string::npos) << text;
  }
  // Steady: only downloaded chunks are listed; 109 is announced only.
  auto more = chunk_list(109, 109);
  m_task->init_abi_chunk_idx(more, 1);
  std::string steady = m_task->get_m3u8_file();
  EXPECT_EQ(steady.find("seq=109"), std::string::npos) << steady;
  EXPECT_NE(steady.find("seq=107"), std::string::npos) << steady;
}

// Chunks are fetched side by side and may be stored out of order (most of
// all right after a jump in the channel's numbers, when several are caught
// up at once). A steady playlist must not list a later stored chunk while
// the next one the player needs is announced and still coming: the player
// would skip it. The request waits (answered empty, so the web server asks
// again) until that chunk is stored, or gives it up after a bounded wait.
TEST_F(LiveTask, ASteadyPlaylistWaitsForTheNextChunkRatherThanSkipIt) {
  ASSERT_NO_FATAL_FAILURE(play_steady_to_103());
  ASSERT_EQ(m_task->get_m3u8_file().find("seq=104"), std::string::npos);
  auto list = chunk_list(104, 106);
  m_task->init_abi_chunk_idx(list, 1);
  m_task->on_downloaded(106, true); // 106 is stored before 104 and 105
  EXPECT_EQ(m_task->get_m3u8_file(), "") << "104 is still coming";
  m_clock.advance(1000);
  m_task->on_downloaded(104, true);
  std::string text = m_task->get_m3u8_file();
  EXPECT_NE(text.find("seq=104\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("seq=106"), std::string::npos) << text;
  // 105 never comes (it left the origin unfetched): given up after the wait.
  EXPECT_EQ(m_task->get_m3u8_file(), "");
  m_clock.advance(CVmLiveTask::kMissingChunkWaitMs - 1);
  EXPECT_EQ(m_task->get_m3u8_file(), "");
  m_clock.advance(1);
  text = m_task->get_m3u8_file();
  EXPECT_NE(text.find("seq=106\n"), std::string::npos) << text;
}

// When the origin renumbers its window the kernel is handed the segments
// listed before under new numbers, and the oldest of them are deleted before
// it asks (the media server answers 404). The steady playlist does not wait
// for a chunk answered gone; it still waits for one that may come.
TEST_F(LiveTask, ASteadyPlaylistDoesNotWaitForAChunkItsServerAnsweredGone) {
  ASSERT_NO_FATAL_FAILURE(play_steady_to_103());
  ASSERT_EQ(m_task->get_m3u8_file().find("seq=104"), std::string::npos);
  auto list = chunk_list(104, 106);
  m_task->init_abi_chunk_idx(list, 1);
  m_task->on_downloaded(106, true);
  m_task->on_live_chunk_gone(104);
  EXPECT_EQ(m_task->get_m3u8_file(), "") << "105 may still come";
  m_task->on_live_chunk_gone(105);
  const std::string text = m_task->get_m3u8_file();
  EXPECT_NE(text.find("seq=106\n"), std::string::npos) << "listed at once, no wait: " << text;
}

// The next chunk comes 9 s late; meanwhile the player reads the chunks it
// has again, twice a second. Each earlier chunk is served as it is stored,
// and the channel stays where the player got to: the grid is never sent
// back to an earlier chunk (it was, at every read, and the download window
// went back with it until the playlist stood still). Once the late chunk
// comes, the playlist lists it and then the next.
TEST_F(LiveTask, ALateChunkWhileEarlierOnesAreReadAgainLeavesTheChannelWhereItWas) {
  ASSERT_NO_FATAL_FAILURE(play_steady_to_103());
  char buf[8];
  auto list = chunk_list(104, 105); // 104 is late
  m_task->init_abi_chunk_idx(list, 1);
  const size_t told = m_grid->read_positions.size();
  for (int64_t waited = 0; waited < 9000; waited += 500) {
    EXPECT_EQ(m_task->get_m3u8_file().find("seq=104"), std::string::npos) << "104 is not there yet";
    for (uint32_t seq : {101u, 102u, 103u}) {
      std::string got(100 + seq, '\0');
      ASSERT_EQ(m_task->read_chunk(seq, 0, static_cast<int32_t>(got.size()), got.data()), 0) << seq;
      EXPECT_EQ(got, std::string(got.size(), static_cast<char>('a' + seq % 26))) << seq;
    }
    EXPECT_EQ(m_task->current_chunk(), 103u);
    m_clock.advance(500);
  }
  const std::set<uint32_t> sent(m_grid->read_positions.begin() + static_cast<std::ptrdiff_t>(told),
                                m_grid->read_positions.end());
  EXPECT_EQ(sent, std::set<uint32_t>{103}) << "the grid was sent back";
  const auto comes = [&](uint32_t seq) {
    const std::string bytes(100 + seq, 'x');
    ASSERT_EQ(m_task->write_piece(bytes.data(), seq, 0, static_cast<int32_t>(bytes.size())), 0);
    m_task->on_downloaded(seq, true);
  };
  comes(104);
  std::string text = m_task->get_m3u8_file();
  EXPECT_NE(text.find("seq=104\n"), std::string::npos) << text;
  ASSERT_EQ(m_task->read_chunk(104, 0, 8, buf), 0);
  EXPECT_EQ(m_grid->read_positions.back(), 104u);
  comes(105);
  text = m_task->get_m3u8_file();
  EXPECT_NE(text.find("seq=105\n"), std::string::npos) << text;
}

TEST_F(LiveTask, ChunkReadsStayInsideTheChunk) {
  feed(100, 105);
  std::string expected(204, static_cast<char>('a' + 104 % 26));
  std::string got(204, '\0');
  struct Case {
    uint32_t offset;
    int32_t length;
    int32_t result;
  } cases[] = {
      {0, 204, 0}, {203, 1, 0}, {204, 1, -1}, // offset equal to the size
      {200, 5, -1},                          // runs past the end
      {0, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(m_task->read_chunk(104, c.offset, c.length, got.data()), c.result) << c.offset << " " << c.length;
  ASSERT_EQ(m_task->read_chunk(104, 0, 204, got.data()), 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(m_task->read_chunk(999, 0, 1, got.data()), -1);
  EXPECT_EQ(m_task->current_chunk(), 104u);
  EXPECT_EQ(m_grid->read_positions.back(), 104u);
}

TEST_F(LiveTask, FreeingAChunkDropsItsRecordOnlyWhenItWasStored) {
  feed(100, 102);
  auto list = chunk_list(103, 103); // announced, never stored
  m_task->init_abi_chunk_idx(list, 1);
  m_task->free_chunk(103);
  EXPECT_TRUE(m_task->has_chunk_info(103));
  m_task->free_chunk(101);
  EXPECT_FALSE(m_task->has_chunk_info(101));
  EXPECT_FALSE(m_task->has_piece(101));
  EXPECT_EQ(m_grid->freed, std::vector<uint32_t>{101});
}

TEST_F(LiveTask, CleanupDeletesFilesFortyMinutesOlderThanTheCurrentChunk) {
  feed(100, 102);
  m_clock.advance(301000);
  m_task->on_timer(); // no chunk read yet: nothing is deleted
  EXPECT_TRUE(fake_fs_extra::deleted_by_utc(m_task->get_hash()).empty());
  char b;
  ASSERT_EQ(m_task->read_chunk(101, 0, 1, &b), 0);
  m_clock.advance(301000);
  m_task->on_timer();
  EXPECT_EQ(fake_fs_extra::deleted_by_utc(m_task->get_hash()), std::vector<uint32_t>{1000000 + 1010 - 2400});
}

TEST_F(LiveTask, FluxReportsCountTheirSequence) {
  ReportRecorder reports;
  for (int round = 0; round < 2; ++round) {
    m_task->count_source(1);
    m_clock.advance(61000);
    m_task->on_timer();
  }
  ASSERT_EQ(reports.http.size(), 2u);
  EXPECT_NE(reports.http[0].find("*_*pt=1*_*"), std::string::npos);
  EXPECT_NE(reports.http[0].find("*_*an=1*_*"), std::string::npos);
  EXPECT_NE(reports.http[1].find("*_*an=2*_*"), std::string::npos);
  ASSERT_EQ(reports.named("taskflux_source").size(), 2u);
  EXPECT_EQ(record_field(reports.named("taskflux_source")[0], "apn"), "3");
}

// The flux line carries the public address the NAT detection found, as the
// other reports of this client do.
TEST_F(LiveTask, FluxLineCarriesTheDetectedPublicAddress) {
  CVmNatDetectorThread* detector = CVmNatInterface::instance();
  detector->prepare();
  VM::nataddr found;
  sockaddr_in pub{};
  pub.sin_family = AF_INET;
  pub.sin_addr.s_addr = inet_addr("203.0.113.7");
  found.set_public_address(pub);
  found.set_type(VM::nt_no_nat);
  detector->context()->publish(found);
  ReportRecorder reports;
  m_task->count_source(1);
  m_clock.advance(61000);
  m_task->on_timer();
  detector->context()->publish(VM::nataddr{});
  detector->stop();
  ASSERT_EQ(reports.http.size(), 1u);
  EXPECT_NE(reports.http[0].find("*_*cip=203.0.113.7*_*"), std::string::npos) << reports.http[0];
}

TEST_F(LiveTask, StopDeletesTheFilesButKeepsTheState) {
  m_task->stop();
  EXPECT_EQ(m_task->get_state(), 1281);
  EXPECT_NE(std::find(m_grid->calls.begin(), m_grid->calls.end(), "halt"), m_grid->calls.end());
}

// The grid made at the first start registers its pool itself; a stop takes
// the pool out of the global rate limit after the grid stopped (the kernel
// leaves live mode at once, not when the task is removed), a later start
// puts it back before the grid runs again, and the same grid is kept.
TEST_F(LiveTask, StopLeavesTheRateLimitsLiveModeAndAStartRejoinsIt) {
  LiveGrid* first = m_grid;
  EXPECT_EQ(first->calls, (std::vector<std::string>{"resume1", "reset_rate"}));
  first->calls.clear();
  m_task->stop();
  // The first reset comes with the play status 0.
  EXPECT_EQ(first->calls, (std::vector<std::string>{"reset_rate", "halt", "reset_rate", "unregister_rate_limit"}));
  first->calls.clear();
  ASSERT_EQ(m_task->start(1281), 0);
  EXPECT_EQ(m_grid, first);
  EXPECT_EQ(first->calls, (std::vector<std::string>{"register_rate_limit", "resume1", "reset_rate"}));
  first->calls.clear();
  m_task->on_remove(false);
  EXPECT_EQ(first->calls, (std::vector<std::string>{"halt", "leave"}));
}

} // namespace live_task_test
