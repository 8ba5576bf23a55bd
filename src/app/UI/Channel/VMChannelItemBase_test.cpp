/*
 * Checks the text helpers directly and the tile and cell base classes through concrete cells from
 * the video templates. The cell tests build a row with create(), fill it with made-up entities and
 * read back the state of its tiles. They cover hiding, badges, the rule's geometry, rank numbers
 * and the route of a touch to the page.
 */
#include "app/UI/Channel/VMChannelItemBase.h"

#include "app/UI/Channel/VMChannelTestSupport.h"
#include "app/UI/Channel/VMVideoTemplateCells.h"
#include "app/UI/Widgets/VmpIVOImageViewWithBorder.h"

namespace {

namespace ui = platform::ui;

// Each unit is tried on both sides of its bound. "99999999" shows the rounding: it is still below
// the larger unit, yet prints as 10000.0万.
TEST(FormatPlayCountText, BoundsAre10001And100000001) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "0"},           {"9999", "9999"},           {"10000", "10000"},
      {"10001", "1.0万"},    {"123456", "12.3万"},        {"99999999", "10000.0万"},
      {"100000000", "10000.0万"}, {"100000001", "1.0亿"}, {"abc", "abc"},
      {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(formatPlayCountText(in), out) << in;
}

// Covers a missing value and an empty one, which must behave alike.
TEST(RegionAndCategoryText, FirstPartsJoinedOrTheOneThere) {
  EXPECT_EQ(regionAndCategoryText(std::string("内地,香港"), std::string("剧情,喜剧")), "  内地 | 剧情");
  EXPECT_EQ(regionAndCategoryText(std::string("内地"), std::string("")), "内地");
  EXPECT_EQ(regionAndCategoryText(std::nullopt, std::string("剧情")), "剧情");
  EXPECT_EQ(regionAndCategoryText(std::nullopt, std::nullopt), "");
}

class CellTest : public ChannelTest {
protected:
  // Makes n entities named n0, n1 and so on. Only the first has a play count, which lets a test
  // tell a filled count from an absent one.
  static VMChannelTableCellBase::Entities items(int n, const char* templ = "mplay") {
    VMChannelTableCellBase::Entities out;
    for (int i = 0; i < n; ++i) {
      auto e = std::make_shared<VmpMediaItemEntity>();
      e->name = "n" + std::to_string(i);
      e->itemTemplate = templ;
      e->vv = i == 0 ? std::optional<std::string>("20000") : std::nullopt;
      out.push_back(e);
    }
    return out;
  }
};

TEST_F(CellTest, FillShowsTheFirstNHidesTheRestAndAnEmptyFillKeepsTheRow) {
  auto cell = VMChannelTableCellBase::create<VmpTemplatePosterCell>("c");
  ASSERT_EQ(cell->items().size(), 6u);
  cell->refreshData(4, items(4));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(cell->items()[i]->hidden(), i >= 4) << i;
  // Tile 5 was hidden by the fill of four. It must stay hidden and tile 3 must keep its name,
  // which proves the empty fill returns before it touches the tiles.
  cell->refreshData(0, {});
  EXPECT_TRUE(cell->items()[5]->hidden());
  EXPECT_EQ(cell->items()[3]->nameLabel()->text(), "n3");
  // A full row must bring back the two tiles hidden earlier.
  cell->refreshData(6, items(6, "vtopic"));
  for (const auto& item : cell->items()) EXPECT_FALSE(item->hidden());
  // A topic poster shows the album badge; "vplay" would show its duration instead.
  EXPECT_FALSE(cell->items()[0]->albumMarkImg()->hidden());
  EXPECT_TRUE(cell->items()[0]->timeLabel()->hidden());
  // Every tile's picture has its thin translucent frame.
  for (const auto& item : cell->items()) {
    auto picture = std::dynamic_pointer_cast<VmpIVOImageViewWithBorder>(item->sdImgV());
    ASSERT_TRUE(picture && picture->leftLine() && picture->buttomLine());
    EXPECT_EQ(picture->buttomLine()->frame().origin.y, 200);
  }
}

// The rule under a row: 0.5 point high on a screen of scale 2, 1 otherwise,
// with equal margins left and right.
TEST_F(CellTest, TheRuleUnderARowIsAHairlineAtScaleTwo) {
  auto& device = platform::foundation::Device::current();
  // The screen belongs to the shared current device, so it is saved here and put back at the end
  // for the tests that follow.
  const auto saved = device.screen();
  for (const double scale : {1.0, 2.0}) {
    auto screen = saved;
    screen.scale = scale;
    device.set_screen(screen);
    // A new cell for each scale, because the rule's height is fixed when the cell is created.
    auto cell = VMChannelTableCellBase::create<VmpTemplatePosterCell>("c");
    std::shared_ptr<ui::View> rule;
    // The rule has no accessor and is found by its grey; a change of that colour in
    // drawHoriLineWithBeginP must be made here too.
    for (const auto& v : cell->content_view()->subviews())
      if (v->background_color() == ui::Color::white(0.8)) rule = v;
    ASSERT_TRUE(rule) << scale;
    const auto f = rule->frame();
    EXPECT_EQ(f.size.height, scale == 2 ? 0.5 : 1) << scale;
    // The left margin must equal what remains to the right of the rule on the 1024-point width.
    EXPECT_EQ(f.origin.x, 1024 - (f.origin.x + f.size.width));
    for (const auto& item : cell->items()) {
      EXPECT_TRUE(item->exclusive_touch()); // one tile at a time
      EXPECT_TRUE(item->adjusts_image_when_highlighted());
    }
  }
  device.set_screen(saved);
}

TEST_F(CellTest, RankRowsNumberTheirBadgesByRowAndClearAStaleCount) {
  auto cell = VMChannelTableCellBase::create<VMTemplateMediaPageRankCell>("r");
  // Row 2 of five tiles starts at rank 2 * 5 + 1 = 11. The first entity's count of 20000 prints as
  // 2.0万.
  cell->refreshData(5, items(5), 2);
  auto first = std::static_pointer_cast<VMTemplateMediaPageRankItem>(cell->items()[0]);
  EXPECT_EQ(first->rankNum(), 11u);
  EXPECT_FALSE(first->rankNumView()->selected());
  EXPECT_EQ(first->imgLabel()->text(), "播放:2.0万");
  // Both entities are the one without a play count, and the row index 0 starts the ranks again at
  // 1.
  cell->refreshData(2, {items(2)[1], items(2)[1]}, 0);
  EXPECT_EQ(first->rankNum(), 1u);
  EXPECT_TRUE(first->rankNumView()->selected());
  // The entity without a play count does not keep the earlier count.
  EXPECT_EQ(first->imgLabel()->text(), "");
  EXPECT_TRUE(cell->items()[2]->hidden());
}

// The first touch is sent with no delegate and must pass without effect; the second, after the
// page is set, is the one counted.
TEST_F(CellTest, TouchReachesThePageOnlyThroughADelegate) {
  struct Page : VMChannelDetailItemProtocol {
    int touched = 0;
    void channelDetailListItemTouched(VMChannelItemBase&) override { ++touched; }
  };
  auto cell = VMChannelTableCellBase::create<VMTemplateVideoCell>("v");
  cell->refreshData(1, items(1));
  cell->items()[0]->send_actions(platform::ui::ControlEvent::kTouchUpInside);
  // The cell keeps only a weak pointer, so this local variable is what holds the page alive during
  // the touch.
  auto page = std::make_shared<Page>();
  cell->setChannelDetailItemDelegate(page);
  cell->items()[0]->send_actions(platform::ui::ControlEvent::kTouchUpInside);
  EXPECT_EQ(page->touched, 1);
}

} // namespace
