/*
 * Checks how JSON replies become entities: when a list loads, becomes empty or stays nil, which
 * keys are renamed, and how numbers and texts are converted. The tests load literal JSON through
 * vmLoad and compare the fields; the last one also loads a second time into a filled entity and
 * sends one through the archive.
 */
#include "app/CommonService/VmpEntityComments.h"

#include "app/CommonService/VMEntityMediaComments.h"
#include "app/CommonService/VMEntityMediaPrePlays.h"
#include "app/CommonService/VMEntityMediaStills.h"
#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaRelate.h"
#include "app/CommonService/VmpEntityTestSupport.h"

#include <gtest/gtest.h>

namespace {

// An empty array gives a list of size 0, which differs from nil. An object, a null or an array
// that starts with a text gives nil.
TEST(VmpEntityCommentsTest, CommentListsFollowTheListRule) {
  struct Case {
    const char* json;
    int expected; // -1: nil
  } cases[] = {
      {R"({"total": 2, "comments": [{"uname": "a", "content": " hi "}, {"uname": "b"}]})", 2},
      {R"({"comments": []})", 0},
      {R"({"comments": {"uname": "a"}})", -1},
      {R"({"comments": ["a", {"uname": "b"}]})", -1},
      {R"({"comments": null})", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto e = vmLoad<VmpEntityComments>(c.json);
    if (c.expected < 0) {
      EXPECT_FALSE(e->comments);
    } else {
      // ASSERT rather than EXPECT, since the next line dereferences the list.
      ASSERT_TRUE(e->comments);
      EXPECT_EQ(static_cast<int>(e->comments->size()), c.expected);
    }
  }
  // Values are normalised on loading: the number 2 becomes the text "2", and " hi " loses its
  // outer spaces.
  auto e = vmLoad<VmpEntityComments>(cases[0].json);
  EXPECT_EQ(e->total, "2");
  EXPECT_EQ((*e->comments)[0]->content, "hi");
}

// "id" fills mediaId in a related media but videoId in a video, and "release" fills releaseDate in
// one and releaseData in the other. The numbers 7, 8 and 5 arrive as texts.
TEST(VmpEntityCommentsTest, RelatedMediaAndAdvanceVideosUseTheirRenames) {
  auto relate = vmLoad<VmpEntityMediaRelate>(
      R"({"media": 7, "medias": [{"id": 8, "release": "2012", "name": "长河落日"}]})");
  EXPECT_EQ(relate->media, "7");
  ASSERT_EQ(relate->medias->size(), 1u);
  EXPECT_EQ((*relate->medias)[0]->mediaId, "8");
  EXPECT_EQ((*relate->medias)[0]->releaseDate, "2012");

  auto advance = vmLoad<VmpEntityMediaAdvance>(R"({"media": "7", "videos": [{"id": "v1", "release": "2014", "vv": 5}]})");
  ASSERT_EQ(advance->videos->size(), 1u);
  EXPECT_EQ((*advance->videos)[0]->videoId, "v1");
  EXPECT_EQ((*advance->videos)[0]->releaseData, "2014");
  EXPECT_EQ((*advance->videos)[0]->vv, "5");
}

TEST(VmpEntityCommentsTest, OlderFormatsUseTheStrictListRuleAndNumbers) {
  // timeLen holds a number, not a text: "125" becomes the integer 125, " 12.5 " the double 12.5,
  // and "2 min" an empty value because the whole text must be numeric. The JSON number 90 stays an
  // integer.
  struct TimeCase {
    const char* json;
    pf::Value timeLen;
  } times[] = {
      {R"({"list": [{"timelen": "125"}]})", pf::Value(int64_t{125})},
      {R"({"list": [{"timelen": " 12.5 "}]})", pf::Value(12.5)},
      {R"({"list": [{"timelen": "2 min"}]})", pf::Value()},
      {R"({"list": [{"timelen": 90}]})", pf::Value(int64_t{90})},
  };
  for (const auto& c : times) {
    auto plays = vmLoad<VMEntityMediaPrePlays>(c.json);
    ASSERT_TRUE(plays->PrePlays) << c.json;
    EXPECT_EQ((*plays->PrePlays)[0]->timeLen, c.timeLen) << c.json;
  }

  auto stills = vmLoad<VMEntityMediaStills>(R"({"num": 2, "pagenum": "1",
      "content": [{"cut_pic": "c.jpg", "large_pic": "l.jpg"}, {"small_pic": "s.jpg"}]})");
  EXPECT_EQ(stills->stillsNum, "2");
  ASSERT_EQ(stills->stillsList->size(), 2u);
  EXPECT_EQ((*stills->stillsList)[0]->largePicUrl, "l.jpg");
  // The order of the two reloads matters: the object must meet a filled list to show that it
  // leaves both stills in place, and the texts then clear that same list.
  stills->loadFromDic(vmJson(R"({"content": {"cut_pic": "x"}})")); // an object: unchanged
  EXPECT_EQ(stills->stillsList->size(), 2u);
  stills->loadFromDic(vmJson(R"({"content": ["x", "y"]})")); // texts: cleared
  EXPECT_FALSE(stills->stillsList);

  auto comments = vmLoad<VMEntityMediaComments>(
      R"({"total_vote_number": 3, "list": [{"vote_time": "t", "star_number": 4, "user_head_pic": "u.png", "username": "甲"}]})");
  ASSERT_EQ(comments->list->size(), 1u);
  EXPECT_EQ((*comments->list)[0]->ctime, "t");
  EXPECT_EQ((*comments->list)[0]->stars, "4");
  EXPECT_EQ((*comments->list)[0]->uname, "甲");

  // Comparing toValue() of both entities covers the nested comment as well as the outer fields.
  auto back = vmArchiveRoundTrip(comments);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toValue(), comments->toValue());
}

} // namespace
