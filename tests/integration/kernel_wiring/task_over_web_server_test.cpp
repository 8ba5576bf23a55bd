// A virtual task kept by the real task container and piece storage (its
// pieces written through file_system_* by the grid stand-in from an
// ffmpeg-made MP4, the file thread's passes run by the test) is served by the
// real web server through CVmWebServerTaskServices, the services the start
// sequence installs. What a player gets must be the stored file: a range
// equals dd of it, a whole GET passes cmp, ffprobe reads it over HTTP, and the
// flash side sees the task, its size, its bitfield and its piece bytes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "kernel/LocalIO/IVmWebServerServices.h"
#include "kernel/LocalIO/VmWebServerTestSupport.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "kernel/common/VmTempDir_test.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/start/CVmWebServerTaskServices.h"
#include "tests/integration/webserver/WebServerLoop.h"
#include "testbed/support/VmRunCommand.h"

namespace task_over_web_server_integration_test {

constexpr uint64_t kPiece = 262144;
const std::wstring kHashHex = L"5E55100000000000000000000000000000C0FFEE";

VM::CommandResult sh(const std::string& command) { return VM::run_shell(command); }

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

uint64_t le64(const std::string& s, size_t at) {
  return (static_cast<uint64_t>(le32(s, at + 4)) << 32) | le32(s, at);
}

class TaskOverWebServer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (sh("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && command -v curl "
           ">/dev/null")
            .exit_code != 0)
      return;
    s_media = new VM::test::TempDir();
    // Noise keeps the clip from compressing to one piece: several pieces,
    // the last one partial, so reads cross piece boundaries.
    s_movie = s_media->file("movie.mp4");
    s_media_ok = sh("ffmpeg -v error -f lavfi -i testsrc=duration=2:size=320x240:rate=25 "
                    "-vf noise=alls=20:allf=t -c:v mpeg4 -q:v 6 -g 25 -y " +
                    s_movie)
                     .exit_code == 0;
  }
  static void TearDownTestSuite() {
    delete s_media;
    s_media = nullptr;
  }

  void SetUp() override {
    if (!s_media_ok) GTEST_SKIP() << "ffmpeg, ffprobe or curl missing";
    m_size = std::filesystem::file_size(s_movie);
    ASSERT_GT(m_size, 2 * kPiece) << "the clip should span several pieces";
    m_pieces = static_cast<uint32_t>((m_size + kPiece - 1) / kPiece);

    const char* home = std::getenv("HOME");
    m_old_home = home != nullptr ? home : "";
    ::setenv("HOME", m_dir.path().c_str(), 1);
    std::filesystem::create_directories(m_dir.file("Documents/velmorin/control"));
    std::filesystem::create_directories(m_dir.file("media"));

    set_peers_factory([this](ITaskForNet& task) {
      auto grid = std::make_unique<CVmFakeGrid>(task, s_movie, 4);
      m_grid = grid.get();
      return grid;
    });
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    ASSERT_EQ(task_container_load_tasks(
                  string_to_wstring(m_dir.file("Documents/velmorin/control")) + L"/"),
              0);
  }

  void TearDown() override {
    m_loop.reset();
    web_server_services_install(nullptr);
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    set_peers_factory({});
    if (!m_old_home.empty()) ::setenv("HOME", m_old_home.c_str(), 1);
  }

  // Adds the movie as a virtual task and lets the grid stand-in download it
  // whole through piece storage. False (with a failure) when storage does not
  // end up holding every piece.
  bool add_stored_movie() {
    const std::wstring url = L"vmp://" + kHashHex + L"|vt=0|m=M1|sz=" + std::to_wstring(m_size) +
                             L"|crt=0|torrent=null.vmp|mn=movie";
    url_def::CVmTaskParam param;
    parse_task_param(url, param);
    auto& container = CVmTaskContainer::instance();
    EXPECT_EQ(container.create_virtual_task(param, url,
                                            string_to_wstring(m_dir.file("media")) + L"/", 0, 0, 0),
              0);
    ITaskForApp* task = container.find_task(hash());
    if (task == nullptr) {
      ADD_FAILURE() << "the container did not keep the task";
      return false;
    }
    EXPECT_EQ(task->start(1281), 0);
    if (m_grid == nullptr) {
      ADD_FAILURE() << "the task made no grid";
      return false;
    }
    for (uint32_t pass = 0; pass <= m_pieces; ++pass) {
      m_grid->run();
      FileSystem::CVmFileThread::run_pass();
      FileSystem::CVmFileThread::run_pass();
    }
    const bool stored = task_bitfield_has_piece(hash(), 0, static_cast<int32_t>(m_pieces) - 1);
    EXPECT_TRUE(stored) << "storage does not hold all " << m_pieces << " pieces";
    return stored;
  }

  // The installed services as the start sequence installs them, and the web
  // server on its own pool thread.
  void serve() {
    web_server_services_install(&CVmWebServerTaskServices::instance());
    m_loop = std::make_unique<vmweb::WebServerLoop>(vmweb::free_port());
    ASSERT_NE(m_loop->port(), 0);
    m_base = "http://127.0.0.1:" + std::to_string(m_loop->port());
  }

  VM::peer hash() const { return peer_from_hex_wide(kHashHex); }
  std::string hash_text() const { return wstring_to_string(kHashHex); }
  std::string movie_url() const {
    return "\"" + m_base + "/movie/" + hash_text() + ".mp4?movie_index=0\"";
  }
  std::string dd(uint64_t offset, uint64_t count) const {
    return sh("dd if=" + s_movie + " iflag=skip_bytes,count_bytes bs=65536 skip=" +
              std::to_string(offset) + " count=" + std::to_string(count) + " status=none")
        .out;
  }

  static inline VM::test::TempDir* s_media = nullptr;
  static inline std::string s_movie;
  static inline bool s_media_ok = false;

  VM::test::TempDir m_dir;
  std::string m_old_home;
  uint64_t m_size = 0;
  uint32_t m_pieces = 0;
  CVmFakeGrid* m_grid = nullptr;
  std::unique_ptr<vmweb::WebServerLoop> m_loop;
  std::string m_base;
};

TEST_F(TaskOverWebServer, RangeWholeFileAndFfprobeSeeTheStoredMovie) {
  ASSERT_TRUE(add_stored_movie());
  serve();

  const std::string head = m_dir.file("head"), body = m_dir.file("body");
  const VM::CommandResult range =
      sh("curl -s -m 20 -r 100-999 -D " + head + " -o " + body + " " + movie_url());
  ASSERT_EQ(range.exit_code, 0);
  const std::string head_text = vmweb::read_file(head);
  EXPECT_EQ(head_text.substr(0, head_text.find("\r\n")), "HTTP/1.0 206 Partial Content")
      << head_text;
  EXPECT_NE(head_text.find("Content-Range: bytes 100-999/" + std::to_string(m_size) + "\r\n"),
            std::string::npos)
      << head_text;
  EXPECT_EQ(vmweb::read_file(body), dd(100, 900));

  // Across the first piece boundary and into the partial last piece.
  const uint64_t last = m_size - 1;
  const VM::CommandResult tail = sh("curl -s -m 20 -r " + std::to_string(kPiece - 10) + "-" +
                           std::to_string(last) + " -o " + body + " " + movie_url());
  ASSERT_EQ(tail.exit_code, 0);
  EXPECT_TRUE(vmweb::read_file(body) == dd(kPiece - 10, last - kPiece + 11));

  const VM::CommandResult whole =
      sh("curl -s -m 30 -o " + body + " " + movie_url() + " && cmp " + body + " " + s_movie);
  EXPECT_EQ(whole.exit_code, 0) << whole.out;

  const VM::CommandResult probe =
      sh("ffprobe -v error -show_entries format=duration -of csv=p=0 " + movie_url());
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NEAR(std::atof(probe.out.c_str()), 2.0, 0.2) << probe.out;
}

TEST_F(TaskOverWebServer, FlashSideSeesTheTaskItsBitfieldAndItsPieceBytes) {
  ASSERT_TRUE(add_stored_movie());
  serve();
  const std::string list = sh("curl -s -m 10 \"" + m_base + "/flash?command=1\"").out;
  ASSERT_EQ(list.size(), 12u + 40u);
  EXPECT_EQ(list.substr(12), hash_text());

  const std::string info =
      sh("curl -s -m 10 \"" + m_base + "/flash?command=2&taskid=" + hash_text() + "\"").out;
  const size_t bit_bytes = (m_pieces + 7) / 8;
  ASSERT_EQ(info.size(), 26u + bit_bytes + 40u + 32u) << info.size();
  EXPECT_EQ(le32(info, 0), info.size());
  EXPECT_EQ(info[12], 1);            // found
  EXPECT_EQ(info[13], 0);            // one file
  EXPECT_EQ(le32(info, 14), 0u);     // no key class in the URL
  EXPECT_EQ(le64(info, 18), m_size); // file size
  std::string bits(bit_bytes, '\0'); // every piece stored
  for (uint32_t i = 0; i < m_pieces; ++i)
    bits[i / 8] |= static_cast<char>(0x80 >> (i % 8));
  EXPECT_EQ(info.substr(26, bit_bytes), bits);
  EXPECT_EQ(info.substr(26 + bit_bytes, 40), hash_text());

  // A piece message carrying 1000 bytes of piece 1 from offset 5.
  const std::string flash_id(64, 'f');
  // The store reads ahead for the player: a piece not read yet answers 404
  // once and is there when asked again, as the flash side does.
  std::string piece;
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       piece.empty() && std::chrono::steady_clock::now() < give_up;)
    piece = sh("curl -s -f -m 10 \"" + m_base + "/flash?command=3&flashid=" + flash_id +
               "&taskid=" + hash_text() + "&pieceidx=1&offset=5&len=1000\"")
                .out;
  ASSERT_EQ(piece.size(), 89u + 1000u);
  EXPECT_EQ(piece.substr(12, 64), flash_id);
  EXPECT_EQ(piece.substr(89), dd(kPiece + 5, 1000));
}

TEST_F(TaskOverWebServer, UnknownHashIsTheFixed404) {
  serve();
  const VM::CommandResult missing = sh("curl -s -m 10 -o /dev/null -w '%{http_code}' " + movie_url());
  EXPECT_EQ(missing.out, "404");
  const std::string info =
      sh("curl -s -m 10 \"" + m_base + "/flash?command=2&taskid=" + hash_text() + "\"").out;
  ASSERT_EQ(info.size(), 98u);
  EXPECT_EQ(info[12], 0); // not found, no bitfield bytes
}

} // namespace task_over_web_server_integration_test
