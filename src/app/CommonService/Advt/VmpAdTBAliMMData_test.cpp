/*
 * Feeds small JSON texts to the ad records and checks which promotions count as valid and which
 * one is chosen. A second test builds the request parameters under a fixed screen size and reads
 * single entries back.
 */
#include "app/CommonService/Advt/VmpAdTBAliMMData.h"
#include "app/CommonService/Advt/VmpTaoBaoRequestParameters.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VmpTestSupport.h"
#include "platform/Device.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<VmpAdTBAliMMData> answer(const std::string& text) {
  auto data = std::make_shared<VmpAdTBAliMMData>();
  // The text has to be a JSON object, because the parse result is dereferenced at once.
  data->loadFromDic(*SafeParser::JSONObjectWithString(text));
  return data;
}

TEST(ECommerceAds, PromoterValidityAndChoice) {
  struct Case {
    const char* promoter;
    bool valid;
    std::int32_t land;
  };
  // The string "3" is read as the number 3. A type of 1 is returned as it is but makes the
  // promoter invalid, and a missing type gives -1. The last row fails on its empty image alone.
  const Case cases[] = {
      {R"({"img":"i","url_click":"c","landing_type":91})", true, 91},
      {R"({"img":"i","url_click":"c","landing_type":"3"})", true, 3},
      {R"({"img":"i","url_click":"c","landing_type":1})", false, 1},
      {R"({"img":"i","url_click":"c"})", false, -1},
      {R"({"img":"","url_click":"c","landing_type":2})", false, 2},
  };
  for (const auto& c : cases) {
    VmpAdTBAliMMPromoter p;
    p.loadFromDic(*SafeParser::JSONObjectWithString(c.promoter));
    EXPECT_EQ(p.isValid(), c.valid) << c.promoter;
    EXPECT_EQ(p.getPromoterLandType(), c.land) << c.promoter;
  }

  // The first promoter has type 1 and is passed over, so the second is expected although it comes
  // later.
  const auto two = answer(R"({"status":1,"url_imp":"http://imp","promoters":[
      {"img":"i","url_click":"c","landing_type":1},
      {"img":"i2","url_click":"c2","landing_type":2,"description":"d"}]})");
  ASSERT_NE(two->firstValidPromoter(), nullptr);
  EXPECT_EQ(two->firstValidPromoter()->img, "i2");
  EXPECT_EQ(two->firstValidPromoter()->desc, "d");
  // This promotion would be valid by itself; status 0 alone rules it out.
  EXPECT_EQ(answer(R"({"status":0,"promoters":[{"img":"i","url_click":"c","landing_type":2}]})")->firstValidPromoter(),
            nullptr);
  EXPECT_EQ(answer(R"({"status":1,"promoters":[{"desc":"plain"}]})")->promoters->at(0)->desc, "plain");
}

TEST(ECommerceAds, RequestParameters) {
  vmp_test::TempHome home;
  auto& device = pf::Device::current();
  // 1024 by 768 at scale 2 is 2048 by 1536 pixels, and the expected resolution puts the smaller
  // side first.
  device.set_screen({1024, 768, 2});
  const VmpTaoBaoRequestParameters p(std::nullopt);
  const auto& q = p.parameters();
  EXPECT_EQ(q.size(), 13u);
  EXPECT_EQ(q.at("slot_id").to_string(), "");
  EXPECT_EQ(q.at("resolution").to_string(), "1536*2048");
  EXPECT_EQ(q.at("layout_type").to_string(), "502");
  EXPECT_EQ(q.at("request_count").to_string(), "1");
  EXPECT_EQ(q.at("os").to_string(), "iOS");
  EXPECT_EQ(q.at("oid").to_string(), "");
  // Puts the shared device back to default screen values, so the size set above does not reach
  // later tests.
  device.set_screen({});
  EXPECT_EQ(VmpTaoBaoRequestParameters(std::string("s9")).parameters().at("slot_id").to_string(), "s9");
}

} // namespace
