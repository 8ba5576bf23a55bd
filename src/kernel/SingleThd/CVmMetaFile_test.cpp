/*
 * Tests when a metafile request is sent, driven by a manual clock that starts at 0. A fake peer
 * records the type of each node sent to it, so the tests count requests without a network. The
 * last test goes through seed_subfiles::allocate() to show that the wanted state of the file also
 * decides.
 */
#include "kernel/SingleThd/CVmMetaFile.h"

#include <gtest/gtest.h>

#include "kernel/SingleThd/CVmSpecifiedFileMgmt.h"
#include "kernel/SingleThd/VmSeedSubFiles.h"
#include "kernel/SingleThd/VmStrategyFakes_test.h"
#include "foundation/VmClock.h"

namespace meta_file_test {

class MetaPeer : public StrategyPeer {
public:
  bool may = true;
  std::vector<int32_t> types;
  bool prefile_flag(int32_t) override { return may; }
  int32_t send_node(CVmNode&& node) override {
    types.push_back(node.type);
    return 0;
  }
};

class MetaFileTest : public ::testing::Test {
protected:
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking, 0};
  VM::ScopedClock scoped{clock};
  CVmMetaFile meta;
};

TEST_F(MetaFileTest, NothingInTheFirstSixSecondsOfTheClock) {
  MetaPeer peer;
  // At exactly 6000 ms the difference equals the interval, which is still too early; one more
  // millisecond lets the request out.
  clock.advance(6000);
  EXPECT_EQ(0, meta.request_metafile(peer));
  EXPECT_TRUE(peer.types.empty());
  clock.advance(1);
  meta.request_metafile(peer);
  EXPECT_EQ(std::vector<int32_t>{202}, peer.types);
}

TEST_F(MetaFileTest, EachPeerOnceAndOneRequestPerSixSeconds) {
  clock.advance(10000);
  MetaPeer first;
  MetaPeer second;
  MetaPeer third;
  meta.request_metafile(first);
  meta.request_metafile(first);
  EXPECT_EQ(1u, first.types.size());
  // The last request went out at 10000. At 15000 only 5000 ms have passed, so the second peer must
  // wait; at 17000 it is asked.
  clock.advance(5000);
  meta.request_metafile(second);
  EXPECT_TRUE(second.types.empty());
  clock.advance(2000);
  meta.request_metafile(second);
  EXPECT_EQ(1u, second.types.size());
  // Forgotten peers may be asked again.
  meta.remove_peer(&first);
  clock.advance(7000);
  meta.request_metafile(first);
  EXPECT_EQ(2u, first.types.size());
  third.may = false;
  clock.advance(7000);
  // A refusing peer gives -1 even though the interval has passed.
  EXPECT_EQ(-1, meta.request_metafile(third));
  EXPECT_TRUE(third.types.empty());
}

TEST_F(MetaFileTest, MediaServersAreAskedOnlyWhileTheMetafileIsWanted) {
  clock.advance(10000);
  CVmSpecifiedFileMgmt files;
  MetaPeer ms;
  ms.super_node = true;
  int32_t bits = 1;
  int32_t subbits = 8;
  seed_subfiles::allocate(files, &meta, ms, bits, subbits, 3000);
  EXPECT_TRUE(ms.types.empty()); // no state named
  files.set_state(0, 0);
  seed_subfiles::allocate(files, &meta, ms, bits, subbits, 3000);
  EXPECT_EQ(std::vector<int32_t>{202}, ms.types);
  EXPECT_EQ(8, subbits); // the budget stays
}

} // namespace meta_file_test
