/*
 * Checks how site and video records load from JSON, take values through their setters and come
 * back from an archive, above all when a text becomes "" and when it stays nil.
 */
#include "app/CommonService/VmpSubscribeEntity.h"

#include "app/CommonService/VmpEntityRules.h"
#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpVideoSiteListEntity.h"
#include "app/CommonService/VmpVideoSiteSubChannelListEntity.h"
#include "app/CommonService/VmpVideoSiteVideoListEntity.h"

#include <gtest/gtest.h>

namespace {

TEST(VmpSubscribeEntityTest, SitesLoadAndEmptyTextSettersTurnNilIntoEmptyText) {
  auto list = vmLoad<VmpVideoSiteListEntity>(
      R"({"total": null, "sites": [{"id": 12, "name": "美食日记", "icon": null}, {"id": "13"}]})");
  EXPECT_FALSE(list->total); // null is skipped: never given to the setter
  ASSERT_EQ(list->sites->size(), 2u);
  auto site = (*list->sites)[0];
  EXPECT_EQ(site->sid, "12");
  EXPECT_FALSE(site->icon);
  EXPECT_FALSE(site->aword); // absent: nil

  // The JSON null was skipped, but this nil does reach the setter, hence "" below.
  ASSERT_TRUE(vmSetProperty(*site, "icon", pf::Value()));
  EXPECT_EQ(site->icon, "");
  ASSERT_TRUE(vmSetProperty(*site, "icon", pf::Value("i.png")));
  EXPECT_EQ(site->icon, "i.png");
  // The false comes from the unknown name; the same nil value was accepted for "icon" above.
  EXPECT_FALSE(vmSetProperty(*site, "noSuchProperty", pf::Value()));

  // After the archive, properties that were nil come back as "" where the
  // setter is an empty-text setter; the others stay as they were.
  auto back = vmArchiveRoundTrip(list);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->total, "");
  EXPECT_EQ(back->ts, "");
  // The second site had nothing but an id, so its name and subscribe_num were nil before the
  // archive.
  const auto& restored = *(*back->sites)[1];
  EXPECT_EQ(restored.sid, "13");
  EXPECT_EQ(restored.name, "");
  EXPECT_EQ(restored.subscribe_num, "");
  EXPECT_EQ((*back->sites)[0]->name, "美食日记");
  EXPECT_EQ((*back->sites)[0]->icon, "i.png");
}

TEST(VmpSubscribeEntityTest, SiteVideosAndSubChannels) {
  auto videos = vmLoad<VmpVideoSiteVideoListEntity>(R"({"total": 2, "infos": [{"id": "sv1", "template": "vplay", "vv": 3021}]})");
  EXPECT_EQ(videos->total, "2");
  EXPECT_EQ((*videos->infos)[0]->vtemplate, "vplay");
  EXPECT_EQ((*videos->infos)[0]->vv, "3021");
  auto back = vmArchiveRoundTrip(videos);
  ASSERT_TRUE(back);
  // The JSON has no "still", so it was nil until the archive.
  EXPECT_EQ((*back->infos)[0]->still, "");
  EXPECT_EQ((*back->infos)[0]->vid, "sv1");

  auto channels = vmLoad<VmpVideoSiteSubChannelListEntity>(R"({"channels": []})");
  // An empty array gives a list that is present and empty, not nil.
  EXPECT_TRUE(channels->channels && channels->channels->empty());
}

} // namespace
