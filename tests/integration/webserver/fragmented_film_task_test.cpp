// A fragmented film (ffmpeg -movflags frag_keyframe+empty_moov) kept as a
// task by the real task container and piece storage and served by the real
// web server through the task services: what a player gets, and what the
// key-frame query of the MP4 parser thread answers for a film it refuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/IVmWebServerServices.h"
#include "kernel/LocalIO/VmWebServerTestSupport.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/common/VmTempDir_test.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/CVmMp4ParserThread.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/fcb/VmStorageRecords.h"
#include "kernel/start/CVmWebServerTaskServices.h"
#include "tests/integration/webserver/WebServerLoop.h"
#include "testbed/support/VmRunCommand.h"

namespace {

// Makes a two-second fragmented film with ffmpeg, has a fake grid feed it piece by piece into a
// real task, then compares what curl and ffprobe get from the web server with the source file. The
// fixture owns the temporary directory and redirects HOME into it; the container, file system,
// peers factory and installed services are process-wide, so SetUp resets what it uses and TearDown
// undoes it. The film must be stored before the server starts. The server runs on its own thread,
// while the test thread drives the grid, the file thread and the MP4 parser pass by pass.
constexpr uint64_t kPiece = 262144;
const std::wstring kHashHex = L"F4A6000000000000000000000000000000C0FFEE";

VM::CommandResult sh(const std::string& command) { return VM::run_shell(command); }

class FragmentedFilmTask : public ::testing::Test {
protected:
  void SetUp() override {
    if (sh("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && command -v curl "
           ">/dev/null")
            .exit_code != 0)
      GTEST_SKIP() << "ffmpeg, ffprobe or curl missing";
    m_movie = m_dir.file("fragmented.mp4");
    // With -g 25 at 25 frames a second a key frame comes at least once a second, and each key
    // frame starts a new fragment. The noise keeps the test picture from compressing to almost
    // nothing.
    ASSERT_EQ(sh("ffmpeg -v error -f lavfi -i testsrc=duration=2:size=320x240:rate=25 "
                 "-vf noise=alls=20:allf=t -c:v mpeg4 -q:v 6 -g 25 "
                 "-movflags frag_keyframe+empty_moov -y " + m_movie)
                  .exit_code,
              0);
    m_size = std::filesystem::file_size(m_movie);
    // Rounds up so that a short last piece counts: 600000 bytes give (600000 + 262143) / 262144 =
    // 3 pieces.
    m_pieces = static_cast<uint32_t>((m_size + kPiece - 1) / kPiece);

    const char* home = std::getenv("HOME");
    m_old_home = home != nullptr ? home : "";
    ::setenv("HOME", m_dir.path().c_str(), 1);
    std::filesystem::create_directories(m_dir.file("Documents/velmorin/control"));
    std::filesystem::create_directories(m_dir.file("media"));
    // The task side owns the grid; m_grid is only a borrowed pointer, kept so that the test can
    // drive the transfer by hand. The lambda captures this, so TearDown must replace the factory
    // before the fixture dies.
    set_peers_factory([this](ITaskForNet& task) {
      auto grid = std::make_unique<CVmFakeGrid>(task, m_movie, 4);
      m_grid = grid.get();
      return grid;
    });
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    ASSERT_EQ(task_container_load_tasks(string_to_wstring(m_dir.file("Documents/velmorin/control")) + L"/"), 0);
  }

  void TearDown() override {
    // Stopping the loop comes first: its destructor joins the server thread, so no pass can still
    // be using the services, tasks or files that the next lines take away.
    m_loop.reset();
    web_server_services_install(nullptr);
    FileSystem::CVmMp4ParserThread::stop();
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    set_peers_factory({});
    // gtest runs TearDown after a skipped SetUp too; m_old_home is then still empty and HOME is
    // left alone.
    if (!m_old_home.empty()) ::setenv("HOME", m_old_home.c_str(), 1);
  }

  // Creates and starts the task, then pumps the film into storage on the calling thread. True
  // means that the bitfield shows the last piece.
  bool add_stored_movie() {
    const std::wstring url = L"vmp://" + kHashHex + L"|vt=0|m=M1|sz=" + std::to_wstring(m_size) +
                             L"|crt=0|torrent=null.vmp|mn=movie";
    url_def::CVmTaskParam param;
    parse_task_param(url, param);
    auto& container = CVmTaskContainer::instance();
    EXPECT_EQ(container.create_virtual_task(param, url, string_to_wstring(m_dir.file("media")) + L"/", 0, 0, 0), 0);
    ITaskForApp* task = container.find_task(hash());
    if (task == nullptr || task->start(1281) != 0 || m_grid == nullptr) return false;
    // One round more than there are pieces, each giving the grid one run and the file thread two
    // passes: 3 pieces get 4 rounds, and then index 2 is checked.
    for (uint32_t pass = 0; pass <= m_pieces; ++pass) {
      m_grid->run();
      FileSystem::CVmFileThread::run_pass();
      FileSystem::CVmFileThread::run_pass();
    }
    return task_bitfield_has_piece(hash(), 0, static_cast<int32_t>(m_pieces) - 1);
  }

  VM::peer hash() const { return peer_from_hex_wide(kHashHex); }

  VM::test::TempDir m_dir;
  std::string m_movie;
  std::string m_old_home;
  uint64_t m_size = 0;
  uint32_t m_pieces = 0;
  CVmFakeGrid* m_grid = nullptr;
  std::unique_ptr<vmweb::WebServerLoop> m_loop;
};

// The MP4 toolkit refuses the film, but nothing on the player's road parses
// it: the player gets the stored bytes and plays them, and the key-frame
// query is answered (without a key frame) rather than left waiting.
TEST_F(FragmentedFilmTask, PlayerGetsTheStoredFilmAndTheKeyFrameQueryIsAnswered) {
  ASSERT_TRUE(add_stored_movie());
  web_server_services_install(&CVmWebServerTaskServices::instance());
  m_loop = std::make_unique<vmweb::WebServerLoop>(vmweb::free_port());
  ASSERT_NE(m_loop->port(), 0);
  // The quotes are part of the string because the URL goes through a shell, where a bare ? is a
  // wildcard.
  const std::string url = "\"http://127.0.0.1:" + std::to_string(m_loop->port()) + "/movie/" +
                          wstring_to_string(kHashHex) + ".mp4?movie_index=0\"";
  const std::string body = m_dir.file("body");
  const VM::CommandResult get = sh("curl -s -m 20 -o " + body + " -w '%{http_code}' " + url);
  EXPECT_EQ(get.out, "200");
  EXPECT_EQ(sh("cmp " + body + " " + m_movie).exit_code, 0);
  const VM::CommandResult probe = sh("ffprobe -v error -count_packets -show_entries stream=nb_read_packets "
                                     "-of csv=p=0 " + url);
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_EQ(probe.out, "50\n"); // every frame of the 2 s at 25 frames a second

  // The parser's answer comes back through the message pump, so its queues must exist before the
  // query is made.
  CVmMessagePump::instance()->init_queues();
  int64_t offset = 0, time = 1000;
  ASSERT_EQ(file_system_parse_mp4(hash(), CVmTaskContainer::instance().task_dir_of(hash()), kHashHex, offset,
                                  time, 0, 7),
            0);
  // No parser thread is started here; this pass handles the query in place, so the answer can be
  // taken right after it.
  FileSystem::CVmMp4ParserThread::instance()->run_pass();
  CVmMessagePump::Message message;
  ASSERT_EQ(take_from_message_pump(1, message), 0);
  ASSERT_EQ(message.first, kMsgMp4Info);
  // The void payload may be cast only because the message kind was checked just above. The
  // unique_ptr takes ownership and frees it.
  std::unique_ptr<message::get_mp4_info> info(static_cast<message::get_mp4_info*>(message.second));
  // The 7 passed with the query comes back, which ties this answer to it.
  EXPECT_EQ(info->serial, 7);
  EXPECT_EQ(info->offset, 0); // no key frame known
}

} // namespace
