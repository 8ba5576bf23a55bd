/*
 * Drives the player handlers through dispatch and reads their answers back from the pump's result
 * queue. The fixture starts each test with an empty container, new queues and a fake file system,
 * and creates a task that stays unknown to the handlers until hold_task inserts it. This lets a
 * test compare the answers with and without a task.
 */
#include "kernel/Task/CVmAnalyzePlayerMessage.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"

namespace analyze_player_message_test {

const VM::peer kHash = peer_from_hex("00000000000000000000000000000000000000AA");

// A task that answers the player's size and position questions and owns a
// grid that records the key-data ranges.
class PlayerTask : public FakeOwnerTask {
public:
  PlayerTask() : FakeOwnerTask(kHash, 5) {}
  // Knows one file name; any other gives -1.
  int64_t get_file_len(const std::wstring& name) override { return name == L"a.mp4" ? 1234 : -1; }
  int32_t set_position(const std::wstring&, uint64_t offset) override {
    m_position = offset;
    return 0;
  }
  IPeers* get_peers() override { return &m_grid; }
  // The ranges are stored here and not passed to m_grid, so a handler that went straight to the
  // grid would leave a trace there.
  void set_head_key_data(uint32_t first, uint32_t count) override { m_head = {first, count}; }
  void set_tail_key_data(uint32_t last, uint32_t count) override { m_tail = {last, count}; }
  uint64_t m_position = 0;
  RecordingGrid m_grid;
  RecordingGrid::Pair m_head{}, m_tail{};
};

class AnalyzePlayer : public ::testing::Test {
protected:
  // Container, pump and file system are shared by the whole process, so they are reset before the
  // test as well as after it. The pump's queues must exist before a handler posts.
  void SetUp() override {
    fake_fs::reset();
    CVmTaskContainer::instance().reset_for_tests();
    CVmMessagePump::destroy_instance();
    CVmMessagePump::instance()->init_queues();
    m_player.register_handlers();
    m_task = std::make_shared<PlayerTask>();
  }
  void TearDown() override {
    CVmTaskContainer::instance().reset_for_tests();
    CVmMessagePump::destroy_instance();
    fake_fs::reset();
  }
  void hold_task() { CVmTaskContainer::instance().insert_task(kHash, m_task); }
  template <class T>
  int32_t send(int32_t id, std::unique_ptr<T> record) {
    // release gives the record up to the handler, which from then on has to free it or post it.
    return m_player.dispatch(id, message::to_data(record.release()));
  }
  template <class T>
  std::unique_ptr<T> answer(int32_t expected_id) {
    CVmMessagePump::Message m{0, nullptr};
    // An empty queue gives a null pointer, which the tests catch with ASSERT_TRUE.
    if (take_from_message_pump(CVmMessagePump::kPlayerResults, m) != 0)
      return nullptr;
    EXPECT_EQ(m.first, expected_id);
    return std::unique_ptr<T>(message::record_cast<T>(m.second));
  }
  size_t answers() const { return CVmMessagePump::instance()->queue_size(CVmMessagePump::kPlayerResults); }

  CVmAnalyzePlayerMessage m_player;
  std::shared_ptr<PlayerTask> m_task;
};

TEST_F(AnalyzePlayer, FileSizeComesFromTheTaskOrKeepsTheIncomingValue) {
  for (bool held : {false, true}) {
    if (held)
      hold_task();
    auto r = std::make_unique<message::getfilesize>();
    r->hash = kHash;
    r->file_name = L"a.mp4";
    // A value that neither the task nor a default would produce, so 99 in the answer proves that
    // the field was left alone.
    r->file_size = 99;
    send(772, std::move(r));
    auto a = answer<message::getfilesize>(772);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->file_size, held ? 1234 : 99);
  }
}

TEST_F(AnalyzePlayer, PieceLayoutComesFromStorageAndCountsLastMinusFirst) {
  // A file inside one piece answers count 0; one over three pieces count 2.
  fake_fs::set_files(kHash, {{L"head.bin", 0, 100}, {L"a.mp4", 0, 2 * 262144}});
  // head.bin fills bytes 0 to 99, so a.mp4 starts at 100 in piece 0 and ends at 524387. Piece 2
  // starts at 524288, hence last minus first is 2.
  for (auto [name, count, head] : {std::tuple{L"head.bin", 0, 0}, std::tuple{L"a.mp4", 2, 100}}) {
    auto r = std::make_unique<message::getbitfield>();
    r->hash = kHash; // storage answers without a task in the container
    r->file_name = name;
    send(773, std::move(r));
    auto a = answer<message::getbitfield>(773);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->count, count);
    EXPECT_EQ(a->headoff, head);
    EXPECT_EQ(a->pl, 262144);
  }
  auto unknown = std::make_unique<message::getbitfield>();
  unknown->hash = kHash;
  unknown->file_name = L"none";
  send(773, std::move(unknown));
  auto a = answer<message::getbitfield>(773);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->count, -1);
  EXPECT_EQ(a->pl, -1);
  EXPECT_EQ(a->headoff, -1);
  EXPECT_EQ(a->tailoff, -1);
}

TEST_F(AnalyzePlayer, KeyDataAtZeroIsTheHeadElsewhereTheTail) {
  hold_task();
  struct Case {
    int64_t pos;
    int32_t len;
    int32_t begin, end;
  };
  // The first range is the single byte 0, so the head gets piece 0 with count 1. The second
  // crosses from piece 3 into piece 4, so the tail gets last piece 4 with count 2.
  for (const Case& c : {Case{0, 1, 0, 0}, Case{3 * 262144 + 5, 262144, 3, 4}}) {
    auto r = std::make_unique<message::setkeydata>();
    r->hash = kHash;
    r->file_name = L"a.mp4";
    r->pos = c.pos;
    r->len = c.len;
    send(774, std::move(r));
    auto a = answer<message::setkeydata>(774);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->begin, c.begin);
    EXPECT_EQ(a->end, c.end);
  }
  // The task is asked; whether its grid hears of it is the task's choice
  // (only the entity task passes the ranges on).
  EXPECT_EQ(m_task->m_head, (RecordingGrid::Pair{0, 1}));
  EXPECT_EQ(m_task->m_tail, (RecordingGrid::Pair{4, 2}));
  EXPECT_EQ(m_task->m_grid.head, RecordingGrid::Pair{}) << "sent past the task to its grid";
  EXPECT_EQ(m_task->m_grid.tail, RecordingGrid::Pair{});
}

TEST_F(AnalyzePlayer, SetPositionAndUnknownIdsAnswerNothing) {
  auto r = std::make_unique<message::setposition>();
  r->hash = kHash;
  r->offset = 77;
  // A copy is sent because dispatch consumes the record, and r is needed again once the task is
  // held.
  EXPECT_EQ(send(775, std::make_unique<message::setposition>(*r)), -1); // no task
  hold_task();
  EXPECT_EQ(send(775, std::move(r)), 0);
  EXPECT_EQ(m_task->m_position, 77u);
  // No handler is registered for 776, so the record is dropped and the result is 0.
  EXPECT_EQ(send(776, std::make_unique<message::getfilesize>()), 0);
  // Covers all three sends: neither the failure, the success nor the unknown id may post.
  EXPECT_EQ(answers(), 0u);
}

} // namespace analyze_player_message_test
