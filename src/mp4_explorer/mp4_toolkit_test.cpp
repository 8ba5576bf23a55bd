#include "mp4_explorer/mp4_toolkit.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"
#include "mp4_explorer/mp4_test_support.h"

namespace {

using namespace mp4_test;

std::shared_ptr<mp4_content_t> record(const std::string& key, int64_t last_use) {
  auto r = std::make_shared<mp4_content_t>();
  r->name1 = key;
  r->last_use = last_use;
  return r;
}

// Inserts set the last use to the clock's now: put entries in, then age them.
void fill(mp4_content_manager& m, int n, int64_t last_use) {
  for (int i = 0; i < n; ++i) {
    auto r = record(std::to_string(100000 + i), 0);
    m.insert(r);
    r->last_use = last_use;
  }
}

TEST(Mp4ContentManager, SweepRules) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 0, 1000000000LL * 1000);
  VM::ScopedClock scoped(clock);
  const int64_t now = 1000000000;
  {
    // Over the limit: the last entry in key order goes, the rest stay.
    mp4_content_manager m;
    m.set_limits(5, 7200, 60);
    fill(m, 6, now - 10);
    m.expire_contents(now);
    EXPECT_EQ(m.size(), 5u);
    EXPECT_TRUE(m.find("100004"));
    EXPECT_FALSE(m.find("100005"));
  }
  {
    // Within the limit and no full sweep due: nothing, even for idle entries.
    mp4_content_manager m;
    fill(m, 10, now - 5000);
    m.expire_contents(now + 100);
    EXPECT_EQ(m.size(), 10u);
    m.expire_contents(now + 7201);
    EXPECT_EQ(m.size(), 0u);
  }
  {
    // Idle for 61 s goes, 60 s stays, when a sweep runs.
    mp4_content_manager m;
    m.set_limits(1, 7200, 60);
    auto stale = record("a", 0), fresh = record("b", 0), spare = record("c", 0);
    m.insert(stale);
    m.insert(fresh);
    m.insert(spare);
    stale->last_use = now - 61;
    fresh->last_use = now - 60;
    spare->last_use = now;
    m.expire_contents(now);
    EXPECT_FALSE(m.find("a"));
    EXPECT_TRUE(m.find("b"));
    EXPECT_FALSE(m.find("c")); // over the limit of 1 once b is kept
  }
}

TEST(Mp4ContentManager, InsertKeepsTheOlderRecord) {
  mp4_content_manager m;
  auto first = record("k", 0), second = record("k", 0);
  m.insert(first);
  m.insert(second);
  EXPECT_EQ(m.find("k"), first);
}

class Mp4ToolkitFacade : public ::testing::Test {
protected:
  void SetUp() override {
    q.files["ABC"] = ftyp() + tiny_moov(0) + box("mdat", "0123456789abcdefghij");
  }
  void TearDown() override {
    while (mp4_toolkit::users() > 0) mp4_toolkit::uninit();
  }
  memory_querier q;
};

TEST_F(Mp4ToolkitFacade, ParsesOnceAndSharesTheRecord) {
  EXPECT_EQ(mp4_toolkit::parser(mp4_toolkit::instance()), nullptr);
  mp4_toolkit* toolkit = mp4_toolkit::instance();
  ASSERT_EQ(mp4_toolkit::init(toolkit, &q, nullptr), 0);
  i_mp4_parser* parser = mp4_toolkit::parser(toolkit);
  ASSERT_NE(parser, nullptr);
  auto first = parser->parse("AB", "C");
  ASSERT_TRUE(first);
  const int opens = q.opens;
  auto second = parser->parse("A", "BC"); // the same key, ABC
  EXPECT_EQ(first, second);
  EXPECT_EQ(q.opens, opens);
  EXPECT_FALSE(parser->parse("missing", ""));
  EXPECT_EQ(mp4_toolkit_parameter_instance()->box_types.size(), 23u);
}

TEST_F(Mp4ToolkitFacade, InitIsReferenceCounted) {
  mp4_toolkit* toolkit = mp4_toolkit::instance();
  mp4_toolkit::init(toolkit, &q, nullptr);
  const mp4_toolkit_param_block small{10, 100, 5, 1};
  mp4_toolkit::init(toolkit, &q, &small);
  EXPECT_EQ(mp4_toolkit_parameter_instance()->params.max_entries, 10u);
  auto kept = mp4_toolkit::parser(toolkit)->parse("A", "BC");
  ASSERT_TRUE(kept);
  mp4_toolkit::uninit();
  // One user remains: the workers and the cache are still there.
  EXPECT_EQ(mp4_toolkit::instance(), toolkit);
  ASSERT_NE(mp4_toolkit::parser(toolkit), nullptr);
  EXPECT_EQ(mp4_toolkit::parser(toolkit)->parse("AB", "C"), kept);
  mp4_toolkit::uninit();
  EXPECT_EQ(mp4_toolkit::users(), 0);
  // Everything went; a held record lives on.
  EXPECT_EQ(mp4_toolkit::parser(mp4_toolkit::instance()), nullptr);
  EXPECT_NE(kept->moov, nullptr);
}

TEST_F(Mp4ToolkitFacade, SplitToBuffer) {
  mp4_toolkit* toolkit = mp4_toolkit::instance();
  mp4_toolkit::init(toolkit, &q, nullptr);
  byte_buffer head;
  uint64_t start = 0, length = 0;
  // A chunk past the end of the media data cannot start the cut.
  q.files["beyond"] = ftyp() + tiny_moov(100000) + box("mdat", "0123456789abcdefghij");
  EXPECT_EQ(mp4_toolkit::spliter(toolkit)->split_to_buffer("", "beyond", head, start, length, 0), -1);
  const std::string media = "0123456789abcdefghij";
  const size_t offset = ftyp().size() + tiny_moov(0).size() + 8;
  q.files["good"] = ftyp() + tiny_moov(static_cast<uint32_t>(offset)) + box("mdat", media);
  ASSERT_EQ(mp4_toolkit::spliter(toolkit)->split_to_buffer("", "good", head, start, length, 0), 0);
  EXPECT_EQ(start, offset);
  EXPECT_EQ(length, media.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data() + head.length() - 4), 4), "mdat");
}

} // namespace
