/*
 * Checks the query built for a device with a known machine, screen and system version, then the
 * plain form without "push" and the joining of a query to a URL. Values that depend on the host,
 * such as the network address, the device id and the access type, are checked for shape or against
 * their source.
 */
#include "app/CommonService/Advt/VmpAdDeliverParameters.h"
#include "app/CommonService/Advt/VmpAdvtTestSupport.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpTestSupport.h"
#include "platform/Device.h"

namespace {

class DeliverParametersTest : public advt_test::AdvtFixture {
protected:
  vmp_test::TempHome home; // nobody logged in; the device id lives here
};

TEST_F(DeliverParametersTest, MediaDeliveryQuery) {
  auto& device = pf::Device::current();
  // The device object is shared and read during construction, so these values must be set before
  // `p` is made.
  device.set_machine("iPad4,1");
  device.set_screen({1024, 768, 2});
  device.set_system_version("8.4");
  const VmpAdDeliverParameters p(std::string("1"), std::string("123"), std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, true, false);
  const auto& q = p.parameters();
  const std::pair<const char*, const char*> expected[] = {
      {"mid", "123"}, {"mtype", "1"},    {"vid", ""},      {"vtype", ""},          {"liveid", ""},
      {"livetype", ""}, {"push", "0"},   {"uid", ""},      {"client", "ipad"},     {"ver", "2.0.9.2"},
      {"dev", "iPad4.1"}, {"screen", "2048*1536"}, {"mchannel", "0"}, {"aid", ""}, {"os", "ios"},
      {"osver", "8.4"}, {"imei", ""}};
  for (const auto& [key, value] : expected) {
    ASSERT_EQ(q.count(key), 1u) << key;
    EXPECT_EQ(q.at(key).to_string(), value) << key;
  }
  // The 21 fixed entries plus "push"; this catches an added key that the table above does not
  // list.
  EXPECT_EQ(q.size(), 22u);
  EXPECT_EQ(q.at("fudid").to_string().empty(), false);
  const auto mac = q.at("mac").to_string();
  // A host may report no address, which gives an empty text.
  EXPECT_TRUE(mac.empty() || mac.size() == 12u) << mac;
  EXPECT_EQ(mac.find(':'), std::string::npos);
  // Later tests use the same device object, so this test's machine and screen are replaced.
  device.set_machine("iPad2,5");
  device.set_screen({});
}

TEST_F(DeliverParametersTest, PlainParametersAndUrl) {
  const VmpAdDeliverParameters p;
  EXPECT_EQ(p.parameters().count("push"), 0u);
  EXPECT_EQ(p.parameters().at("aid").to_string(), "");
  EXPECT_EQ(p.parameters().at("imei").to_string(), "");
  const auto access = p.parameters().at("access").to_string();
  EXPECT_EQ(access, VMNetworkMonitor::sharedInstance()->networdStatus() == 1 ? "1" : "2");
  pf::Dictionary few;
  few["b"] = std::string("2");
  few["a"] = std::string("x");
  // The URL already has a query, so the pairs follow with "&". They come out in key order,
  // although "b" was set first.
  EXPECT_EQ(VMUtility_UrlString::urlWithJointUrl("http://ads/deliver?ap=5", few), "http://ads/deliver?ap=5&a=x&b=2");
}

} // namespace
