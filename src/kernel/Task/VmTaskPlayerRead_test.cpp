// The player's reads and the peer list of the two tasks that serve a play,
// the entity task and the virtual task, under one set of cases: both answer
// alike, and only the virtual task moves its cycle cache to the read.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/LocalIO/VmTaskRecords.h"
#include "kernel/Task/CVmEntityTask.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace player_read_test {

constexpr uint64_t kPiece = 262144;
constexpr uint64_t kFileSize = 4 * kPiece;

// Both kinds over one 4-piece file "movie.mp4", set up as the factory does.
struct EntityKind {
  static constexpr bool kMovesCycleCache = false;
  static std::shared_ptr<CVmEntityTask> make(const VM::peer& hash) {
    auto task = std::make_shared<CVmEntityTask>();
    message::task_collaborators record;
    record.control_data = CVmTaskFactory::instance().create_memory_control_data({L"/tmp/e.dat", L"vmp://x", L"/tmp"});
    record.control_data->init(4);
    record.play_choke_report = std::make_unique<CVmPlayChokeReport>();
    record.play_management = std::make_unique<CVmTaskPlayManagement>();
    EXPECT_EQ(task->set_collaborators(record), 0);
    task->set_pairid(hash, VM::peer());
    file_system_load_file(hash, L"", nullptr, L"", L"/tmp", task->copy_bitfield(), kFileSize, false);
    return task;
  }
  // The task's timer recomputes the progress; tests do it at once.
  static void update_progress(CVmEntityTask& task) { task.update_progress(); }
};

struct VirtualKind {
  static constexpr bool kMovesCycleCache = true;
  static std::shared_ptr<CVmVirtualTask> make(const VM::peer& hash) {
    url_def::CVmVirtualTaskParam param;
    param.hash = hash;
    param.total_size = static_cast<int64_t>(kFileSize);
    param.torrent = L"null.vmp";
    return CVmTaskFactory::instance().create_virtual_task(param, L"vmp://x", L"/tmp/", 0, 0, 0, false);
  }
  static void update_progress(CVmVirtualTask& task) { task.entity_subtask()->update_progress(); }
};

// Records the read outcomes the task tells and answers a fixed peer list.
class PlayerGrid : public RecordingGrid {
public:
  void set_read_result(bool ok) override { results.push_back(ok); }
  int32_t get_peer_infos(std::list<CVpPeerInfo>& list) override {
    list = peers;
    return 0;
  }
  std::vector<bool> results;
  std::list<CVpPeerInfo> peers;
};

template <class Kind>
class PlayerRead : public vmtest::DumpFixture {
protected:
  void SetUp() override {
    vmtest::DumpFixture::SetUp();
    fake_fs::reset();
    fake_fs_extra::reset();
    set_peers_factory([this](ITaskForNet&) {
      auto grid = std::make_unique<PlayerGrid>();
      grid->peers.resize(2);
      grid->peers.front().port = 4001;
      grid->peers.back().port = 4002;
      m_grid = grid.get();
      return grid;
    });
    uint8_t bytes[20] = {0x5A, 0x11};
    m_hash = VM::peer(bytes, 20);
    m_task = Kind::make(m_hash);
    ASSERT_TRUE(m_task);
    fake_fs::set_files(m_hash, {CSubFileInfo{L"movie.mp4", 0, kFileSize}});
  }
  void TearDown() override {
    m_task.reset();
    set_peers_factory({});
    fake_fs::reset();
    vmtest::DumpFixture::TearDown();
  }

  void store_piece(uint32_t piece) {
    std::string bytes(kPiece, static_cast<char>('0' + piece));
    ASSERT_EQ(m_task->write_piece(bytes.data(), piece, 0, static_cast<int32_t>(kPiece)), 0);
    m_task->on_downloaded(piece, true);
  }
  int32_t read(uint64_t offset, int32_t length, char* buffer, const std::wstring& name = L"movie.mp4") {
    return m_task->read_buffer(name, offset, length, 0, buffer);
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  VM::peer m_hash;
  PlayerGrid* m_grid = nullptr;
  decltype(Kind::make(VM::peer())) m_task;
};

class KindName {
public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, EntityKind> ? "Entity" : "Virtual";
  }
};
using Kinds = ::testing::Types<EntityKind, VirtualKind>;
TYPED_TEST_SUITE(PlayerRead, Kinds, KindName);

TYPED_TEST(PlayerRead, BeforeTheFirstStartNothingIsReadNorListed) {
  char b = 0;
  EXPECT_EQ(this->read(0, 1, &b), -1);
  std::list<CVpPeerInfo> peers(1);
  EXPECT_EQ(this->m_task->get_peer_infos(peers), -1);
  EXPECT_EQ(peers.size(), 1u) << "the list is left as it was";
  ASSERT_EQ(this->m_grid, nullptr);

  ASSERT_EQ(this->m_task->start(1281), 0);
  ASSERT_NE(this->m_grid, nullptr);
  peers.clear();
  EXPECT_EQ(this->m_task->get_peer_infos(peers), 0);
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers.front().port, 4001);
  EXPECT_EQ(peers.back().port, 4002);
}

// A read across pieces 1 and 2 while only piece 1 is stored: the grid is
// pointed at both, nothing counts as delivered, and the play stalls until
// the same read succeeds 1.5 s later.
TYPED_TEST(PlayerRead, AMissHurriesTheGridAndTheHitThatEndsItDeliversTheWholeRange) {
  ReportRecorder reports;
  ASSERT_EQ(this->m_task->start(1281), 0);
  this->m_task->set_play_state(280);
  int32_t total = 0, downloaded = 0;
  this->m_task->get_downloaded_subpieces_by_offset(L"movie.mp4", kPiece, 100, total, downloaded);
  this->store_piece(1);
  std::vector<char> buf(100, '.');
  const uint64_t at = 2 * kPiece - 50;

  EXPECT_EQ(this->read(at, 100, buf.data()), -1);
  EXPECT_EQ(this->m_grid->missing, (std::vector<RecordingGrid::Pair>{{1, 2}}));
  EXPECT_EQ(this->m_grid->read_positions, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(this->m_grid->results.empty());

  this->m_clock.advance(1500);
  this->store_piece(2);
  ASSERT_EQ(this->read(at, 100, buf.data()), 0);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(50, '1') + std::string(50, '2'));
  EXPECT_EQ(this->m_grid->missing.size(), 1u);
  EXPECT_EQ(this->m_grid->read_positions, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(this->m_grid->results, std::vector<bool>{true});

  this->m_task->set_play_state(282);
  auto stalls = reports.named("pchoke");
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_EQ(record_field(stalls[0], "ct"), "1500");
  EXPECT_EQ(record_field(stalls[0], "pn"), "1");
}

TYPED_TEST(PlayerRead, AnEmptyOrBufferlessReadAsksNothingOfTheGrid) {
  ASSERT_EQ(this->m_task->start(1281), 0);
  this->store_piece(0);
  char b[4] = {};
  struct Case {
    int32_t length;
    char* buffer;
  } cases[] = {{0, b}, {-4, b}, {4, nullptr}};
  for (const auto& c : cases)
    EXPECT_EQ(this->read(0, c.length, c.buffer), -1) << c.length;
  EXPECT_TRUE(this->m_grid->read_positions.empty());
  EXPECT_TRUE(this->m_grid->missing.empty());
}

// The virtual task's read position is the first piece of the last read, and
// a task kept in a cycle cache has that cache moved there on every read,
// stored or not. The entity task keeps no cycle cache of its own.
TYPED_TEST(PlayerRead, OnlyTheVirtualTaskMovesItsCycleCacheToTheRead) {
  ASSERT_EQ(this->m_task->start(1281), 0);
  this->store_piece(1);
  char b[8];
  EXPECT_EQ(this->read(3 * kPiece, 8, b), -1); // no cycle cache yet
  fake_fs::set_cycle_cache(this->m_hash);
  EXPECT_EQ(this->read(2 * kPiece, 8, b), -1);
  EXPECT_EQ(this->read(kPiece + 8, 8, b), 0);

  if constexpr (TypeParam::kMovesCycleCache) {
    EXPECT_EQ(fake_fs::cycle_cache_positions(this->m_hash), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(this->m_task->get_read_pos(), 1u);
  } else {
    EXPECT_TRUE(fake_fs::cycle_cache_positions(this->m_hash).empty());
  }
}

// The dump line of a read, with a file name outside ASCII (written as
// UTF-8) and the task's download progress.
TYPED_TEST(PlayerRead, TheDumpLineNamesTheRangeTheFileAndTheProgress) {
  config_set_int(CVmConditionDump::kFirstItem + 8, 1);
  ASSERT_EQ(CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual), 0);
  ASSERT_EQ(this->m_task->start(1281), 0);
  this->store_piece(0);
  TypeParam::update_progress(*this->m_task);
  ASSERT_EQ(this->m_task->get_download_progress(), 250u);
  char b[100];
  testing::internal::CaptureStdout();
  EXPECT_EQ(this->read(2 * kPiece - 50, 100, b, L"f\u00efl\u00e9.mp4"), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(CVmConditionDump::tag(8) + ":read_buffer idx info|begin=1|end=2|needlen=100|offset=524238|"
                                                "filename=f\xc3\xafl\xc3\xa9.mp4|prog=250|time="),
            std::string::npos)
      << out;
}

} // namespace player_read_test
