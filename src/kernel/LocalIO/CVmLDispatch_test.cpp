/*
 * Drives the dispatcher with serialized requests and checks both ways a handler can respond: a
 * record on pump queue 0 or a frame in the reply. Requests go through offer(), which places the
 * extra bytes behind the message as the UI connection's frames have them. Posted records are then
 * pulled back with take(0), cast to their type and compared field by field.
 */
#include "kernel/LocalIO/CVmLDispatch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/VmLocalIOTestSupport.h"

namespace {

using vmtest::ui_msg;

// Every offer uses connection id 42, which the manage test expects to find again in its records.
class DispatchTest : public vmtest::LocalIOTest {
protected:
  // Offers a request; returns the dispatcher's answer, the reply in `reply`.
  int32_t offer(const PBSocketInterface::UI_MSG& msg, const std::string& extra = {}) {
    std::string request = msg.SerializePartialAsString();
    // The length is taken before the extra bytes are added, because it marks where the message
    // ends and the hashes begin.
    const auto m = static_cast<int32_t>(request.size());
    request += extra;
    // Cleared on each call because handlers append; otherwise a second offer would still show the
    // first one's frames.
    reply.clear();
    return CVmLDispatch::instance()->dispatch(request, reply, 42, m);
  }
  std::string reply;
};

TEST_F(DispatchTest, UnregisteredAndEmptyCommandsAreLeftToTheConnection) {
  EXPECT_EQ(offer(ui_msg(UI_HELLO)), -1);
  EXPECT_EQ(offer(ui_msg(UI_QUERY_TRACKER)), -1);
  // Both bytes have the continuation bit set, so the field tag never ends and no command is read:
  // read_command gives 0 and dispatch -1.
  std::string garbage = "\xff\xff";
  EXPECT_EQ(CVmLDispatch::instance()->dispatch(garbage, reply, 1, 2), -1);
  // 100 is more than the message holds, so the length is cut to the real size and the command
  // still parses.
  EXPECT_EQ(CVmLDispatch::read_command(ui_msg(UI_MANAGE_TASK).SerializeAsString(), 100), UI_MANAGE_TASK);
  // Refused requests must leave no record behind.
  EXPECT_EQ(pump().queue_size(0), 0u);
}

TEST_F(DispatchTest, TaskInfoQueryCarriesTheListedHashesInOrder) {
  auto msg = ui_msg(UI_QUERY_TASK_INFO, 11);
  msg.mutable_m_query_task_info()->set_task_num(3);
  // Sent in the order 30, 10, 20 so that the checks below can tell sorted order from arrival
  // order.
  const std::string extra = vmtest::hash_bytes('\x30') + vmtest::hash_bytes('\x10') + vmtest::hash_bytes('\x20');
  EXPECT_EQ(offer(msg, extra), 0);
  EXPECT_TRUE(reply.empty());
  auto m = take(0);
  ASSERT_EQ(m.first, UI_QUERY_TASK_INFO);
  std::unique_ptr<message::query_task_info> r(message::record_cast<message::query_task_info>(m.second));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->serial, 11);
  ASSERT_EQ(r->tasks.size(), 3u);
  EXPECT_EQ(r->tasks.begin()->first.data()[0], 0x10); // ascending byte order
  EXPECT_EQ(r->tasks.rbegin()->first.data()[0], 0x30);
}

// The message claims a million hashes, but one hash of 20 bytes plus the 5 of "short" makes 25
// bytes, and 25 / 20 leaves one whole hash. The incomplete tail is dropped.
TEST_F(DispatchTest, HashCountNeverReadsPastTheExtraBytes) {
  auto msg = ui_msg(UI_QUERY_SUBFILE_INFO_ALL);
  msg.mutable_m_query_task_info()->set_task_num(1000000);
  EXPECT_EQ(offer(msg, vmtest::hash_bytes('a') + "short"), 0);
  auto m = take(0);
  std::unique_ptr<message::query_task_info> r(message::record_cast<message::query_task_info>(m.second));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tasks.size(), 1u);
}

TEST_F(DispatchTest, SimpleInfoReadsItsCountFromTheTaskInfoField) {
  auto msg = ui_msg(UI_QUERY_TASK_SIMPLE_INFO);
  // The count is set in the simple-info field, while the handler reads m_query_task_info. That
  // count is 0 here, so the hash sent along is not listed.
  msg.mutable_m_query_task_simple_info()->set_task_num(1);
  EXPECT_EQ(offer(msg, vmtest::hash_bytes('a')), 0);
  auto m = take(0);
  std::unique_ptr<message::query_task_info> r(message::record_cast<message::query_task_info>(m.second));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->tasks.empty()); // asks for all tasks
}

TEST_F(DispatchTest, DetailAndPlayPositionBecomeParamRecords) {
  for (int32_t command : {UI_QUERY_TASK_DETAIL, UI_QUERY_SUBFILE_INFO, UI_GET_TASK_PLAY_POS}) {
    auto msg = ui_msg(command, 5);
    msg.set_hash_id(vmtest::hash_bytes('h'));
    EXPECT_EQ(offer(msg), 0);
    auto m = take(0);
    ASSERT_EQ(m.first, command);
    std::unique_ptr<message::message_param> r(message::record_cast<message::message_param>(m.second));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hash, VM::peer(vmtest::hash_bytes('h').data(), 20));
    EXPECT_EQ(r->serial, 5);
    EXPECT_EQ(r->id, command);
    // Detail and sub-file records come with a task_info object; the play position record leaves
    // the pointer null.
    EXPECT_EQ(r->info != nullptr, command != UI_GET_TASK_PLAY_POS);
  }
}

// Every case sends the value 99 and a hash, so the table shows what the handler lets through: code
// 5 is posted with value 0, codes 6 and 10 with 99, and 11 and -1 are not posted at all.
TEST_F(DispatchTest, ManageCodesCarryValueOnlyWhereDefined) {
  struct Case {
    int32_t code;
    bool posted;
    int32_t value;
  };
  const Case cases[] = {{0, true, 0}, {1, true, 0}, {5, true, 0}, {6, true, 99},
                        {10, true, 99}, {11, false, 0}, {-1, false, 0}};
  for (const auto& c : cases) {
    auto msg = ui_msg(UI_MANAGE_TASK, 3);
    msg.set_hash_id(vmtest::hash_bytes('t'));
    msg.mutable_m_manage_task()->set_manage_code(c.code);
    msg.mutable_m_manage_task()->set_value(99);
    msg.mutable_m_manage_task()->set_cur_tick(1);
    EXPECT_EQ(offer(msg), 0);
    EXPECT_TRUE(reply.empty());
    auto m = take(0);
    // take(0) gives -1 as its first member when the queue holds nothing, which is how a dropped
    // code shows.
    EXPECT_EQ(m.first != -1, c.posted) << c.code;
    if (m.first == -1) continue;
    std::unique_ptr<message::manage_task_param> r(message::record_cast<message::manage_task_param>(m.second));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->connection_id, 42);
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->value, c.value) << c.code;
    // Code 0 concerns all tasks, so its record keeps a zero hash even though the request carried
    // one.
    EXPECT_EQ(r->hash.is_zero(), c.code == 0) << c.code;
  }
}

TEST_F(DispatchTest, GetGlobalParameterAnswersAtOnce) {
  global_info().set_web_server_port(htons(8808));
  global_info().set_udp_port(htons(6699));
  global_info().set_local_ip(0x0100007f);
  struct Case {
    int32_t param;
    bool has_value;
    int32_t value;
  };
  // Ports come back in the byte order they were stored in: 8808 is 0x2268, which htons turns into
  // 0x6822 = 26658 on a little-endian machine. Parameter 2 is known with value 0, while 9 and -1
  // are unknown; only the presence of the response field separates these cases.
  const Case cases[] = {{6, true, 26658}, {7, true, static_cast<int32_t>(htons(6699))},
                        {1, true, 0x0100007f}, {2, true, 0}, {9, false, 0}, {-1, false, 0}};
  for (const auto& c : cases) {
    auto msg = ui_msg(UI_GET_GLOBE_PARAM, 8);
    msg.mutable_m_get_globe_param()->set_globe_param(c.param);
    EXPECT_EQ(offer(msg), 0);
    auto replies = vmtest::replies_of(reply);
    ASSERT_EQ(replies.size(), 1u);
    const auto& r = replies[0].msg;
    EXPECT_EQ(r.command(), UI_RESP_GLOBE_PARAM);
    EXPECT_EQ(r.serial_number(), 8);
    EXPECT_EQ(r.has_m_get_globe_param_resp(), c.has_value) << c.param;
    if (c.has_value) {
      EXPECT_EQ(r.m_get_globe_param_resp().globe_param(), c.param);
      EXPECT_EQ(r.m_get_globe_param_resp().value(), c.value) << c.param;
    }
  }
}

TEST_F(DispatchTest, SetGlobalParameterActsWithoutReply) {
  // Checks for each parameter that the request was accepted and that nothing was written to the
  // reply.
  auto set = [&](int32_t param, int32_t value) {
    auto msg = ui_msg(UI_SET_GLOBE_PARAM);
    msg.mutable_m_set_globe_param()->set_globe_param(param);
    msg.mutable_m_set_globe_param()->set_value(value);
    EXPECT_EQ(offer(msg), 0);
    EXPECT_TRUE(reply.empty());
  };
  set(6, 4);
  EXPECT_EQ(global_info().max_download_tasks(), 4u);
  set(3, 33);
  EXPECT_EQ(global_info().max_task_peers(), 33u);
  set(5, 0);
  EXPECT_FALSE(global_info().auto_start_tasks());
  set(7, 0x0200007f);
  EXPECT_EQ(global_info().local_ip(), 0x0200007fu);
  set(8, 1); // unknown: only logged
  // Settings are applied directly to the global info, so none of the calls above may have queued a
  // record.
  EXPECT_EQ(pump().queue_size(0), 0u);
}

} // namespace
