/*
 * Tests how JSON replies load into topic, profile, album, media video and aggregate entities. Each
 * case builds a new entity with vmLoad and checks its fields; the aggregate detail also goes
 * through an archive round trip. Together they cover lists of the wrong kind, renamed keys,
 * numbers kept as text and nested entities.
 */
#include "app/CommonService/VmpEntityVideoTopic.h"

#include "app/CommonService/VMEntityAggregateMediaDetails.h"
#include "app/CommonService/VMEntityAggregateMediaEpisode.h"
#include "app/CommonService/VMEntityMediaVideos.h"
#include "app/CommonService/VMMediaAlbumDetailListEntity.h"
#include "app/CommonService/VMVideoAlbumDetailListEntity.h"
#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpEntityVideoProfile.h"

#include <gtest/gtest.h>

namespace {

TEST(VmpEntityVideoTopicTest, TopicVideosAreNeverNilOnceTheKeyArrives) {
  struct Case {
    const char* json;
    int expected; // -1: nil
  } cases[] = {
      {R"({"id": "t1"})", -1}, // missing key: nil
      {R"({"videos": {"id": "v1"}})", 0},
      {R"({"videos": "v1"})", 0},
      {R"({"videos": []})", 0},
      {R"({"videos": [{"id": "v1"}, {"id": "v2"}, {"id": "v1"}]})", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // A new topic for each case keeps a list loaded by one case from hiding a nil in the next.
    auto topic = vmLoad<VmpEntityVideoTopic>(c.json);
    if (c.expected < 0) {
      EXPECT_FALSE(topic->videos);
    } else {
      // The assertion ends the test here if the list is nil, before size() would be called on it.
      ASSERT_TRUE(topic->videos);
      EXPECT_EQ(static_cast<int>(topic->videos->size()), c.expected);
    }
  }
  // Index 4 is the row with v1, v2, v1; a row inserted above it would change what the lookups
  // below search.
  auto topic = vmLoad<VmpEntityVideoTopic>(cases[4].json);
  EXPECT_EQ(topic->indexWithVideoId("v1"), 0); // two carry it: the first
  EXPECT_EQ(topic->indexWithVideoId("v2"), 1);
  EXPECT_EQ(topic->indexWithVideoId("v9"), -1);
  EXPECT_EQ(topic->indexWithVideoId(std::nullopt), -1);
  // A topic that was never loaded has a nil list, which gives -1 just as an unknown id does.
  EXPECT_EQ(VmpEntityVideoTopic().indexWithVideoId("v1"), -1);
}

TEST(VmpEntityVideoTopicTest, ProfilesAndAlbumsRenameTheirIds) {
  auto profile = vmLoad<VmpEntityVideoProfile>(R"({"id": "v1", "cid": 3, "release": "2014", "tag": "猫"})");
  EXPECT_EQ(profile->videoId, "v1");
  // The JSON number 3 arrives as the text "3", under the renamed key "cid".
  EXPECT_EQ(profile->channelId, "3");
  EXPECT_EQ(profile->releaseData, "2014"); // the base class's rename
  EXPECT_EQ(profile->tag, "猫");

  auto media = vmLoad<VMMediaAlbumDetailListEntity>(R"({"id": 88, "medias": []})");
  EXPECT_EQ(media->sid, "88");
  ASSERT_TRUE(media->medias);
  EXPECT_TRUE(media->medias->empty());
  auto video = vmLoad<VMVideoAlbumDetailListEntity>(R"({"id": "t1", "videos": [{"id": "v1", "template": "vplay"}]})");
  EXPECT_EQ(video->vid, "t1");
  ASSERT_EQ(video->videos->size(), 1u);
  EXPECT_EQ((*video->videos)[0]->itemTemplate, "vplay");
  // An object in place of the list leaves this album's videos nil, whereas the topic's list rule
  // would store an empty list.
  EXPECT_FALSE(vmLoad<VMVideoAlbumDetailListEntity>(R"({"videos": {"id": "v1"}})")->videos);

  // Both values are numbers in the JSON and are expected as text in the entity.
  auto old = vmLoad<VMEntityMediaVideos>(R"({"total_related_number": 1, "list": [{"video_id": 5, "timelen": 60}]})");
  ASSERT_EQ(old->list->size(), 1u);
  EXPECT_EQ((*old->list)[0]->video_id, "5");
  EXPECT_EQ((*old->list)[0]->timelen, "60");
}

TEST(VmpEntityVideoTopicTest, AggregateDetailIsANestedEntity) {
  auto details = vmLoad<VMEntityAggregateMediaDetails>(
      R"({"detail": {"id": "a1", "release": "2018", "description": "三个年轻人"}, "sites": []})");
  ASSERT_TRUE(details->detail);
  EXPECT_EQ(details->detail->mid, "a1");
  EXPECT_EQ(details->detail->releaseData, "2018");
  EXPECT_EQ(details->detail->mediaDescription, "三个年轻人");
  ASSERT_TRUE(details->sites);
  EXPECT_TRUE(details->sites->empty());

  // A text cannot become the nested entity, so detail stays nil while "sites" beside it still
  // loads.
  auto noDetail = vmLoad<VMEntityAggregateMediaDetails>(R"({"detail": "a1", "sites": [{"site_id": 22}]})");
  EXPECT_FALSE(noDetail->detail);
  EXPECT_EQ((*noDetail->sites)[0]->site_id, "22");

  auto back = vmArchiveRoundTrip(details);
  // vmArchiveRoundTrip returns nullptr on failure, so the pointer is tested before its detail.
  ASSERT_TRUE(back && back->detail);
  EXPECT_EQ(back->detail->mid, "a1");
  // Compares the two entities as whole values, beyond the single field checked above.
  EXPECT_EQ(back->toValue(), details->toValue());

  // An object where the episode list belongs gives nil, and the text field next to it is still
  // filled.
  auto episodes = vmLoad<VMEntityAggregateMediaEpisode>(R"({"template": "tv", "episodes": {"eid": "e1"}})");
  EXPECT_EQ(episodes->mtemplate, "tv");
  EXPECT_FALSE(episodes->episodes);
}

} // namespace
