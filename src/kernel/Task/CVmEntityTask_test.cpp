#include "kernel/Task/CVmEntityTask.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/fcb/IVpPersist.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmConfig.h"

namespace entity_task_test {

constexpr uint64_t kPiece = 262144;

class EntityTask : public ::testing::Test {
protected:
  void SetUp() override {
    fake_fs::reset();
    fake_fs_extra::reset();
    set_peers_factory([this](ITaskForNet&) {
      auto grid = std::make_unique<RecordingGrid>();
      m_grid = grid.get();
      return grid;
    });
    uint8_t bytes[20] = {0xE7};
    m_hash = VM::peer(bytes, 20);
  }
  void TearDown() override { set_peers_factory({}); }

  // A task over one 4-piece file "movie.mp4".
  std::unique_ptr<CVmEntityTask> make_task(uint64_t size = 4 * kPiece) {
    auto task = std::make_unique<CVmEntityTask>();
    message::task_collaborators record;
    record.control_data = CVmTaskFactory::instance().create_memory_control_data({L"/tmp/e.dat", L"vmp://x", L"/tmp"});
    record.control_data->init(static_cast<uint32_t>((size + kPiece - 1) / kPiece));
    record.play_choke_report = std::make_unique<CVmPlayChokeReport>();
    record.play_management = std::make_unique<CVmTaskPlayManagement>();
    EXPECT_EQ(task->set_collaborators(record), 0);
    task->set_pairid(m_hash, VM::peer());
    file_system_load_file(m_hash, L"", nullptr, L"", L"/tmp", task->copy_bitfield(), size, false);
    fake_fs::set_files(m_hash, {CSubFileInfo{L"movie.mp4", 0, size}});
    return task;
  }

  void store_piece(CVmEntityTask& task, uint32_t piece) {
    std::string bytes(kPiece, static_cast<char>('0' + piece));
    ASSERT_EQ(task.write_piece(bytes.data(), piece, 0, static_cast<int32_t>(kPiece)), 0);
    task.on_downloaded(piece, true);
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  VM::peer m_hash;
  RecordingGrid* m_grid = nullptr;
};

TEST_F(EntityTask, IncompleteCollaboratorsAreRefusedWithTheirCodes) {
  struct Case {
    bool data, choke, play;
    int32_t code;
  } cases[] = {{false, true, true, 101}, {true, false, true, 105}, {true, true, false, 107}, {true, true, true, 0}};
  for (const auto& c : cases) {
    CVmEntityTask task;
    message::task_collaborators record;
    if (c.data)
      record.control_data = CVmTaskFactory::instance().create_memory_control_data({L"/tmp/e.dat", L"u", L"/tmp"});
    if (c.choke)
      record.play_choke_report = std::make_unique<CVmPlayChokeReport>();
    if (c.play)
      record.play_management = std::make_unique<CVmTaskPlayManagement>();
    EXPECT_EQ(task.set_collaborators(record), c.code);
    if (c.play) {
      EXPECT_EQ(record.play_management == nullptr, c.code == 0); // nothing kept on refusal
    }
  }
}

TEST_F(EntityTask, ReadsBeforeTheFirstStartFailAndStartRunsTheGrid) {
  auto task = make_task();
  char b;
  EXPECT_EQ(task->read_buffer(L"movie.mp4", 0, 1, 0, &b), -1);
  ASSERT_EQ(task->start(1281), 0);
  EXPECT_EQ(task->get_state(), 1281);
  EXPECT_EQ(m_grid->state, 1281);
  EXPECT_EQ(task->get_task_type(), 2);
}

// The empty-start rule (the peak download rate written to item 174 when a
// play of a task started empty ends) is the virtual task's: an entity task
// started with nothing stored leaves the item alone.
TEST_F(EntityTask, AnEmptyStartLeavesThePeakRateItemAlone) {
  auto task = make_task(24 * kPiece);
  config_set_int(174, -7);
  ASSERT_EQ(task->start(1281), 0);
  task->play_management()->set_task_play_state(280);
  for (uint32_t piece = 0; piece < 21; ++piece)
    store_piece(*task, piece);
  task->play_management()->set_task_play_state(282);
  EXPECT_EQ(config_get_int(174, 0), -7);
}

TEST_F(EntityTask, ReadMissHurriesTheGridAndStallIsReportedOnTheNextHit) {
  ReportRecorder reports;
  auto task = make_task();
  ASSERT_EQ(task->start(1281), 0);
  task->set_play_state(280);
  int32_t total = 0, downloaded = 0;
  task->get_downloaded_subpieces_by_offset(L"movie.mp4", kPiece, 100, total, downloaded); // first query
  std::vector<char> buf(100);
  EXPECT_EQ(task->read_buffer(L"movie.mp4", kPiece, 100, 0, buf.data()), -1);
  ASSERT_EQ(m_grid->missing.size(), 1u);
  EXPECT_EQ(m_grid->missing[0], (RecordingGrid::Pair{1, 1}));
  m_clock.advance(1500);
  store_piece(*task, 1);
  EXPECT_EQ(task->read_buffer(L"movie.mp4", kPiece, 100, 0, buf.data()), 0);
  EXPECT_EQ(buf[0], '1');
  task->set_play_state(282);
  auto stalls = reports.named("pchoke");
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_EQ(record_field(stalls[0], "ct"), "1500");
  EXPECT_EQ(record_field(stalls[0], "pn"), "1");
  EXPECT_EQ(record_field(stalls[0], "bgn"), "0");
  EXPECT_EQ(record_field(stalls[0], "end"), "3");
  auto detail = reports.named("play_halt_detail");
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(record_field(detail[0], "hc"), "1");
  EXPECT_EQ(record_field(detail[0], "hta"), "1500");
  EXPECT_EQ(record_field(detail[0], "tpt"), "1500");
}

TEST_F(EntityTask, StopKeepsAFinishedTaskAsItIs) {
  auto task = make_task();
  ASSERT_EQ(task->start(1281), 0);
  for (uint32_t p = 0; p < 4; ++p)
    store_piece(*task, p);
  task->update_progress();
  ASSERT_EQ(task->get_download_progress(), 1000u);
  m_grid->calls.clear();
  task->stop();
  EXPECT_EQ(task->get_state(), 1281);
  EXPECT_TRUE(std::find(m_grid->calls.begin(), m_grid->calls.end(), "halt") == m_grid->calls.end());

  auto unfinished = make_task();
  ASSERT_EQ(unfinished->start(1281), 0);
  unfinished->stop();
  EXPECT_EQ(unfinished->get_state(), 1282);
}

// A finished task has let go of its sources: a piece it loses (a player's
// read found it changed on disk) must make it download again, whether it
// runs as a seed or was loaded finished and kept paused, or the piece never
// comes back and the player waits at it for good.
TEST_F(EntityTask, AFinishedTaskThatLosesAPieceDownloadsAgain) {
  for (const int32_t seed_state : {1281, 1283}) {
    SCOPED_TRACE(seed_state);
    auto task = make_task();
    ASSERT_EQ(task->start(1281), 0);
    for (uint32_t p = 0; p < 4; ++p)
      store_piece(*task, p);
    task->on_timer();
    ASSERT_EQ(task->get_download_progress(), 1000u);
    ASSERT_EQ(task->start(seed_state), 0);
    task->on_timer();
    m_grid->calls.clear();

    task->on_erase_piece(2); // from the reader's thread
    EXPECT_FALSE(task->has_piece(2));
    task->on_timer();
    EXPECT_LT(task->get_download_progress(), 1000u);
    EXPECT_EQ(task->get_state(), 1281);
    if (seed_state == 1281) {
      EXPECT_EQ(m_grid->calls, std::vector<std::string>{"resume1"});
    } else {
      EXPECT_NE(std::find(m_grid->calls.begin(), m_grid->calls.end(), "reset_rate"),
                m_grid->calls.end())
          << "started again";
    }

    // Once is enough: the next passes leave the running download alone.
    m_grid->calls.clear();
    task->on_timer();
    EXPECT_TRUE(m_grid->calls.empty());

    // The piece comes back, and another is lost before a timer step has
    // seen the task whole again: it downloads again all the same.
    store_piece(*task, 2);
    task->on_erase_piece(3);
    task->on_timer();
    EXPECT_EQ(m_grid->calls, std::vector<std::string>{"resume1"});
  }
}

// The grid reports a held piece whose stored bytes failed their check: the
// task lets go of it, so it is fetched again.
TEST_F(EntityTask, APieceThatFailsItsCheckIsNoLongerHeld) {
  auto task = make_task();
  ASSERT_EQ(task->start(1281), 0);
  for (uint32_t p = 0; p < 4; ++p)
    store_piece(*task, p);
  task->on_downloaded(1, false);
  EXPECT_FALSE(task->has_piece(1));
  EXPECT_TRUE(task->has_piece(0));
  EXPECT_EQ(task->copy_bitfield().to_string(), "1011");
}

// A stored bitfield becomes the task's record of its downloaded pieces.
TEST_F(EntityTask, AStoredBitfieldIsTheDownloadedPiecesRecord) {
  auto task = make_task();
  ASSERT_EQ(task->start(1281), 0);
  store_piece(*task, 0);
  CVpBitField bits(4);
  bits.set_range(2, 4);
  task->store_bitfield(bits);
  EXPECT_EQ(task->copy_bitfield().to_string(), "0011");
  EXPECT_FALSE(task->has_piece(0));
  EXPECT_TRUE(task->has_piece(3));
}

TEST_F(EntityTask, TailRangeByExtension) {
  struct Case {
    const wchar_t* name;
    uint64_t size;
    uint32_t last, count;
  } cases[] = {
      {L"A.MP4", 2 * kPiece, 1, 1},    // default 262,144 bytes is one piece; last 1 <= 1
      {L"a.mkv", 100 * kPiece, 99, 1}, // 99 * 0.015 truncated
      {L"a.rmvb", 10 * kPiece, 9, 1},
      {L"a.txt", 1000 * kPiece, 999, 14},
      // The piece difference stays exact: through single precision it would
      // read 16777400 and give 251661.
      {L"a.txt", 16777400 * kPiece, 16777399, 251660},
  };
  for (const auto& c : cases) {
    auto task = make_task(c.size);
    fake_fs::set_files(m_hash, {CSubFileInfo{c.name, 0, c.size}});
    uint32_t last = 0, count = 0;
    task->get_tail_range(0, last, count);
    EXPECT_EQ(last, c.last) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
}

TEST_F(EntityTask, KeyDataGoesToTheGridAndUrgentPiecesCoverHeadAndTail) {
  auto task = make_task(1000000);
  task->start(1281);
  task->set_head_key_data(0, 1);
  task->set_tail_key_data(3, 2);
  EXPECT_EQ(m_grid->head, (RecordingGrid::Pair{0, 1}));
  EXPECT_EQ(m_grid->tail, (RecordingGrid::Pair{3, 2}));
  std::set<uint32_t> urgent;
  task->get_urgent_piece(urgent);
  EXPECT_EQ(urgent, (std::set<uint32_t>{0, 1, 2, 3}));
}

// The grid reaches heads only through the network face: what it reads is
// the control data's list, and a peer's list is kept when the control data
// holds none, or when both hold exactly one record.
TEST_F(EntityTask, HeadsFromPeersAreKeptThroughTheNetworkFace) {
  const MP4HeadInfo one{10, 100, 0}, other{20, 200, 0}, second{30, 300, 900000};
  struct Case {
    const char* what;
    std::vector<MP4HeadInfo> stored, offered, kept;
  } cases[] = {
      {"none stored", {}, {one, second}, {one, second}},
      {"one for one", {one}, {other}, {other}},
      {"one stored, two offered", {one}, {other, second}, {one}},
      {"two stored", {one, second}, {other}, {one, second}},
  };
  for (const auto& c : cases) {
    auto task = make_task();
    ITaskForNet& net = *task;
    if (!c.stored.empty()) {
      std::vector<MP4HeadInfo> first = c.stored;
      net.fetch_mp4_heads(first);
    }
    std::vector<MP4HeadInfo> list = c.offered;
    net.fetch_mp4_heads(list);
    EXPECT_EQ(list, c.kept) << c.what;
    std::vector<MP4HeadInfo> read;
    bool is_mp4 = false;
    EXPECT_TRUE(net.get_first_file_is_mp4(read, is_mp4)) << c.what;
    EXPECT_TRUE(is_mp4) << c.what;
    EXPECT_EQ(read, c.kept) << c.what;
  }
}

// A finished task never stalls, so the player's first data query is what
// starts the play time that the play-halt record reports.
TEST_F(EntityTask, FirstDataQueryWhilePlayingStampsThePlayStart) {
  ReportRecorder reports;
  auto task = make_task();
  ASSERT_EQ(task->start(1281), 0);
  for (uint32_t p = 0; p < 4; ++p)
    store_piece(*task, p);
  task->set_play_state(280);
  m_clock.advance(300);
  int32_t total = 0, downloaded = 0;
  task->get_downloaded_subpieces_by_offset(L"movie.mp4", 0, 100, total, downloaded);
  m_clock.advance(700);
  task->get_downloaded_subpieces_by_offset(L"movie.mp4", 0, 100, total,
                                           downloaded); // keeps the first stamp
  m_clock.advance(500);
  task->set_play_state(282);
  auto detail = reports.named("play_halt_detail");
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(record_field(detail[0], "tpt"), "1200");
}

} // namespace entity_task_test
