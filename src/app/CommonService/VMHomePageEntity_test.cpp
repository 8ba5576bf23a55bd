/*
 * Checks how home page, channel and template page replies turn into entities. The cases centre on
 * the list rule, on keys that differ from member names, and on numbers read as text. One page also
 * goes through an archive round trip to show that its nested entities survive.
 */
#include "app/CommonService/VMHomePageEntity.h"

#include "app/CommonService/VMChannelListEntity.h"
#include "app/CommonService/VMTemplateMediaPageRankListEntity.h"
#include "app/CommonService/VMTemplateVideoListEntity.h"
#include "app/CommonService/VmpChannelBlockEntity.h"
#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpTemplateVideoSubChannelListEntity.h"

#include <gtest/gtest.h>

namespace {

TEST(VMHomePageEntityTest, FocusAndBlocksFollowTheListRule) {
  // An array gives a list, even when empty; a lone object or a text gives nil and is not wrapped
  // into a list of one.
  struct Case {
    const char* focus;
    int expected; // -1: nil
  } cases[] = {{"[]", 0}, {R"({"mid": "1"})", -1}, {R"("banner")", -1}, {R"([{"mid": "1"}, {"mid": "2"}])", 2}};
  for (const auto& c : cases) {
    auto page = vmLoad<VMHomePageEntity>(std::string(R"({"focus": )") + c.focus + "}");
    if (c.expected < 0) {
      EXPECT_FALSE(page->focus) << c.focus;
    } else {
      // ASSERT, not EXPECT: the next line dereferences the list and must not run on nil.
      ASSERT_TRUE(page->focus) << c.focus;
      EXPECT_EQ(static_cast<int>(page->focus->size()), c.expected);
    }
  }

  // The fixture packs several rules into one block: numeric ids, a name padded with spaces, a null
  // channel name, and an item carrying both "release" and "releaseDate".
  auto page = vmLoad<VMHomePageEntity>(R"({"blocks": [{"id": 11, "name": "  热播  ", "template": "mpic3",
      "channel": {"id": 2, "template": "cmedia", "name": null},
      "contents": [{"id": "a", "template": "mplay", "release": "2013", "releaseDate": "2014"}, {"id": "b"}]}]})");
  ASSERT_EQ(page->blocks->size(), 1u);
  const auto& block = *(*page->blocks)[0];
  EXPECT_EQ(block.block_id, "11");
  // The padding around the name is trimmed on loading.
  EXPECT_EQ(block.block_name, "热播");
  EXPECT_EQ(block.block_template, "mpic3");
  ASSERT_TRUE(block.channel);
  EXPECT_EQ(block.channel->channelId, "2");
  EXPECT_EQ(block.channel->channelTemplate, "cmedia");
  // A JSON null leaves the member nil instead of making it a text.
  EXPECT_FALSE(block.channel->name);
  ASSERT_EQ(block.contents->size(), 2u);
  EXPECT_EQ((*block.contents)[0]->mid, "a");
  EXPECT_EQ((*block.contents)[0]->itemTemplate, "mplay");
  EXPECT_EQ((*block.contents)[0]->releaseDate, "2014"); // no rename from "release" here
  EXPECT_EQ((*block.contents)[1]->mid, "b");

  auto back = vmArchiveRoundTrip(page);
  ASSERT_TRUE(back);
  // toValue() compares the whole tree by content; the restored entities are different objects.
  EXPECT_EQ(back->toValue(), page->toValue());
  EXPECT_EQ((*back->blocks)[0]->channel->channelId, "2");
}

TEST(VMHomePageEntityTest, ChannelItemsTakeNumericIds) {
  // "id" and "is_drag" are numbers here, yet both members hold text.
  auto list = vmLoad<VMChannelListEntity>(R"({"channels": [{"id": 7, "template": "cmedia", "is_drag": 1}]})");
  ASSERT_EQ(list->channels->size(), 1u);
  EXPECT_EQ((*list->channels)[0]->channelId, "7");
  EXPECT_EQ((*list->channels)[0]->templateType, "cmedia");
  EXPECT_EQ((*list->channels)[0]->is_drag, "1");
}

TEST(VMHomePageEntityTest, TemplatePagesConvertTheirItemLists) {
  auto rank = vmLoad<VMTemplateMediaPageRankListEntity>(
      R"({"medias": [{"id": 1, "release": "2014"}, {"id": 2, "releaseDate": "2015"}, {"id": 3}]})");
  // Three items cover the date's sources: the first has only "release", the second only
  // "releaseDate", and the third has neither but must still load. Unlike the home page items
  // above, these accept "release".
  ASSERT_EQ(rank->medias->size(), 3u);
  EXPECT_EQ((*rank->medias)[0]->mid, "1");
  EXPECT_EQ((*rank->medias)[0]->releaseDate, "2014");
  EXPECT_EQ((*rank->medias)[1]->releaseDate, "2015");
  EXPECT_EQ((*rank->medias)[2]->mid, "3");
  // A single object under "medias" gives nil, as with "focus" above.
  EXPECT_FALSE(vmLoad<VMTemplateMediaPageRankListEntity>(R"({"medias": {"id": 1}})")->medias);

  auto videos = vmLoad<VMTemplateVideoListEntity>(R"({"total": 120, "videos": []})");
  EXPECT_EQ(videos->total, "120");
  EXPECT_TRUE(videos->videos && videos->videos->empty());

  auto blocks = vmLoad<VmpChannelBlockEntity>(R"({"blocks": []})");
  EXPECT_TRUE(blocks->blocks && blocks->blocks->empty());
  auto sections = vmLoad<VmpChannelBlockEntity>(R"({"blocks": [{"id": "b1", "name": "今日", "template": "vpic2",
      "contents": ["x", {"id": "v1"}]}]})");
  ASSERT_EQ(sections->blocks->size(), 1u);
  EXPECT_EQ((*sections->blocks)[0]->sectionName, "今日");
  // One text in first place makes the whole list nil, although the second element is a valid item.
  EXPECT_FALSE((*sections->blocks)[0]->contents); // the first element is a text

  auto bar = vmLoad<VmpTemplateVideoSubChannelListEntity>(R"({"subtitles": [{"id": 5, "template": "subchannel"}]})");
  EXPECT_EQ((*bar->subtitles)[0]->subChannelId, "5");
  EXPECT_EQ((*bar->subtitles)[0]->subChannelTemplate, "subchannel");
}

} // namespace
