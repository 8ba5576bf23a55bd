/*
 * Checks how small replies load into their entities and what the message reply keeps in an
 * archive. Fixtures mix JSON numbers and texts on purpose, because the text properties must come
 * out as text either way.
 */
#include "app/CommonService/VMEntityMessages.h"

#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpPersonalEntity.h"
#include "app/CommonService/VmpPlatformsEntity.h"
#include "app/Utility/VMUseLocateEntity.h"

#include <gtest/gtest.h>

namespace {

TEST(VMEntityMessagesTest, ConfigurationPlatformsAndPersonalPage) {
  auto config = vmLoad<VMUseLocateEntity>(R"({"uc": "3", "play": "1", "download": "0"})");
  EXPECT_EQ(config->uc, "3");
  EXPECT_EQ(config->play, "1");
  EXPECT_EQ(config->download, "0");
  // The number 3 must load exactly as the text "3" did above.
  EXPECT_EQ(vmLoad<VMUseLocateEntity>(R"({"uc": 3})")->uc, "3");

  auto platforms = vmLoad<VmpPlatformsEntity>(R"({"platforms": []})");
  // An empty array gives a present, empty list rather than nil; the first operand guards the
  // dereference.
  EXPECT_TRUE(platforms->platforms && platforms->platforms->empty());
  auto personal = vmLoad<VmpPersonalEntity>(R"({"contents": [{"mid": "1", "template": "mplay", "vv": 5}]})");
  EXPECT_EQ((*personal->contents)[0]->itemTemplate, "mplay");
  EXPECT_EQ((*personal->contents)[0]->vv, "5");
}

TEST(VMEntityMessagesTest, MessagesArchiveExactlyTheirTwoValues) {
  auto messages = vmLoad<VMEntityMessages>(R"({"retcode": "200", "msglist": [
      {"content": "更新了", "mid": "1001", "msgid": 9001, "mtype": "1", "num": "12", "pic": "p.jpg",
       "timestamp": "1405000000", "title": "追剧提醒", "url": "http://u.invalid/"},
      {"content": "直播", "mid": "c1", "msgid": "9002", "mtype": "3", "num": "0", "pic": "q.jpg",
       "timestamp": 1405001000, "title": "直播提醒", "url": ""}]})");
  ASSERT_EQ(messages->msglist->size(), 2u);
  // Planted after loading, so the checks below show that the archive leaves the extension
  // dictionary out.
  messages->externFieldDict["dropped"] = "yes";

  pf::Dictionary fields;
  ASSERT_TRUE(messages->encode(fields));
  EXPECT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields.count("retcode") && fields.count("msglist"));

  auto back = vmArchiveRoundTrip(messages);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->retcode, "200");
  EXPECT_TRUE(back->externFieldDict.empty());
  ASSERT_EQ(back->msglist->size(), 2u);
  // Elements are compared by value, since the round trip builds new message objects.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*back->msglist)[i]->toValue(), (*messages->msglist)[i]->toValue());
    // All nine message fields are given in both fixtures, so a smaller count means one was lost on
    // the way.
    EXPECT_EQ((*back->msglist)[i]->toValue().if_dictionary()->size(), 9u);
  }
  EXPECT_EQ((*back->msglist)[1]->timestamp, "1405001000");
}

} // namespace
