// A media server's metafile request that comes back unanswered frees the
// server for the fetcher, so the metafile can be asked of it again; requests
// of ordinary peers take their usual way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "VM/VmTorrentParser.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/req_parameter.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "foundation/VmClock.h"

namespace {

class GridMetaFile : public ::testing::Test {
protected:
  // A delivered metafile makes the kernel's response folder: under a home of
  // the test's own, not the user's.
  void SetUp() override {
    global_info_reset();
    m_home = std::filesystem::temp_directory_path() / ("vm_grid_meta_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_home);
    const char* old = std::getenv("HOME");
    m_old_home = old != nullptr ? old : "";
    ::setenv("HOME", m_home.c_str(), 1);
  }
  void TearDown() override {
    global_info_reset();
    ::setenv("HOME", m_old_home.c_str(), 1);
    std::filesystem::remove_all(m_home);
  }
  std::filesystem::path m_home;
  std::string m_old_home;

  // Past the fetcher's first 6 s, so the first request goes out.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 10000};
  VM::ScopedClock m_scoped{m_clock};
  RecordingReports m_reports;
  CVpTasksMgmt m_mgmt;
  FakeNetTask m_task;
  CVmNetGrid m_grid{&m_task, &m_mgmt};
};

TEST_F(GridMetaFile, ReturnedRequestOfAMediaServerLetsTheFetcherAskItAgain) {
  ScriptedPeer server;
  server.super_node = true;
  CVmMetaFile& meta = m_grid.meta_file();
  ASSERT_EQ(meta.request_metafile(server), 0);
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_TRUE(meta.asked(&server));

  // Asked once: no second request while the first is outstanding.
  m_clock.advance(7000);
  meta.request_metafile(server);
  EXPECT_EQ(server.sent.size(), 1u);

  // The server gives the request back: it may be asked again.
  EXPECT_EQ(m_grid.return_request(CVmNode(CVmMetaFile::kMetafileRequest), &server), 0);
  EXPECT_FALSE(meta.asked(&server));
  m_clock.advance(7000);
  meta.request_metafile(server);
  EXPECT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(server.sent.back().type, CVmMetaFile::kMetafileRequest);

  // Its metafile node ends the request the same way.
  EXPECT_TRUE(meta.asked(&server));
  EXPECT_EQ(m_grid.return_request(CVmNode(203), &server), 0);
  EXPECT_FALSE(meta.asked(&server));
}

TEST_F(GridMetaFile, OrdinaryPeerKeepsItsFetcherEntry) {
  ScriptedPeer peer;
  CVmMetaFile& meta = m_grid.meta_file();
  ASSERT_EQ(meta.request_metafile(peer), 0);
  ASSERT_TRUE(meta.asked(&peer));
  m_grid.return_request(CVmNode(CVmMetaFile::kMetafileRequest), &peer);
  EXPECT_TRUE(meta.asked(&peer));
  meta.remove_peer(&peer);
}

} // namespace

namespace {

std::string net_grid_meta_file_bstr(const std::string& s) {
  return std::to_string(s.size()) + ":" + s;
}

// A one-piece metafile for `name`.
std::string small_metafile(const std::string& name) {
  const std::string info =
      "d" + net_grid_meta_file_bstr("length") + "i1000e" + net_grid_meta_file_bstr("name") +
      net_grid_meta_file_bstr(name) + net_grid_meta_file_bstr("piece length") + "i262144e" +
      net_grid_meta_file_bstr("pieces") + net_grid_meta_file_bstr(std::string(20, 'h')) + "e";
  return "d" + net_grid_meta_file_bstr("info") + info + "e";
}

// A task that refuses a metafile of another film, as a task started from its
// bare hash does (it checks the info hash), and keeps the ones it takes.
class RecordingMetaTask : public FakeNetTask {
public:
  std::vector<std::string> offered;
  std::vector<std::string> stored;
  int32_t on_vmp_file(std::wstring&, const char* data, int32_t length, int32_t, const std::wstring&,
                      uint32_t) override {
    offered.emplace_back(data, static_cast<size_t>(length));
    const VM::torrent_file parsed(reinterpret_cast<const uint8_t*>(data), length);
    if (!parsed.is_valid() || VM::peer(parsed.m_info_hash.data(), 20) != id.hash) return -1;
    stored.emplace_back(data, static_cast<size_t>(length));
    return 0;
  }
};

// The metafile an ordinary peer assembles for a task that starts from its
// bare hash goes to the task, which decides; one it refuses (another film's)
// is fetched again, from any peer.
TEST_F(GridMetaFile, APeerMetafileGoesToTheTaskAndARefusedOneIsFetchedAgain) {
  const std::string ours = small_metafile("ours.mp4");
  const std::string other = small_metafile("else.mp4");
  ASSERT_EQ(ours.size(), other.size());
  const VM::torrent_file parsed(reinterpret_cast<const uint8_t*>(ours.data()), static_cast<int32_t>(ours.size()));
  ASSERT_TRUE(parsed.is_valid());
  RecordingMetaTask task;
  task.id.hash = VM::peer(parsed.m_info_hash.data(), 20);
  CVmNetGrid grid(&task, &m_mgmt);
  grid.set_source_state(0, false); // the metafile is wanted
  const auto size = static_cast<int32_t>(ours.size());
  ASSERT_EQ(grid.choose_subfiles(size, 0), 0x0001);
  EXPECT_EQ(grid.choose_subfiles(size, 0), 0); // once

  ScriptedPeer peer;
  const auto deliver = [&](const std::string& bytes) {
    int32_t budget = 4;
    req_parameter parameter;
    grid.small_files().file(0)->issue_requests(static_cast<IVmRequestPeer*>(&peer), nullptr, budget, parameter);
    return grid.write_subpiece(peer, reinterpret_cast<const uint8_t*>(bytes.data()), 0, CVmNetGrid::kSmallFileOffset,
                               static_cast<uint32_t>(bytes.size()));
  };
  EXPECT_EQ(deliver(other), 1);
  EXPECT_EQ(std::vector<std::string>{other}, task.offered);
  EXPECT_TRUE(task.stored.empty());
  ASSERT_NE(grid.small_files().file(0), nullptr); // kept, to be fetched again
  EXPECT_TRUE(peer.prefile_flag(0));              // from any peer, its sender too
  EXPECT_EQ(grid.small_files().file(0)->pieces_done().set_count(), 0u);
  EXPECT_EQ(deliver(ours), 1);
  EXPECT_EQ(std::vector<std::string>{ours}, task.stored);
  EXPECT_EQ(grid.small_files().file(0), nullptr);
  // Sizes beyond any metafile are not fetched at all.
  grid.set_source_state(0, false);
  EXPECT_EQ(grid.choose_subfiles(CVmNetGrid::kMaxSeedFileBytes + 1, 0), 0);
}

// The peers ask the task whether it still wants its JSON description and,
// once a remote that unchoked us announced its size, have it fetched.
TEST_F(GridMetaFile, TheDescriptionIsFetchedOnlyWhileWantedAndOnce) {
  CVmNetGrid grid(&m_task, &m_mgmt);
  ScriptedPeer peer;
  // No state named: nothing is wanted, both kinds count as had.
  EXPECT_EQ(grid.subfile_mask(), 0);
  EXPECT_TRUE(grid.has_file_type(0));
  EXPECT_TRUE(grid.has_file_type(1));
  grid.set_small_file_state(1, 0); // the description is wanted
  EXPECT_FALSE(grid.has_file_type(1));
  grid.fetch_json_description(peer, 300);
  ASSERT_NE(grid.small_files().file(1), nullptr);
  EXPECT_TRUE(grid.has_file_type(1)); // its buffer exists: asked no more
  const auto* made = grid.small_files().file(1);
  grid.fetch_json_description(peer, 500);
  EXPECT_EQ(grid.small_files().file(1), made); // made once
  grid.set_small_file_state(1, 1);
  EXPECT_TRUE(grid.has_small_file(1));
}

} // namespace
