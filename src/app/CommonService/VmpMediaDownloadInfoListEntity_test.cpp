#include "app/CommonService/VmpMediaDownloadInfoListEntity.h"

#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpLongVideoEpisodePlayInfo.h"
#include "app/CommonService/VmpShortVideoPlayInfo.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kThreeClarities = R"({"episodeId": "701", "mp4": [
    {"name": "SD", "code": "tv", "infohash": "AA", "filesize": 1024},
    {"name": "HD", "code": "hd", "infohash": "BB", "filesize": "2048"},
    {"name": "HD again", "code": "hd", "infohash": "CC"}],
    "h265": [{"name": "HD", "code": "hd"}]})";

TEST(VmpMediaDownloadInfoListEntityTest, ClarityLookupFallsBackToTheLastEntry) {
  auto list = vmLoad<VmpMediaDownloadInfoListEntity>(kThreeClarities);
  struct Case {
    std::optional<std::string> asked;
    const char* byCode;
    const char* byName;
  } cases[] = {
      {"tv", "AA", "CC"},   // a code is not a name
      {"hd", "BB", "CC"},   // two entries with one code: the first
      {"SD", "CC", "AA"},   // a name is not a code
      {"HD", "CC", "BB"},
      {"sdvd", "CC", "CC"}, // nobody has it: the last entry
      {std::nullopt, "CC", "CC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.value_or("nil"));
    ASSERT_TRUE(list->getMediaDownloadInfoWithClarityCode(c.asked));
    EXPECT_EQ(list->getMediaDownloadInfoWithClarityCode(c.asked)->hashId, c.byCode);
    EXPECT_EQ(list->getMediaDownloadInfoWithClarityName(c.asked)->hashId, c.byName);
  }
  // A number under "filesize" arrives as its text; h265 entries stay JSON objects.
  EXPECT_EQ((*list->mp4KindsOfClarityDlInfo)[0]->fileSize, "1024");
  ASSERT_TRUE(list->h265KindsOfClarityDlInfo);
  EXPECT_TRUE((*list->h265KindsOfClarityDlInfo)[0].if_dictionary());

  auto empty = vmLoad<VmpMediaDownloadInfoListEntity>(R"({"mp4": []})");
  ASSERT_TRUE(empty->mp4KindsOfClarityDlInfo);
  EXPECT_FALSE(empty->getMediaDownloadInfoWithClarityCode("hd"));
  EXPECT_FALSE(empty->getMediaDownloadInfoWithClarityName(std::nullopt));
  EXPECT_FALSE(VmpMediaDownloadInfoListEntity().getMediaDownloadInfoWithClarityCode("hd"));
}

TEST(VmpMediaDownloadInfoListEntityTest, StrictListRuleKeepsOrClearsTheClarities) {
  struct Case {
    const char* second; // a second load of "mp4" after a good one
    int expected;       // entries afterwards; -1 for nil
  } cases[] = {
      {R"({"mp4": {"name": "HD"}})", 3}, // not a list: unchanged
      {R"({"mp4": "hd"})", 3},
      {R"({"mp4": null})", 3},            // null is skipped
      {R"({"mp4": []})", 0},              // an empty list is stored
      {R"({"mp4": [1, {"code": "hd"}]})", -1}, // first element neither entity nor object: cleared
      {R"({"mp4": ["hd"]})", -1},
      {R"({"mp4": [{"code": "hd"}, 7]})", 2}, // later elements load whatever they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    auto list = vmLoad<VmpMediaDownloadInfoListEntity>(kThreeClarities);
    list->loadFromDic(vmJson(c.second));
    if (c.expected < 0) {
      EXPECT_FALSE(list->mp4KindsOfClarityDlInfo);
    } else {
      ASSERT_TRUE(list->mp4KindsOfClarityDlInfo);
      EXPECT_EQ(static_cast<int>(list->mp4KindsOfClarityDlInfo->size()), c.expected);
    }
  }
}

TEST(VmpMediaDownloadInfoListEntityTest, PlayInfoClaritySettersBuildClarityLists) {
  auto info = vmLoad<VmpLongVideoEpisodePlayInfo>(R"({"episode": "e1",
      "mp4": [{"name": "SD", "code": "tv", "filesize": "1024"}, {"name": "HD", "code": "hd", "filesize": 2.5},
              {"code": "x"}],
      "ts": {"name": "SD"}})");
  EXPECT_EQ(info->episodeId, "e1");
  ASSERT_TRUE(info->mp4);
  EXPECT_FALSE(info->ts); // a JSON object is not a clarity list
  const VmpPlayClarityList& mp4 = *info->mp4;
  ASSERT_EQ(mp4.mp4->size(), 3u);
  EXPECT_EQ((*mp4.mp4)[0]->filesize, pf::Value(int64_t{1024})); // a decimal text becomes its number
  EXPECT_EQ((*mp4.mp4)[1]->filesize, pf::Value(2.5));
  EXPECT_EQ(mp4.supportedClarities(), (std::vector<std::string>{"SD", "HD"})); // the code-only entry is left out
  EXPECT_TRUE(mp4.isExistClarity("hd"));
  EXPECT_FALSE(mp4.isExistClarity(std::nullopt));
  EXPECT_FALSE(mp4.isExistClarity("sdvd"));
  EXPECT_EQ(mp4.clarityWithCode("hd"), (*mp4.mp4)[1]);
  EXPECT_EQ(mp4.clarityWithName("SD"), (*mp4.mp4)[0]);
  EXPECT_FALSE(mp4.clarityWithCode(std::nullopt));
  EXPECT_FALSE(mp4.clarityWithName("4K"));
  EXPECT_EQ(mp4.firstClarity(), (*mp4.mp4)[0]);

  // A new list starts empty, not nil; a text under "mp4" leaves the list as it was.
  VmpPlayClarityList fresh;
  ASSERT_TRUE(fresh.mp4);
  EXPECT_TRUE(fresh.mp4->empty());
  EXPECT_FALSE(fresh.firstClarity());
  info->loadFromDic(vmJson(R"({"mp4": "none"})"));
  EXPECT_EQ(info->mp4->mp4->size(), 3u);

  // The archive restores the clarity lists through the same setter.
  auto back = vmArchiveRoundTrip(info);
  ASSERT_TRUE(back && back->mp4);
  EXPECT_EQ(back->toValue(), info->toValue());
  EXPECT_EQ(back->mp4->supportedClarities(), mp4.supportedClarities());

  auto shortVideo = vmLoad<VmpShortVideoPlayInfo>(R"({"video": "v1", "name": "猫", "mp4": []})");
  EXPECT_EQ(shortVideo->videoId, "v1");
  ASSERT_TRUE(shortVideo->mp4);
  EXPECT_TRUE(shortVideo->mp4->mp4->empty());
}

} // namespace
