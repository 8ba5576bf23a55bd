/*
 * Tests that a channel's filters load from JSON with their nested sections and options, keep their
 * values through an archive round trip, and that the aggregate listing accepts an empty filter
 * list.
 */
#include "app/CommonService/VmpFilteEntity.h"

#include "app/CommonService/VmpEntityTestSupport.h"
#include "app/CommonService/VmpFilterAggregateEntity.h"

#include <gtest/gtest.h>

namespace {

TEST(VmpFilteEntityTest, OrdersIsNestedAndFiltersAreAList) {
  // The "year" options start with a text and go on with an object, which shows that the first
  // element decides whether a list is made.
  auto f = vmLoad<VmpFilteEntity>(R"({"channel": "tv",
      "orders": {"code": "order", "name": "排序", "selected": "hot", "options": [{"id": "hot", "name": "最热"}]},
      "filters": [{"code": "area", "options": [{"id": 0, "name": "全部"}, {"id": "1", "name": "内地"}]},
                  {"code": "year", "options": ["2014", {"id": "2014"}]}]})");
  EXPECT_EQ(f->channel, "tv");
  ASSERT_TRUE(f->orders);
  EXPECT_EQ(f->orders->name, "排序");
  EXPECT_EQ((*f->orders->options)[0]->optionId, "hot");
  ASSERT_EQ(f->filters->size(), 2u);
  // The number 0 becomes the text "0", so an option with that id still has a value.
  EXPECT_EQ((*(*f->filters)[0]->options)[0]->optionId, "0");
  EXPECT_EQ((*(*f->filters)[0]->options)[1]->name, "内地");
  EXPECT_FALSE((*f->filters)[1]->options); // the first option is a text

  auto back = vmArchiveRoundTrip(f);
  ASSERT_TRUE(back && back->orders);
  EXPECT_EQ(back->toValue(), f->toValue());

  // "orders" as an array is no section: the panel's section 0 stays empty.
  auto listed = vmLoad<VmpFilteEntity>(R"({"orders": [{"code": "order"}]})");
  EXPECT_FALSE(listed->orders);

  // An empty array is stored as an empty list, which differs from nil.
  auto aggregate = vmLoad<VmpFilterAggregateEntity>(R"({"filters": []})");
  EXPECT_TRUE(aggregate->filters && aggregate->filters->empty());
}

} // namespace
