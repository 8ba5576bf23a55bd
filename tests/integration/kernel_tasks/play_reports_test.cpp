// Play reports of a kernel running against vmtestbed: the application adds
// and starts a virtual task and plays it over the UI socket; the player's
// query and read of a piece not stored yet, then 1.5 s of kernel time later
// a read of the same piece once stored, then the application's stop, give
// exactly one stall record ("dt=pchoke") and one halt-detail record
// ("dt=play_halt_detail") at the statistics sink, through the kernel's own
// UDP reporter. The reads go through the task entry points that the web
// server and the player connection call.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/VmKernelFlags.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmConfigItems.h"
#include "tests/integration/kernel_tasks/KernelTasksFixture.h"

namespace kernel_tasks {
namespace play_reports_integration_test {

constexpr uint64_t kPiece = 262144;
constexpr uint64_t kSize = 2 * kPiece + 1000; // three pieces, the last one short
const std::string kHash = "0DDBA11000000000000000000000000000C0FFEE";

class PlayReportsTest : public KernelTasksTest {
protected:
  void SetUp() override {
    KernelTasksTest::SetUp();
    if (IsSkipped()) return;
    m_media = (m_root->path() / "source.bin").string();
    std::ofstream out(m_media, std::ios::binary);
    uint32_t x = 12345;
    for (uint64_t i = 0; i < kSize; ++i) {
      x = x * 1103515245u + 12345u;
      out.put(static_cast<char>(x >> 24));
    }
    out.close();
  }

  // The task's grid is the stand-in that writes pieces of the source when the
  // test runs it. Installed once stored tasks are loaded: task management
  // installs the real grid at that moment.
  void install_fake_grid() {
    set_peers_factory([this](ITaskForNet& task) {
      auto grid = std::make_unique<CVmFakeGrid>(task, m_media, 1);
      m_grid = grid.get();
      return grid;
    });
  }

  VM::peer hash() const { return peer_from_hex(kHash); }
  ITaskForApp* task() { return CVmTaskContainer::instance().find_task(hash()); }
  std::string source_bytes(uint64_t offset, size_t length) const {
    std::ifstream in(m_media, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
  }

  std::string m_media;
  CVmFakeGrid* m_grid = nullptr;
};

TEST_F(PlayReportsTest, ReadMissThenHitThenStopGivesOneStallAndOneHaltDetailAtTheSink) {
  ASSERT_NO_FATAL_FAILURE(start_with_ui());
  ASSERT_TRUE(advance_until([] { return tasks_loaded(); }));
  install_fake_grid();
  config_set_int(config_item::kEnableQualityCollecting, 1);

  auto add = request(UI_ADD_VIRTUAL_TASK, 5);
  add.mutable_m_add_virtual_task()->set_url("vmp://" + kHash + "|vt=0|m=M1|sz=" + std::to_string(kSize) +
                                           "|crt=0|torrent=null.vmp|mn=movie");
  add.mutable_m_add_virtual_task()->set_file_save_path((m_root->path() / "media").string() + "/");
  add.mutable_m_add_virtual_task()->set_ui_param(0);
  send(add);
  auto added = await_reply(UI_RESP_ADD_VIRTUAL_TASK);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->msg.m_add_virtual_task_resp().err_code(), 0);

  // Start (manage code 1) and play (280): neither has a reply.
  auto start = for_task(UI_MANAGE_TASK, hash());
  start.mutable_m_manage_task()->set_manage_code(1);
  start.mutable_m_manage_task()->set_value(0);
  start.mutable_m_manage_task()->set_cur_tick(0);
  send(start);
  send(for_task(UI_TASK_PLAY_STATE, hash()));
  ASSERT_TRUE(advance_until([&] { return task() != nullptr && task()->get_play_state() == 1; }));
  ASSERT_NE(m_grid, nullptr);
  m_grid->run(); // piece 0 only
  ASSERT_TRUE(task_bitfield_has_piece(hash(), 0, 0));
  ASSERT_FALSE(task_bitfield_has_piece(hash(), 1, 1));

  // The player asks for piece 1, then reads it before it is stored.
  const std::wstring file = string_to_wstring(kHash) + L".mp4"; // the data file before a metafile
  int32_t total = 0, downloaded = 0;
  ASSERT_EQ(task_get_downloaded_subpieces_by_offset(hash(), file, kPiece, 4096, total, downloaded), 0);
  std::string buffer(4096, '\0');
  ASSERT_EQ(task_read_buffer(hash(), file, kPiece, 4096, 0, buffer.data()), -1);
  advance_by(1500);
  m_grid->run(); // piece 1 arrives
  ASSERT_NE(task_read_buffer(hash(), file, kPiece, 4096, 0, buffer.data()), -1);
  EXPECT_EQ(buffer, source_bytes(kPiece, 4096));

  send(for_task(UI_TASK_PLAY_STATE_3, hash())); // stop
  // The reporter sends on its own passes; a few more passes after the last
  // record: nothing else may follow.
  ASSERT_TRUE(advance_until([&] { return !sink_records(testbed(), "dt=play_halt_detail&").empty(); }))
      << testbed().read_received("stats");
  advance_by(1000);

  const auto stalls = sink_records(testbed(), "dt=pchoke&");
  ASSERT_EQ(stalls.size(), 1u) << testbed().read_received("stats");
  const std::string& stall = stalls[0];
  EXPECT_EQ(stall.rfind("dt=pchoke&ih=" + kHash + "&", 0), 0u) << stall;
  EXPECT_EQ(record_field(stall, "ct"), "1500");
  EXPECT_EQ(record_field(stall, "pt"), "0");
  EXPECT_EQ(record_field(stall, "pn"), "1"); // the first piece of the failed read
  // Without its metafile the task knows no file piece range yet.
  EXPECT_EQ(record_field(stall, "bgn"), "-1");
  EXPECT_EQ(record_field(stall, "end"), "-1");
  EXPECT_EQ(record_field(stall, "pcn"), "0"); // no stall before it
  EXPECT_EQ(record_field(stall, "pct"), "0"); // no drag
  EXPECT_EQ(record_field(stall, "pvs"), "2");

  const auto details = sink_records(testbed(), "dt=play_halt_detail&");
  ASSERT_EQ(details.size(), 1u);
  const std::string& detail = details[0];
  EXPECT_EQ(detail.rfind("dt=play_halt_detail&ih=" + kHash + "&", 0), 0u) << detail;
  EXPECT_EQ(record_field(detail, "hc"), "1");
  EXPECT_EQ(record_field(detail, "hta"), "1500");
  EXPECT_GE(std::stoll(record_field(detail, "tpt")), 1500);
  EXPECT_EQ(record_field(detail, "tt"), "1");
  EXPECT_EQ(record_field(detail, "ht"), "1"); // read end 1, only 2 pieces stored
  EXPECT_EQ(record_field(detail, "dhc"), "0");
  EXPECT_EQ(record_field(detail, "dht"), "0");
  EXPECT_NE(record_field(detail, "nt"), "<none>");
}

} // namespace play_reports_integration_test
} // namespace kernel_tasks
