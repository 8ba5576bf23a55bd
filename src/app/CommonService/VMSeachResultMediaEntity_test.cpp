/*
 * Loads small JSON replies into the search entities and checks what their descriptions make of
 * alternative keys, numbers, nulls and unlisted keys. One entity is also archived and read back.
 */
#include "app/CommonService/VMSeachResultMediaEntity.h"

#include "app/CommonService/VMSeachResultVideoEntity.h"
#include "app/CommonService/VMSearchData.h"
#include "app/CommonService/VMSearchTapsEntity.h"
#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpSearchSuggestedWord.h"

#include <gtest/gtest.h>

namespace {

TEST(VMSeachResultMediaEntityTest, ReleaseAndPublishBothFillPublish) {
  auto media = vmLoad<VMSeachResultMediaEntity>(
      R"({"total": 37, "medias": [{"id": 1, "release": "2014"}, {"id": "2", "publish": "2009"}]})");
  // The reply holds the number 37; a text property keeps it as decimal text.
  EXPECT_EQ(media->total, "37");
  ASSERT_EQ(media->medias->size(), 2u);
  EXPECT_EQ((*media->medias)[0]->id, "1");
  EXPECT_EQ((*media->medias)[0]->publish, "2014");
  EXPECT_EQ((*media->medias)[1]->publish, "2009");

  auto video = vmLoad<VMSeachResultVideoEntity>(R"({"videos": [{"id": "v1", "release": "2014", "vv": 8,
      "itemTemplate": "vplay", "mpurls": {"tv": "http://x.invalid/a.mp4"}}]})");
  const auto& item = *(*video->videos)[0];
  EXPECT_EQ(item.publish, "2014");
  EXPECT_EQ(item.vv, "8");
  EXPECT_EQ(item.itemTemplate, "vplay");
  const auto printed = item.toValue();
  EXPECT_TRUE(printed["mpurls"].is_nil()); // nothing of it is kept
  // Four properties were filled: id, publish, vv and itemTemplate. Unset ones such as name add no
  // entry.
  EXPECT_EQ(printed.if_dictionary()->size(), 4u);
}

TEST(VMSeachResultMediaEntityTest, KeywordListsStayAsTheyArrive) {
  auto taps = vmLoad<VMSearchTapsEntity>(R"({"keys": ["守灯人", 12, "守望者"]})");
  // Elements are not turned into text here: 12 stays a number.
  EXPECT_EQ(taps->keys, (pf::Array{"守灯人", int64_t{12}, "守望者"}));
  // Null leaves the list unset, as does a plain string below, while [] gives a list that is set
  // but empty.
  EXPECT_FALSE(vmLoad<VMSearchTapsEntity>(R"({"keys": null})")->keys);
  auto hot = vmLoad<VmpSearchSuggestedWord>(R"({"keys": []})");
  EXPECT_EQ(hot->keys, pf::Array{});
  EXPECT_FALSE(vmLoad<VmpSearchSuggestedWord>(R"({"keys": "守灯人"})")->keys);

  // A search-history entry archives by its property names.
  auto entry = std::make_shared<VMSearchData>();
  entry->key = "守灯人";
  auto back = vmArchiveRoundTrip(entry);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->key, "守灯人");
  // The type was never set, and it comes back unset rather than as empty text.
  EXPECT_FALSE(back->type);
}

} // namespace
