// The fast peer list, the metafile requester and the control directory.
#include "kernel/SingleThd/CVmKeyReqStr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/SingleThd/CVmMetaFile.h"
#include "kernel/SingleThd/CVmTasksManage.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "plugin/Dump/ScopedTempHome.h"

namespace key_req_str_test {

std::shared_ptr<ScriptedPeer> peer_of(int64_t figure, bool eligible = true) {
  auto p = std::make_shared<ScriptedPeer>();
  p->subpiece_time = figure;
  p->eligible = eligible;
  return p;
}

class FastPeers : public ::testing::Test {
protected:
  ScopedTempHome m_home;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(FastPeers, UpdateReplacesTheSlowestOnTies) {
  struct Case {
    int64_t new_figure;
    bool replaced;
  };
  for (const Case& c : {Case{40, true}, Case{39, true}, Case{41, false}}) {
    CVmKeyReqStr list;
    auto a = peer_of(10), b = peer_of(40), d = peer_of(20), fresh = peer_of(c.new_figure);
    for (auto* p : {a.get(), b.get(), d.get()}) list.update_fast_peer(*p);
    EXPECT_TRUE(b->fast);
    list.update_fast_peer(*fresh);
    EXPECT_EQ(3u, list.size());
    EXPECT_EQ(c.replaced, fresh->fast) << c.new_figure;
    EXPECT_EQ(!c.replaced, b->fast) << c.new_figure;
    EXPECT_EQ(c.replaced ? fresh.get() : d.get(), list.fast_peers().back());
  }
}

TEST_F(FastPeers, FastEnoughEraseAndClear) {
  CVmKeyReqStr list;
  auto a = peer_of(10), b = peer_of(30), probe = peer_of(20);
  EXPECT_TRUE(list.is_fast_enough(*probe)); // empty list
  list.update_fast_peer(*a);
  list.update_fast_peer(*b);
  EXPECT_FALSE(list.is_fast_enough(*probe));
  list.erase_fast_peer(*a);
  EXPECT_FALSE(a->fast);
  EXPECT_TRUE(list.is_fast_enough(*probe));
  list.erase_fast_peer(*a); // not listed: nothing
  list.clear();
  EXPECT_EQ(0u, list.size());
  EXPECT_TRUE(b->fast); // marks stay
}

TEST_F(FastPeers, KeyIndexFollowsTheSlideAndRebuildsRarely) {
  CVmKeyReqStr list;
  peer_list candidates;
  for (int64_t f : {50, 5, 70, 20, 90, 1, 60, 30}) candidates.push_back(peer_of(f, f != 1));

  list.set_slide(7);
  // The stopwatch started with the list: the 3000-second interval has not
  // passed, so the key is taken but the list is not rebuilt.
  list.set_key_request(7, 42, candidates);
  EXPECT_EQ(7u, list.key_index());
  EXPECT_EQ(42u, list.key_value());
  EXPECT_EQ(0u, list.size());
  list.set_slide(7);
  EXPECT_EQ(7u, list.key_index());
  list.set_slide(8);
  EXPECT_EQ(CVmKeyReqStr::kNoKey, list.key_index());

  m_clock.advance(3000 * 1000);
  list.set_key_request(8, 1, candidates);
  std::vector<int64_t> figures;
  for (IVmPeer* p : list.fast_peers()) figures.push_back(CVmKeyReqStr::speed_of(*p));
  // Six fastest eligible peers, fastest first (figure 1 is not eligible).
  EXPECT_EQ((std::vector<int64_t>{5, 20, 30, 50, 60, 70}), figures);

  // Beyond the largest slide nothing happens.
  list.set_slide(25);
  list.set_key_request(25, 3, candidates);
  EXPECT_EQ(CVmKeyReqStr::kNoKey, list.key_index());
}

TEST_F(FastPeers, MetafileRequestsOncePerPeerAndEverySixSeconds) {
  CVmMetaFile meta;
  ScriptedPeer a, b, refusing;
  refusing.prefile_ok = false;
  // The clock reads 5 s: within the kernel's first 6 s nothing is asked.
  EXPECT_EQ(0, meta.request_metafile(a));
  EXPECT_TRUE(a.sent.empty());
  m_clock.advance(1001);
  EXPECT_EQ(0, meta.request_metafile(a));
  ASSERT_EQ(1u, a.sent.size());
  EXPECT_EQ(202, a.sent[0].type);
  EXPECT_TRUE(a.sent[0].payload().empty());
  m_clock.advance(5000);
  meta.request_metafile(b); // 5 s later: not yet
  EXPECT_TRUE(b.sent.empty());
  m_clock.advance(2000);
  meta.request_metafile(b); // 7 s later
  EXPECT_EQ(1u, b.sent.size());
  m_clock.advance(60000);
  meta.request_metafile(a); // asked before
  EXPECT_EQ(1u, a.sent.size());
  meta.remove_peer(&a);
  meta.request_metafile(a);
  EXPECT_EQ(2u, a.sent.size());
  EXPECT_EQ(-1, meta.request_metafile(refusing));
}

// The folder of the control files: the kernel home with every "/" doubled,
// its folders made private (0700); the task container takes the same text
// before and after the task-management pass hands it over.
TEST_F(FastPeers, ControlDirectoryMadeOnceAndUsedByTheTaskContainer) {
  CVmTaskContainer& container = CVmTaskContainer::instance();
  container.reset_for_tests();
  const std::wstring first = get_control_directory();
  EXPECT_EQ(double_slashes(kernel_home_dir()) + L"//velmorin//control//", first);
  EXPECT_EQ(L'/', first[0]);
  EXPECT_EQ(L'/', first[1]);
  for (const char* folder : {"velmorin", "velmorin/control"}) {
    struct stat st {};
    ASSERT_EQ(0, ::stat(m_home.path(folder).c_str(), &st)) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(0700u, st.st_mode & 0777u) << folder;
  }
  EXPECT_EQ(first, get_control_directory());

  // A task made before the first pass lands in that folder too.
  EXPECT_EQ(first, container.get_contorl_path());
  container.reset_for_tests();
  CVmTasksManage manage;
  manage.first_run();
  EXPECT_EQ(first, container.get_contorl_path());
  container.reset_for_tests();
}

} // namespace key_req_str_test
