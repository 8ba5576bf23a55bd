/*
 * Checks how sub-file requests are numbered, shared out among peers and cleaned up. The peers here
 * keep the raw request offsets, so a test can see both the base that names the sub-file and the
 * position after it. Some tests go through seed_subfiles::allocate and others drive
 * CVmSpecifiedFileMgmt directly. In the latter a slot gets its state first, then a buffer through
 * prepare or prepare_slot, and only then parts, results or returned requests.
 */
#include "kernel/SingleThd/VmSeedSubFiles.h"

#include <gtest/gtest.h>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/CVmSpecifiedFileMgmt.h"
#include "kernel/SingleThd/VmStrategyFakes_test.h"
#include "foundation/VmClock.h"

namespace {

// A peer with scripted delivery rights and version. It overrides send_node because StrategyPeer
// divides the offset down to a sub-piece number, which would blur the base these tests compare.
class SubFilePeer : public StrategyPeer {
public:
  bool may_torrent = true;
  bool may_json = true;
  bool new_version = false;
  bool prefile_flag(int32_t which) override { return which == 0 ? may_torrent : may_json; }
  bool version_above_9() override { return new_version; }
  std::vector<uint32_t> offsets;
  int32_t send_node(CVmNode&& node) override {
    offsets.push_back(node.w(1));
    return 0;
  }
};

// State 0 means wanted: it sets bit 0 for the metafile and bit 8 for the description. Other states
// leave the bit clear.
TEST(SeedSubFiles, TheRequestMaskNamesTheFilesStillWanted) {
  struct Case {
    int32_t metafile, description;
    uint16_t mask;
  } cases[] = {
      {CVmSpecifiedFileMgmt::kNoState, CVmSpecifiedFileMgmt::kNoState, 0x0000}, // no state set
      {0, CVmSpecifiedFileMgmt::kNoState, 0x0001},
      {CVmSpecifiedFileMgmt::kNoState, 0, 0x0100},
      {0, 0, 0x0101},
      {1, 0, 0x0100}, // a file already held is not asked for
      {2, 2, 0x0000},
  };
  for (const Case& c : cases) {
    CVmSpecifiedFileMgmt files;
    // kNoState is tested by not calling set_state at all, so the case covers a slot as it is after
    // construction.
    if (c.metafile != CVmSpecifiedFileMgmt::kNoState)
      files.set_state(CVmSpecifiedFileMgmt::kMetafileSlot, c.metafile);
    if (c.description != CVmSpecifiedFileMgmt::kNoState)
      files.set_state(CVmSpecifiedFileMgmt::kDescriptionSlot, c.description);
    EXPECT_EQ(files.request_mask(), c.mask) << c.metafile << "/" << c.description;
  }
}

TEST(SeedSubFiles, OffsetsNameTheSubFileByPeerVersion) {
  struct Case {
    uint32_t offset;
    bool new_version;
    int32_t type;
    uint32_t position;
  };
  // 1500000 lies between the two limits, so the version decides. Above version 9 it is at most
  // 1999999 and belongs to the metafile, at 1500000 - 800000 = 700000. Otherwise it exceeds 999999
  // and belongs to the description, at 500000.
  const Case cases[] = {
      {1500000, true, seed_subfiles::kTorrent, 700000}, {1500000, false, seed_subfiles::kJson, 500000},
      {999999, false, seed_subfiles::kTorrent, 199999}, {2000000, true, seed_subfiles::kJson, 0},
      {800000, true, seed_subfiles::kTorrent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const int32_t type = seed_subfiles::type_of_offset(c.offset, c.new_version);
    EXPECT_EQ(c.type, type);
    // The remainder equals offset minus base only while the position is smaller than the base,
    // which holds for these cases.
    EXPECT_EQ(c.position, c.offset % seed_subfiles::offset_base(type, c.new_version));
  }
}

TEST(SeedSubFiles, PeersAreAskedForTheFilesTheyMayDeliver) {
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock scoped{clock};
  CVmSpecifiedFileMgmt files;
  files.set_state(0, 0);
  files.set_state(1, 0);
  // 40000 bytes split into 16384 + 16384 + 7232, hence three sub-pieces per file. The mask 0x0101
  // reports both files as wanted.
  ASSERT_EQ(0x0101, files.prepare(40000)); // three sub-pieces each

  SubFilePeer peer;
  peer.may_torrent = false; // only the description
  peer.new_version = true;
  int32_t bits = 1;
  int32_t subbits = 10;
  EXPECT_EQ(0, seed_subfiles::allocate(files, nullptr, peer, bits, subbits, 3000));
  // The base 2000000 plus 0, 16384 and 32768. Three requests out of a budget of 10 leave 7.
  EXPECT_EQ((std::vector<uint32_t>{2000000, 2016384, 2032768}), peer.offsets);
  EXPECT_EQ(7, subbits);

  SubFilePeer both;
  subbits = 4;
  seed_subfiles::allocate(files, nullptr, both, bits, subbits, 3000);
  // The description's sub-pieces were just asked of the first peer: not
  // again within 3 s.
  EXPECT_EQ((std::vector<uint32_t>{800000, 816384, 832768}), both.offsets);
  // The metafile took 3 of the 4. The last one stays unspent because the description has nothing
  // to give this peer yet.
  EXPECT_EQ(1, subbits);

  // A super node leaves allocate before the request loop. With a null meta there is nobody to pass
  // the metafile request to either, so nothing is sent.
  SubFilePeer media;
  media.super_node = true;
  subbits = 4;
  seed_subfiles::allocate(files, nullptr, media, bits, subbits, 3000);
  EXPECT_TRUE(media.offsets.empty());
}

} // namespace

namespace {

// Records which slots lose their delivery flag, so a test can tell a dropped file from one the
// peer may still be asked for.
class SeedFlaggedPeer : public SubFilePeer {
public:
  std::vector<int32_t> cleared;
  void clear_prefile_flag(int32_t which) override { cleared.push_back(which); }
};

// What becomes of a sub-file's buffer: parts from a peer that may not send
// the file are refused, parts of a file nobody fetches are ignored, a
// description that could not be stored or whose request came back
// unanswered is dropped (and not asked of that peer again), a metafile that
// could not be stored starts again.
TEST(SeedSubFiles, BuffersAreRefusedIgnoredDroppedOrRestarted) {
  VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock scoped{clock};
  const std::vector<uint8_t> data(100, 7);
  {
    CVmSpecifiedFileMgmt files;
    SeedFlaggedPeer peer;
    // No slot has a state or buffer yet, so the part is ignored with 0, not reported as an error.
    EXPECT_EQ(0, files.write(0, peer, data.data(), 0, 0, 100)); // no file
    files.set_state(0, 0);
    files.set_state(1, 0);
    files.prepare(100);
    // The right is withdrawn after the buffer exists, so -2 comes from the peer's flag and not
    // from a missing file.
    peer.may_json = false;
    EXPECT_EQ(-2, files.write(1, peer, data.data(), 0, 0, 100));
  }
  struct Case {
    const char* what;
    int32_t slot;
    int32_t stored;
    bool kept;
  } cases[] = {
      {"metafile stored", 0, 0, false},
      {"metafile refused", 0, -1, true},
      {"description stored", 1, 0, false},
      {"description refused", 1, -1, false},
  };
  for (const auto& c : cases) {
    CVmSpecifiedFileMgmt files;
    files.set_state(c.slot, 0);
    ASSERT_TRUE(files.prepare_slot(c.slot, 100)) << c.what;
    files.finish(c.slot, c.stored);
    // Only the refused metafile still has a buffer afterwards. A stored file no longer needs one,
    // and a refused description is given up.
    EXPECT_EQ(c.kept, files.file(c.slot) != nullptr) << c.what;
  }
  for (int32_t slot : {0, 1}) {
    CVmSpecifiedFileMgmt files;
    files.set_state(slot, 0);
    ASSERT_TRUE(files.prepare_slot(slot, 100));
    SeedFlaggedPeer peer;
    CVmNode node(203);
    node.set_w(0, 0);
    node.set_w(1, 0);
    // Length 100 matches the prepared size, so the returned request covers the whole file.
    node.set_w(2, 100);
    EXPECT_EQ(0, files.return_request(slot, node, &peer));
    EXPECT_EQ(slot == 0, files.file(slot) != nullptr) << slot;
    // Only the description clears the peer's flag, and exactly once. The metafile keeps both its
    // buffer and the peer's right to deliver it.
    EXPECT_EQ(slot == 1 ? std::vector<int32_t>{1} : std::vector<int32_t>{}, peer.cleared) << slot;
  }
}

} // namespace
