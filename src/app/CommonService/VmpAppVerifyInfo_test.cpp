/*
 * Checks how the verification reply and the music entities load from JSON. Each case loads a
 * literal reply and compares the fields; the first also sends the result through an archive and
 * back. Numbers in a reply are expected to arrive as text.
 */
#include "app/Utility/VmpAppVerifyInfo.h"

#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpMusicListEntity.h"
#include "app/CommonService/playlistEntity.h"

#include <gtest/gtest.h>

namespace {

TEST(VmpAppVerifyInfoTest, ReviewAnswerCarriesTheMusicItem) {
  auto info = vmLoad<VmpAppVerifyInfo>(
      R"({"quillmoor": "1", "channel": {"id": 88, "name": "音乐", "icon1": "i1.png", "data": "http://m.invalid/list"}})");
  EXPECT_EQ(info->status, "1");
  ASSERT_TRUE(info->channel);
  // The reply has the number 88 under "id"; the field holds the text "88".
  EXPECT_EQ(info->channel->mid, "88");
  EXPECT_EQ(info->channel->data, "http://m.invalid/list");
  auto back = vmArchiveRoundTrip(info);
  // The nested item must survive archiving too, not just the outer object.
  ASSERT_TRUE(back && back->channel);
  EXPECT_EQ(back->channel->mid, "88");

  // A numeric 0 becomes "0", and a reply without "channel" leaves that pointer empty.
  auto closed = vmLoad<VmpAppVerifyInfo>(R"({"quillmoor": 0})");
  EXPECT_EQ(closed->status, "0");
  EXPECT_FALSE(closed->channel);
}

TEST(VmpAppVerifyInfoTest, MusicListAndPlayList) {
  auto music = vmLoad<VmpMusicListEntity>(R"({"num": 2, "list": [
      {"videoid": "m1", "purl": "http://m.invalid/1.mp3", "mpurl": ""},
      {"videoid": "m2", "purl": "", "mpurl": "http://m.invalid/2.m3u", "timelength": 252}]})");
  EXPECT_EQ(music->num, "2");
  ASSERT_EQ(music->list->size(), 2u);
  EXPECT_EQ((*music->list)[0]->purl, "http://m.invalid/1.mp3");
  EXPECT_EQ((*music->list)[1]->mpurl, "http://m.invalid/2.m3u");
  EXPECT_EQ((*music->list)[1]->timelength, "252");

  struct Case {
    const char* json;
    // An empty list and an unusable value differ: [] loads as an empty array, while a string or a
    // number leaves the field unset.
    std::optional<pf::Array> urls;
  } cases[] = {
      {R"({"urls": ["http://a", "http://b"]})", pf::Array{"http://a", "http://b"}},
      {R"({"urls": []})", pf::Array{}},
      {R"({"urls": "http://a"})", std::nullopt}, // not a list: left as it was
      {R"({"urls": 3})", std::nullopt},
  };
  // Prints the JSON on a mismatch, to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(vmLoad<playlistEntity>(c.json)->urls, c.urls) << c.json;

  playlistEntity list;
  list.setUrls(std::nullopt);
  // The setter turns "no value" into an empty array, unlike loading, which leaves the field unset.
  EXPECT_EQ(list.urls, pf::Array{});
}

} // namespace
