/*
 * Drives the three home list controllers and the two page feeds with hand-written JSON answers.
 * Requests collect in the fixture's `sent`, and a test answers or fails them by their index there,
 * so the order of requestDeliver() calls decides which index belongs to which request. The first
 * tests watch the controllers through a counting delegate. The last two attach a feed to a real
 * page and check the items it hands out and the report URLs they fire.
 */
#include "app/CommonService/Advt/VmpHomeListAdControllers.h"
#include "app/UI/AdvtScreens/AdScreensTestSupport.h"
#include "app/UI/AdvtScreens/VmpHomeFocusAdFeed.h"
#include "app/UI/AdvtScreens/VmpHomeFocusVideoAdFeed.h"
#include "app/UI/Home/VmpHomePageViewController.h"

namespace {

// One delegate for all three controllers, with a separate count for each, so a test can tell that
// an answer called its own operation and how often.
struct Counter : VmpFocusAdControllerDelegate, VmpFouceVideoAdControllerDelegate, VmpFrontPageFeedsControllerDelegate {
  int focus = 0, video = 0, feeds = 0;
  void requestFoucesAdDeliverFinished() override { ++focus; }
  void requestFouceVideoAdDeliverFinished() override { ++video; }
  void requestFrontPageFeedsDeliverFinished() override { ++feeds; }
};

// `location` goes into the JSON unquoted, so the caller picks its type: 1 gives a number, and
// "\"1\"" gives a text.
std::string focus(const std::string& location, const std::string& material) {
  return R"({"ad_type":"velmorin","open_type":"inner_web","link":"http://l","material":")" + material +
         R"(","location":)" + location + "}";
}

using ListAds = AdScreensTest;

TEST_F(ListAds, FocusKeepsTheFirstValidEntryOfEachPositionAcrossPlacements) {
  auto counter = std::make_shared<Counter>();
  auto c = VmpFocusAdController::initWithDelegate(counter);
  ASSERT_TRUE(c->shouldRequestDeliver());
  c->requestDeliver();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].key, 63u);
  EXPECT_EQ(sent[0].other.at("absoluteUrl").if_string() ? *sent[0].other.at("absoluteUrl").if_string() : "",
            "http://ads/deliver/2");
  EXPECT_EQ(sent[0].other.at("assistantObj").to_int(), 2);
  // An invalid entry (no material) for position 2 does not hold the key.
  answerRequest(0, 2,
                "[{\"ap\":\"2\",\"ad_list\":[" + focus("1", "a") + "," + focus("2", "") + "," + focus("3", "b") +
                    "]},{\"ap\":\"2\",\"ad_list\":[" + focus("\"1\"", "dup") + "," + focus("2", "c") + "]}]");
  // One answer gives one call, however many placements it holds. Position 1 takes "a", the empty
  // entry for 2 is dropped, 3 takes "b", the text "1" meets the taken position 1 and loses "dup",
  // and 2 is still free for "c". The result keeps the order of arrival, not of position: "c" sits
  // at 2 but comes after "b" at 3.
  EXPECT_EQ(counter->focus, 1);
  std::vector<std::string> materials;
  for (const auto& ad : c->adInfos()) materials.push_back(ad->material.value_or(""));
  EXPECT_EQ(materials, (std::vector<std::string>{"a", "b", "c"}));

  // A second request empties the list; a failure tells with it empty; a cached answer tells nothing.
  c->requestDeliver();
  // The list is emptied when the request is made, before there is an answer to it.
  EXPECT_TRUE(c->adInfos().empty());
  failRequest(1);
  EXPECT_EQ(counter->focus, 2);
  c->requestDeliver();
  // The last argument marks the answer as a cached one. Its entry is valid, yet neither the count
  // nor the list changes.
  answerRequest(2, 2, "[{\"ap\":\"2\",\"ad_list\":[" + focus("1", "a") + "]}]", 1);
  EXPECT_EQ(counter->focus, 2);
  EXPECT_TRUE(c->adInfos().empty());
}

TEST_F(ListAds, FocusVideoKeysByChannelAndPositionAndFeedsByPositionNumber) {
  auto counter = std::make_shared<Counter>();
  auto video = VmpFouceVideoAdController::initWithDelegate(counter);
  video->requestDeliver();
  const std::string v = R"({"ad_type":"velmorin","open_type":"inner_web","link":"l","material":"m.mp4","location":1,"channel":)";
  // All three share position 1, so the channel alone separates them. Channels are compared as
  // numbers: "05" equals "5" and is a duplicate, which leaves 5 and 6.
  answerRequest(0, 3, "[{\"ap\":\"3\",\"ad_list\":[" + v + "\"5\"}," + v + "\"6\"}," + v + "\"05\"}]}]");
  EXPECT_EQ(video->adInfos().size(), 2u);
  EXPECT_EQ(counter->video, 1);

  auto feeds = VmpAdFrontPageFeedsController::initWithDelegate(counter);
  feeds->requestDeliver();
  EXPECT_EQ(sent.back().key, 70u);
  const std::string f = R"({"ad_type":"taobao","ad_id_thirdpart":"s","location":)";
  // "2" and "02" are the same position, so the second is a duplicate, and position "0" is not
  // kept. One entry remains of three.
  answerRequest(1, 4, "[{\"ap\":\"4\",\"ad_list\":[" + f + "\"2\"}," + f + "\"02\"}," + f + "\"0\"}]}]");
  ASSERT_EQ(feeds->adInfos().size(), 1u);
  EXPECT_EQ(counter->feeds, 1);

  // A feeds delegate without the operation: the list fills, nothing is called.
  struct Silent : VmpFrontPageFeedsControllerDelegate {};
  auto silent = std::make_shared<Silent>();
  // The new delegate takes the counter's place, so the feeds count below must stay at 1 although
  // the list is filled again.
  feeds->setDelegate(silent);
  feeds->requestDeliver();
  answerRequest(2, 4, "[{\"ap\":\"4\",\"ad_list\":[" + f + "\"2\"}]}]");
  EXPECT_EQ(feeds->adInfos().size(), 1u);
  EXPECT_EQ(counter->feeds, 1);
}

TEST_F(ListAds, NoRequestWithoutNetworkConfigurationOrUrl) {
  auto counter = std::make_shared<Counter>();
  auto c = VmpFocusAdController::initWithDelegate(counter);
  config->frontpage_focus_ad = "";
  EXPECT_FALSE(c->shouldRequestDeliver());
  config = nullptr;
  EXPECT_FALSE(c->shouldRequestDeliver());
  // requestDeliver() makes the check itself, so a caller that skips shouldRequestDeliver() still
  // sends nothing.
  c->requestDeliver();
  EXPECT_TRUE(sent.empty());
}

TEST_F(ListAds, HomeFeedGivesThePageItsAdsWithReportsOnSight) {
  auto page = std::make_shared<VmpHomePageViewController>(0);
  auto feed = VmpHomeFocusAdFeed::attach(page);
  ASSERT_TRUE(feed->shouldRequestDeliver());
  feed->requestDeliver();
  const std::string monitored =
      R"({"ad_type":"velmorin","open_type":"inner_web","link":"http://l","material":"a","location":3,"title":"t",)"
      R"("monitor":{"view":[{"point":0,"url":"http://r/view","provider":"general"}],)"
      R"("click":[{"url":"http://r/click","provider":"general"}]}})";
  answerRequest(0, 2, "[{\"ap\":\"2\",\"ad_list\":[" + monitored + "]}]");
  // The page learns of the answer only through the feed's finished call, so this proves the way
  // from controller to feed to page.
  EXPECT_TRUE(page->focusAdDataResponsed());
  const auto ads = feed->adInfos();
  ASSERT_EQ(ads.size(), 1u);
  EXPECT_EQ(ads[0].location, 3);
  EXPECT_EQ(ads[0].title, "t");
  // Each time the item comes into sight it is reported again.
  ads[0].viewReport();
  ads[0].viewReport();
  ads[0].clickReport();
  EXPECT_EQ(reports, (std::vector<std::string>{"http://r/view", "http://r/view", "http://r/click"}));
}

// The home page's focus videos: only channel 0's entries (no channel, "0",
// a text that reads as no number) and none another network answers for;
// each item plays its material as its video and carries its reports.
TEST_F(ListAds, HomeFocusVideoFeedTakesTheHomeChannelsVideos) {
  auto page = std::make_shared<VmpHomePageViewController>(0);
  auto feed = VmpHomeFocusVideoAdFeed::attach(page);
  ASSERT_TRUE(feed->shouldRequestDeliver());
  feed->requestDeliver();
  EXPECT_EQ(sent.back().key, 64u);
  // `channel` and `extra` are pasted in as raw JSON pieces, so each must bring its own leading
  // comma. The material is named after the location: location 2 plays v2.mp4, which lets the
  // result show which entry it came from.
  const auto entry = [](const std::string& channel, int location, const std::string& extra = "") {
    return R"({"ad_type":"velmorin","open_type":"inner_web","link":"http://l","material":"v)" +
           std::to_string(location) + R"(.mp4","location":)" + std::to_string(location) + channel + extra + "}";
  };
  const std::string monitor = R"(,"monitor":{"view":[{"point":0,"url":"http://r/view","provider":"general"}],)"
                              R"("click":[{"url":"http://r/click","provider":"general"}]})";
  // This entry names no channel, so the channel test alone would let it in. Its open type is what
  // has to keep location 6 out.
  const std::string other = R"({"ad_type":"mediav","open_type":"other","material":"v6.mp4","location":6})";
  // Locations 1, 2 and 3 have no channel, "0" and "tv", which all read as channel 0. Location 4 is
  // on channel 1 and is left out. Only the first carries monitor URLs, so the reports below can
  // come from no other item.
  answerRequest(0, 3,
                "[{\"ap\":\"3\",\"ad_list\":[" + entry("", 1, monitor) + "," + entry(R"(,"channel":"0")", 2) + "," +
                    entry(R"(,"channel":"tv")", 3) + "," + entry(R"(,"channel":"1")", 4) + "," + other + "]}]");
  EXPECT_TRUE(page->focusVideoAdDataResponsed());
  const auto ads = feed->adInfos();
  std::vector<std::string> videos;
  for (const auto& ad : ads) {
    videos.push_back(std::to_string(ad.location) + ":" + ad.video);
    // The URL has to be moved, not copied: an item that kept it as its material would have a
    // picture as well as a video.
    EXPECT_TRUE(ad.material.empty());
  }
  EXPECT_EQ(videos, (std::vector<std::string>{"1:v1.mp4", "2:v2.mp4", "3:v3.mp4"}));
  ads[0].viewReport();
  ads[0].viewReport();
  ads[0].clickReport();
  EXPECT_EQ(reports, (std::vector<std::string>{"http://r/view", "http://r/view", "http://r/click"}));
}

} // namespace
