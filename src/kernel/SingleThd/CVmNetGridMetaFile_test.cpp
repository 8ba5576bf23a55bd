// A media server's metafile request that comes back unanswered frees the
// server for the fetcher, so the metafile can be asked of it again; requests
// of ordinary peers take their usual way.
#include <gtest/gtest.h>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "kernel/common/VmClock.h"

namespace {

class GridMetaFile : public ::testing::Test {
protected:
  void SetUp() override { global_info_reset(); }
  void TearDown() override { global_info_reset(); }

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
