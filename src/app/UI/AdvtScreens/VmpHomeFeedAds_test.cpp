/*
 * Runs the feed ads without a home page: the fixture answers the feeds request, and a map of
 * addresses plays the partner SDK's server. Since those slot answers come back inside the fetch
 * call, a delivery is complete when deliver() returns. The tests then place the ads into hand-made
 * blocks and compare the layout as text, or show and tap tiles and compare the recorded reports
 * and opened links.
 */
#include "app/UI/AdvtScreens/AdScreensTestSupport.h"
#include "app/UI/AdvtScreens/VmpHomeFeedAds.h"
#include "platform/adsdk/AdNetwork.h"

#include <map>

namespace {

namespace pui = platform::ui;
using platform::adsdk::AdNetwork;
using Blocks = std::vector<std::shared_ptr<VMHomePageBlockEntity>>;

// A block of `count` tiles named <prefix>1..<prefix>count.
std::shared_ptr<VMHomePageBlockEntity> block(const std::string& templ, const std::string& prefix,
                                             int count) {
  auto b = std::make_shared<VMHomePageBlockEntity>();
  b->block_template = templ;
  // The contents are optional, and placeAds() skips a block whose contents are not set, so even a
  // block of zero tiles gets an empty list here.
  b->contents.emplace();
  for (int i = 1; i <= count; ++i) {
    auto t = std::make_shared<VmpHomePageContentEntity>();
    t->name = prefix + std::to_string(i);
    b->contents->push_back(t);
  }
  return b;
}

// The blocks' tiles as one text per block: names, ads as "[name]".
std::vector<std::string> layout(const Blocks& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) {
    std::string line;
    for (const auto& t : *b->contents)
      line += (line.empty() ? "" : " ") + (t->isAd ? "[" + *t->name + "]" : *t->name);
    out.push_back(line);
  }
  return out;
}

// The slot decides which SDK answer the entry gets, while the name only marks its title and report
// addresses. That way a report can be traced to its entry.
std::string feedEntry(const std::string& slot, const std::string& location,
                      const std::string& name) {
  return R"({"ad_type":"taobao","ad_id_thirdpart":")" + slot + R"(","location":")" + location +
         R"(","title":"entry )" + name +
         R"(","monitor":{"view":[{"point":0,"provider":"general","url":"http://r/)" + name +
         R"(/view"}],"click":[{"provider":"general","url":"http://r/)" + name + R"(/click"}]}})";
}

class HomeFeedAds : public AdScreensTest {
protected:
  void SetUp() override {
    AdNetwork::configure("http://sdk",
                         [this](const std::string& url, pui::ImageDownloader::FetchDone done) {
                           // Reports to the SDK pass through here as well as slot requests, so
                           // counts have to be taken by address prefix with askedOf().
                           asked.push_back(url);
                           const auto it = sdk.find(url);
                           // An address missing from the map fails. This is how the slot "down"
                           // gets its error without being listed, and the SDK's own show and click
                           // reports end here too, counted but unanswered.
                           if (it == sdk.end()) {
                             done(std::nullopt, "unreachable");
                           } else {
                             done(it->second, "");
                           }
                         });
    // No page is attached, so onAdsChanged is the only sign that a round has finished.
    source = VmpHomeFeedAds::attach(nullptr);
    source->onAdsChanged = [this] { ++changed; };
  }
  // The network set-up is shared by the process and its fetch function holds this fixture, so it
  // must not outlive the test.
  void TearDown() override { AdNetwork::reset(); }

  // Delivers the feeds answer of `entries` and lets the slots answer.
  void deliver(const std::string& entries) {
    // A failed ASSERT leaves only this helper; the calling test carries on to its own checks.
    ASSERT_TRUE(source->shouldRequestDeliver());
    source->requestDeliver();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().key, 70u);
    answerRequest(sent.size() - 1, 4, R"([{"ap":"4","ad_list":[)" + entries + "]}]");
  }
  // The landing "in" leads to the in-app page and "out" to the system browser.
  static std::string slot(const std::string& id, const std::string& title,
                          const std::string& landing = "in") {
    return R"({"ads":[{"id":"x","img":"http://m/)" + id + R"(.jpg","click_url":"http://l/)" + id +
           R"(","title":")" + title + R"(","landing":")" + landing + R"("}]})";
  }
  std::size_t askedOf(const std::string& prefix) const {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    return std::size_t(std::count_if(asked.begin(), asked.end(),
                                     [&](const auto& u) { return u.rfind(prefix, 0) == 0; }));
  }

  // The keys must equal the requested address in full, including the count of 1 that the source
  // asks of each loader.
  std::map<std::string, std::string> sdk{
      {"http://sdk/sdk/partner/slot/a?count=1", slot("a", "A")},
      {"http://sdk/sdk/partner/slot/b?count=1", slot("b", "B", "out")},
      {"http://sdk/sdk/partner/slot/empty?count=1", R"({"ads":[]})"}};
  std::vector<std::string> asked;
  std::shared_ptr<VmpHomeFeedAds> source;
  int changed = 0;
};

TEST_F(HomeFeedAds, AdsTakeTheirPositionAmongTheDrawnTilesAndRowsStayWhole) {
  // Slot "empty" has no ad and "down" cannot be reached: both are left out.
  deliver(feedEntry("a", "2", "a") + "," + feedEntry("b", "9", "b") + "," +
          feedEntry("empty", "3", "e") + "," + feedEntry("down", "4", "d"));
  ASSERT_EQ(changed, 1);
  ASSERT_EQ(source->ads().size(), 2u);
  // All four slots were asked, yet the single change above shows that the list is published once
  // per round and not once per slot.
  EXPECT_EQ(askedOf("http://sdk/sdk/partner/slot/"), 4u);

  struct Case {
    const char* what;
    Blocks blocks;
    std::vector<std::string> expected;
  };
  // In the first case the cvariety tiles are not counted, so 9 is the third tile of the still
  // block and p6 and s4 yield. In the second, the seven posters grow to eight with [A], so 9 is
  // the first still tile and only s4 yields. In the third, [A] makes p6 yield and [B], past the
  // end, makes p5 yield.
  const std::vector<Case> cases = {
      {"whole rows: the last catalogue tile of the block yields",
       {block("poster", "p", 6), block("cvariety", "v", 2), block("still", "s", 4)},
       {"p1 [A] p2 p3 p4 p5", "v1 v2", "s1 s2 [B] s3"}},
      {"a block with a partial row grows by the ad",
       {block("poster", "p", 7), block("still", "s", 4)},
       {"p1 [A] p2 p3 p4 p5 p6 p7", "[B] s1 s2 s3"}},
      {"past the last tile: the ad goes last", {block("poster", "p", 6)}, {"p1 [A] p2 p3 p4 [B]"}},
  };
  // One source serves all cases, so moving on puts the yielded tiles back into the previous case's
  // blocks. Those have already been compared and are not read again.
  for (const auto& c : cases) {
    source->placeAds(c.blocks);
    const auto got = layout(c.blocks);
    EXPECT_EQ(got, c.expected) << c.what;
    // Placing again gives the same tiles (the yielded ones come back first).
    source->placeAds(c.blocks);
    EXPECT_EQ(layout(c.blocks), got) << c.what;
  }
  // The tile carries the partner's ad: its picture, its title (before the entry's), the ad mark.
  const auto& tile = source->ads()[0].tile;
  EXPECT_EQ(tile->poster, "http://m/a.jpg");
  EXPECT_EQ(tile->still, "http://m/a.jpg");
  EXPECT_EQ(tile->aword, VmpHomeFeedAds::kAdMark);
}

TEST_F(HomeFeedAds, AShownTileReportsOnceATapOpensTheLandingThenReportsTheClick) {
  deliver(feedEntry("a", "1", "a") + "," + feedEntry("b", "2", "b"));
  ASSERT_EQ(source->ads().size(), 2u);
  const auto& inApp = *source->ads()[0].tile;
  const auto& browser = *source->ads()[1].tile;
  source->tileShown(inApp);
  // The second call for the same showing must add neither a monitor report nor an SDK report.
  source->tileShown(inApp);
  pump();
  EXPECT_EQ(reports, std::vector<std::string>{"http://r/a/view"});
  EXPECT_EQ(askedOf("http://sdk/sdk/report/partner/show/a"), 1u);

  std::vector<std::string> opened;
  // Starts without network and is switched on further down; the hook reads it by reference, so it
  // need not be installed again.
  bool net = false;
  int prompts = 0;
  auto& hooks = VmpAdScreenHooks::shared();
  hooks.isNetAvailable = [&] { return net; };
  hooks.showNoNetworkPrompt = [&] { ++prompts; };
  hooks.openInnerWeb = [&](const std::string& link, bool hide) {
    opened.push_back("in " + link + (hide ? " hide" : ""));
    return true;
  };
  hooks.showInSafari = [&](const std::string& link) {
    opened.push_back("out " + link);
    return false; // the browser refused: no click report
  };
  // Without network: the prompt, nothing opened or reported.
  EXPECT_TRUE(source->openTile(inApp));
  EXPECT_EQ(prompts, 1);
  EXPECT_TRUE(opened.empty());
  net = true;
  EXPECT_TRUE(source->openTile(inApp));
  EXPECT_TRUE(source->openTile(browser));
  pump();
  // The browser tile's link was handed over even though the browser refused it, which is why it
  // appears here but in no click report.
  EXPECT_EQ(opened, (std::vector<std::string>{"in http://l/a", "out http://l/b"}));
  EXPECT_EQ(reports, (std::vector<std::string>{"http://r/a/view", "http://r/a/click"}));
  EXPECT_EQ(askedOf("http://sdk/sdk/report/partner/click/a"), 1u);
  EXPECT_EQ(askedOf("http://sdk/sdk/report/partner/click/b"), 0u);
  // A catalogue tile is not the source's.
  VmpHomePageContentEntity other;
  // Being marked as an ad is not enough, because the source recognises its tiles by address.
  other.isAd = true;
  EXPECT_FALSE(source->openTile(other));
}

TEST_F(HomeFeedAds, ANewDeliveryReplacesTheAdsOnlyWhenAllItsSlotsAnswered) {
  deliver(feedEntry("a", "1", "a"));
  ASSERT_EQ(source->ads().size(), 1u);
  // A failed delivery empties the list: the placed ads go.
  source->requestDeliver();
  failRequest(sent.size() - 1);
  // The failure counts as a change of its own, the second after the first delivery, and leaves the
  // list empty.
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(source->ads().empty());
  // A fresh block, so the unchanged row shows that the emptied list places nothing and makes no
  // tile yield.
  Blocks blocks{block("poster", "p", 6)};
  source->placeAds(blocks);
  EXPECT_EQ(layout(blocks), std::vector<std::string>{"p1 p2 p3 p4 p5 p6"});
}

} // namespace
