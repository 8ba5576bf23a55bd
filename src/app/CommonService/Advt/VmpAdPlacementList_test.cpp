/*
 * Tests the ad entries and the two advertising services without a network. The entry tests build
 * single entries from JSON and check the class chosen, the validity rules and the filled fields.
 * The service tests pass a prepared answer to NetworkReturn() through runService() and examine
 * what the delegate received, for both usable and failed answers.
 */
#include "app/CommonService/Advt/VMNetworkServiceAdvt.h"
#include "app/CommonService/Advt/VmpAdConfigFile.h"
#include "app/CommonService/Advt/VmpAdPlacementList.h"
#include "app/Utility/SafeParser.h"

#include <gtest/gtest.h>

namespace {

// Throws on text that does not parse, so a mistyped fixture shows up as an error and not as a null
// entry.
pf::Value json(const std::string& text) {
  auto v = SafeParser::JSONObjectWithString(text);
  if (!v) throw std::runtime_error("bad test JSON: " + text);
  return *v;
}

// One entry dictionary with a given "ad_type" and extra keys.
std::shared_ptr<VmpAdInfoBase> entry(std::int64_t ap, const std::string& body) {
  return VmpAdInfoBase::adInfoWithDic(json(body), ap);
}

TEST(AdEntries, ClassIsChosenByPlacementAndAdType) {
  // The same body is used for several placements, so only the code can account for the different
  // classes.
  const std::string own = R"({"ad_type":"velmorin","material":"http://m/a.jpg","time":3})";
  EXPECT_NE(std::dynamic_pointer_cast<VmpLaunchAdInfo>(entry(0, own)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<VmpFocusAdInfo>(entry(2, own)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<VmpPrerollAdInfo>(entry(5, own)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<VmpPauseAdInfo>(entry(8, own)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<VmpTencentPrerollAdInfo>(entry(6, R"({"ad_type":"tencent"})")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<VmpTaobaoIconAdInfo>(entry(1, R"({"ad_type":"taobao"})")), nullptr);
  // The type "taobao" is listed for placement 1 but not for 0, so the pair decides, not the type
  // alone.
  EXPECT_EQ(entry(0, R"({"ad_type":"taobao"})"), nullptr);
  // 8 is the last placement code; 9 has no table at all.
  EXPECT_EQ(entry(9, own), nullptr);
  // The comparison is case-sensitive: "Velmorin" does not match "velmorin".
  EXPECT_EQ(entry(0, R"({"ad_type":"Velmorin"})"), nullptr);
  EXPECT_EQ(entry(0, R"({"material":"x"})"), nullptr);
  EXPECT_EQ(VmpAdInfoBase::adInfoWithDic(json("[1]"), 0), nullptr);
}

TEST(AdEntries, ValidityRules) {
  struct Case {
    std::int64_t ap;
    const char* body;
    bool valid;
  };
  // Most rows come in pairs that differ in one detail. For placement 0, time 3 passes and time 0
  // fails; "INNER_WEB" fails because open types are compared exactly. For placement 2, location 0
  // is valid but a missing location is not, while placement 4 refuses the text "0". For placement
  // 7 the link text "null" counts as no link.
  const Case cases[] = {
      {0, R"({"ad_type":"velmorin","open_type":"none","time":3})", true},
      {0, R"({"ad_type":"velmorin","open_type":"none","time":0})", false},
      {0, R"({"ad_type":"velmorin","open_type":"inner_web","time":3,"material":"m","position":"0,0,1,1","link":"l"})", true},
      {0, R"({"ad_type":"velmorin","open_type":"INNER_WEB","time":3,"material":"m","position":"0,0,1,1","link":"l"})", false},
      {0, R"({"ad_type":"velmorin","open_type":"player","time":3,"material":"m","link":"l"})", false},
      {1, R"({"ad_type":"velmorin","open_type":"outer_web","material":"m","click_link":"l"})", true},
      {1, R"({"ad_type":"taobao","ad_id_thirdpart":"s1"})", true},
      {2, R"({"ad_type":"velmorin","open_type":"player","material":"m","link":"l","location":0})", true},
      {2, R"({"ad_type":"velmorin","open_type":"player","material":"m","link":"l"})", false},
      {3, R"({"ad_type":"mediav","open_type":"other","material":"m"})", true},
      {3, R"({"ad_type":"velmorin","open_type":"other","material":"m"})", false},
      {4, R"({"ad_type":"taobao","ad_id_thirdpart":"s","location":"0"})", false},
      {4, R"({"ad_type":"taobao","ad_id_thirdpart":"s","location":"2"})", true},
      {5, R"({"ad_type":"velmorin","open_type":"inner_web","material":"m.mp4","time":15,"link":"l"})", true},
      {5, R"({"ad_type":"velmorin","open_type":"player","material":"m.mp4","time":15,"link":"l"})", false},
      {5, R"({"ad_type":"tencent","open_type":"other","publisher_id_thirdpart":"k","ad_id_thirdpart":"p","time":5})", true},
      {6, R"({"ad_type":"duomeng","publisher_id_thirdpart":"k"})", false},
      {7, R"({"ad_type":"velmorin","open_type":"outer_web","material":"m","link":"null"})", false},
      {7, R"({"ad_type":"velmorin","open_type":"outer_web","material":"m","link":"http://x"})", true},
      {8, R"({"ad_type":"taobao","ad_id_thirdpart":"s"})", true},
      {8, R"({"ad_type":"tencent","open_type":"none","publisher_id_thirdpart":"k","ad_id_thirdpart":"p"})", false},
  };
  for (const auto& c : cases) {
    const auto e = entry(c.ap, c.body);
    // Every row must yield an entry, so a false result comes from isValid() and not from an
    // unlisted type. The check also guards the dereference below.
    ASSERT_NE(e, nullptr) << c.body;
    EXPECT_EQ(e->isValid(), c.valid) << "ap " << c.ap << " " << c.body;
  }
  VmpAdInfoBase bare;
  EXPECT_THROW((void)bare.isValid(), std::logic_error);
}

TEST(AdEntries, FieldsAndMonitors) {
  // Gives "click_link" without "link", to show that the second key alone fills the field, and an
  // upper-case ".MP4" ending that must not count as video.
  const auto e = std::dynamic_pointer_cast<VmpPrerollAdInfo>(entry(5, R"({"ad_type":"velmorin",
      "click_link":"only-click","material":"http://m/v.MP4","open_type":"outer_web",
      "monitor":{"view":[{"point":0,"url":"u0","provider":"velmorin"},{"point":-1,"url":"ue","provider":"general"}],
                 "click":[{"url":"c1","provider":"miaozhen"}]}})"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->click_link, "only-click");
  EXPECT_FALSE(e->isVideo());
  // "outer_web" has the value 3.
  EXPECT_EQ(e->adOpenType(), 3u);
  ASSERT_TRUE(e->monitor && e->monitor->viewMonitors && e->monitor->clickMonitors);
  ASSERT_EQ(e->monitor->viewMonitors->size(), 2u);
  // The end marker -1 must survive as a negative number.
  EXPECT_EQ((*e->monitor->viewMonitors)[1]->point.to_int(), -1);
  EXPECT_EQ((*e->monitor->clickMonitors)[0]->provider, "miaozhen");

  // A text in place of the "view" list leaves the monitor itself in place and only the list none.
  const auto textView = entry(5, R"({"ad_type":"velmorin","monitor":{"view":"nope"}})");
  ASSERT_TRUE(textView->monitor);
  EXPECT_FALSE(textView->monitor->viewMonitors.has_value());

  // No "ad_type" selects this class, so the test makes it through its entity class and loads it
  // directly.
  const auto slot = std::dynamic_pointer_cast<VmpTaoBao_2AdInfo>(VmpTaoBao_2AdInfo::entityClass().make());
  slot->loadFromDic(json(R"({"slot_id":"abc"})"));
  EXPECT_EQ(slot->slot_id, "abc");
}

// Runs a service over a finished run with the given body.
struct Run : RequestDelegate {
  std::shared_ptr<VMResponseEntity> got;
  void RequestFinish(const std::shared_ptr<VMResponseEntity>& r) override { got = r; }
};

// Plays the part of the network layer: it fills a request with a body and a state, then calls
// NetworkReturn() itself. The answer is read straight after that call; it is null if the delegate
// was not called. A body of nullopt stands for an answer without text.
std::shared_ptr<VMResponseEntity> runService(VMNetWorkServiceBase& service, const VMEntityClass& cls,
                                             std::optional<std::string> body, pf::Value assistant = {},
                                             int state = 0) {
  auto delegate = std::make_shared<Run>();
  auto request = std::make_shared<VMRequestEntity>();
  request->returnClass = &cls;
  request->responseString = std::move(body);
  request->responseEntity->requestState = state;
  request->responseEntity->assistantObj = std::move(assistant);
  request->requestDelegate = delegate;
  service.NetworkReturn(request);
  return delegate->got;
}

TEST(AdServices, DeliveryAnswersBecomePlacementLists) {
  VMNetworkServiceAdvtDeliver deliver;
  // The placement code 5 is wrapped in a dictionary under "assistantObj"; the check on apType
  // below shows that it is unpacked from there.
  pf::Dictionary token;
  token["assistantObj"] = pf::Value(std::int64_t{5});
  // The body is a single placement and not a list, yet it must come out as a list of one.
  const auto one = runService(deliver, VmpAdPlacementList::entityClass(),
                              R"({"ap":"5","ad_list":[{"ad_type":"velmorin"},{"ad_type":"bogus"},{"ad_type":"tencent"}]})",
                              pf::Value(token));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->requestState, 0);
  EXPECT_EQ(one->requestDesc, VMResponseEntity::kFromNet);
  const auto list = std::dynamic_pointer_cast<VmpAdPlacementList>(one->returnObj);
  ASSERT_TRUE(list && list->advtPlacements);
  EXPECT_EQ(list->apType, 5);
  ASSERT_EQ(list->advtPlacements->size(), 1u);
  const auto& placement = (*list->advtPlacements)[0];
  EXPECT_EQ(placement->ap, "5");
  ASSERT_TRUE(placement->ad_list);
  ASSERT_EQ(placement->ad_list->size(), 2u); // the unknown kind is dropped
  // With "bogus" dropped, the third entry of the JSON moves to index 1.
  EXPECT_NE(std::dynamic_pointer_cast<VmpTencentPrerollAdInfo>((*placement->ad_list)[1]), nullptr);

  // An empty array is a successful answer with a list that exists and has no placements.
  const auto empty = runService(deliver, VmpAdPlacementList::entityClass(), "[]", pf::Value(std::int64_t{0}));
  const auto emptyList = std::dynamic_pointer_cast<VmpAdPlacementList>(empty->returnObj);
  ASSERT_TRUE(emptyList && emptyList->advtPlacements);
  EXPECT_TRUE(emptyList->advtPlacements->empty());

  // A bare number is valid JSON, so the state stays 0; the list object is still returned, but its
  // placements are none.
  const auto number = runService(deliver, VmpAdPlacementList::entityClass(), "7");
  EXPECT_EQ(number->requestState, 0);
  EXPECT_FALSE(std::dynamic_pointer_cast<VmpAdPlacementList>(number->returnObj)->advtPlacements.has_value());
}

TEST(AdServices, FailuresCarryNoResult) {
  VMNetworkServiceAdvtDeliver deliver;
  VMNetworkServiceAdvt advt;
  struct Case {
    VMNetWorkServiceBase* service;
    std::optional<std::string> body;
    int state;
    int expectState;
    bool parseError;
  };
  // Two kinds of failure: an unusable body turns state 0 into 1 with a parse error, while a state
  // that was already 1 or 2 is kept without one, even though "{}" parses. The configuration
  // service also refuses JSON that is not a dictionary, such as a list or a text.
  const Case cases[] = {
      {&deliver, "not json", 0, 1, true},
      {&deliver, std::nullopt, 0, 1, true},
      {&deliver, "{}", 1, 1, false},
      {&advt, R"(["list"])", 0, 1, true},
      {&advt, "\"text\"", 0, 1, true},
      {&advt, "{}", 2, 2, false},
  };
  for (const auto& c : cases) {
    const auto r = runService(*c.service, VmpAdConfigFile::entityClass(), c.body, {}, c.state);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->requestState, c.expectState) << c.body.value_or("<none>");
    EXPECT_EQ(r->returnObj, nullptr);
    // Both services report under the same parse error domain; has_value() is tested first so that
    // the error is read only when there is one.
    EXPECT_EQ(r->error.has_value() && r->error->domain == VMNetworkServiceAdvt::kParseErrorDomain, c.parseError);
  }
  // An empty text is kept as "", which differs from a key that is absent and leaves its field
  // none.
  const auto ok = runService(advt, VmpAdConfigFile::entityClass(), R"({"icon_ad":"","mma_config":"http://m"})");
  const auto file = std::dynamic_pointer_cast<VmpAdConfigFile>(ok->returnObj);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->icon_ad, "");
  EXPECT_EQ(file->mma_config, "http://m");
  EXPECT_FALSE(file->frontpage_feed_ad.has_value());
}

} // namespace
