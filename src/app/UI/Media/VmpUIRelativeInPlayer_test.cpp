/*
 * Tests the related panel against the real shared model, with a recording page delegate in place
 * of the media page. Each test sets the template and fills the lists first, then makes the panel,
 * since the panel fixes its mode when it is made. Taps are checked at the far end, in the page's
 * log or in the recorded plays. Work that the model puts on the main queue shows up there after
 * pump().
 */
#include "app/UI/Media/VmpUIRelativeInPlayer.h"

#include "app/UI/Media/VMRelateCells.h"
#include "app/UI/Media/VmpMediaPageTestSupport.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"

namespace pui = platform::ui;
using Info = VmpCurrentPlayVideoInfo;

namespace ui_relative_in_player_test {

// The page as the model sees it: what it is asked to open.
class Page : public VmpMediaPageClearWhenQuitDelegate {
public:
  void playMediaRelate(const std::shared_ptr<VmpRelateMedia>& item) override {
    log.push_back("media " + item->mediaId.value_or(""));
  }
  void playVideoRelate(const std::shared_ptr<VmpEntityVideoBaseInfo>& item) override {
    log.push_back("video " + item->videoId.value_or(""));
  }
  std::vector<std::string> log;
};

class RelatedPanelTest : public MediaPageTest {
protected:
  // m_pageDelegate has a default initializer, so it is already set when this body runs. The
  // fixture's own pointer keeps the page alive for the whole test.
  RelatedPanelTest() { model()->setMediaPage(m_pageDelegate); }

  // Puts the model in long media mode with the given number of related items, r0 upwards. The
  // request goes out before answer() supplies its result.
  void openMedia(int related) {
    model()->setTemplate("mplay");
    model()->start();
    model()->requestMediaRelates("m1");
    auto relates = std::make_shared<VmpEntityMediaRelate>();
    // Creates the list even when related is 0, so that case tests an empty list rather than a
    // missing one.
    relates->medias.emplace();
    for (int i = 0; i < related; ++i) {
      auto r = std::make_shared<VmpRelateMedia>();
      r->mediaId = "r" + std::to_string(i);
      r->name = "Related " + std::to_string(i);
      relates->medias->push_back(r);
    }
    answer(141, ok(relates));
  }

  // Call it after the template, lists and playing index are set: make() reads the template, and
  // show() reads the rest to load and scroll the table.
  std::shared_ptr<VmpUIRelativeInPlayer> panel() {
    auto p = VmpUIRelativeInPlayer::make({687, 66, 337, 612});
    rootView().add_subview(p);
    p->show();
    pump();
    return p;
  }

  // Asks the panel for the cell directly, so the row need not be scrolled into view. The result is
  // null if the panel supplies another kind of cell.
  static std::shared_ptr<VMVideoRelate> videoItem(VmpUIRelativeInPlayer& p, int row) {
    auto cell = std::dynamic_pointer_cast<VMCellVideo>(p.cell_for_row(*p.tableView(), {0, row}));
    return cell ? cell->btnArr[0] : nullptr;
  }

  std::shared_ptr<Page> m_pageDelegate = std::make_shared<Page>();
};

// The panel's table lies 2 points beyond its left edge and flush with its
// other edges, laid out by the layout language (kept when it is resized).
TEST_F(RelatedPanelTest, TheTableIsLaidOutTwoPointsBeyondTheLeftEdge) {
  auto p = panel();
  p->layout_if_needed();
  // The table's width is the panel's plus the 2 points on the left: 337 + 2 = 339 here, and 300 +
  // 2 = 302 after the resize.
  EXPECT_EQ(p->tableView()->frame(), (platform::ui::Rect{-2, 0, 339, 612}));
  p->set_frame({687, 66, 300, 500});
  p->layout_if_needed();
  EXPECT_EQ(p->tableView()->frame(), (platform::ui::Rect{-2, 0, 302, 500}));
}

// The list shows a white scroll indicator on the dark panel, vertical only.
TEST_F(RelatedPanelTest, TheListHasAWhiteVerticalIndicatorOnly) {
  const auto& table = *panel()->tableView();
  EXPECT_EQ(table.indicator_style(), platform::ui::ScrollIndicatorStyle::kWhite);
  EXPECT_FALSE(table.shows_horizontal_scroll_indicator());
}

TEST_F(RelatedPanelTest, LongMediaTwoARowAndATapOpensTheMedia) {
  openMedia(0);
  EXPECT_FALSE(VmpUIRelativeInPlayer::canShow()) << "nothing related: the button stays off";
  // Five is odd on purpose: it gives two full rows and a third with one item, which tests both the
  // rounding up and the empty place.
  openMedia(5);
  ASSERT_TRUE(VmpUIRelativeInPlayer::canShow());
  auto p = panel();
  EXPECT_TRUE(p->isLongVideo());
  auto& table = *p->tableView();
  ASSERT_EQ(table.number_of_rows(0), 3);
  EXPECT_EQ(table.rect_for_row({0, 2}).size.height, VmpUIRelativeInPlayer::kMediaRowHeight);
  auto last = std::dynamic_pointer_cast<VMCellRelate>(p->cell_for_row(table, {0, 2}));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->btnArr[0]->nameLable->text(), "Related 4");
  EXPECT_TRUE(last->btnArr[1]->poster->hidden())
      << "the fifth media's row has an empty second place";
  // The click travels from the cell through the tap delegate to TapItem(4), and the model then
  // queues the call to the page.
  last->btnArr[0]->buttonClick();
  EXPECT_TRUE(m_pageDelegate->log.empty()) << "the page opens it from the main queue";
  pump();
  EXPECT_EQ(m_pageDelegate->log, (std::vector<std::string>{"media r4"}));
}

TEST_F(RelatedPanelTest, TopicMarksAndScrollsToThePlayingVideoAndIgnoresItsTap) {
  model()->setTemplate("vtopic");
  model()->start();
  // Nine videos make the list long enough for row 3 to reach the top. Rows of 109 put it at 327,
  // and the 612 point table can scroll to 9 * 109 - 612 = 369; with eight rows the limit would be
  // 260.
  auto topic = videos<std::shared_ptr<VmpEntityVideoTopic>>(
      {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"});
  model()->setVideoTopic(topic);
  // Set before panel(), because show() reads the playing index for its scroll.
  model()->updateCurrentPlayVideoInfo(3, Info::kTopicItem);
  auto p = panel();
  EXPECT_TRUE(p->isVideoTopic());
  auto& table = *p->tableView();
  ASSERT_EQ(table.number_of_rows(0), 9);
  EXPECT_EQ(table.rect_for_row({0, 0}).size.height, VmpUIRelativeInPlayer::kVideoRowHeight);
  EXPECT_DOUBLE_EQ(table.content_offset().y, table.rect_for_row({0, 3}).origin.y)
      << "row 3 at the top";
  EXPECT_TRUE(videoItem(*p, 3)->checked);
  EXPECT_FALSE(videoItem(*p, 1)->checked);
  // Drops whatever was recorded during the setup, so that the checks below count the plays caused
  // by the taps alone.
  m_plays.clear();
  p->TapItem(3);
  EXPECT_TRUE(m_plays.empty()) << "the topic item already plays";
  p->TapItem(1);
  ASSERT_EQ(m_plays.size(), 1u);
  EXPECT_NE(m_plays[0].find("t1"), std::string::npos) << m_plays[0];
  // The model's own index has moved to 1, so a tap on item 3 would now count as a change.
  EXPECT_EQ(model()->currentPlayVideoInfo()->currentPlayIndex(), 1);
}

TEST_F(RelatedPanelTest, ShortVideoMarksNothingAndEveryTapGoesToThePage) {
  model()->setTemplate("vplay");
  model()->start();
  model()->requestVideoRelates("v1");
  answer(144, ok(videos<std::shared_ptr<VmpEntityVideoRelates>>({"a", "b", "c"})));
  // Gives the model a valid playing index, so the unchecked rows below show that the panel
  // withholds the mark, not that there was nothing to mark.
  model()->updateCurrentPlayVideoInfo(1, Info::kShortVideo);
  auto p = panel();
  EXPECT_FALSE(p->isLongVideo());
  EXPECT_FALSE(p->isVideoTopic());
  ASSERT_EQ(p->tableView()->number_of_rows(0), 3);
  for (int row = 0; row < 3; ++row)
    EXPECT_FALSE(videoItem(*p, row)->checked) << row;
  p->TapItem(1); // the playing one too: the model decides
  p->TapItem(2);
  pump();
  EXPECT_EQ(m_pageDelegate->log, (std::vector<std::string>{"video b", "video c"}));

  // The flags are the panel's from its making: a later template change
  // keeps it listing related videos.
  model()->setTemplate("mplay");
  EXPECT_FALSE(p->isLongVideo());
  // Still the three related videos: the count follows the stored flags, while canShow() would now
  // look at the media list.
  EXPECT_EQ(p->number_of_rows(*p->tableView(), 0), 3);
}

TEST_F(RelatedPanelTest, TheFullScreenPanelOpensItFromItsRelatedButton) {
  VmpInstallPlayerSidePanels();
  // Both installers run before the big panel is made, so that it can create its side panels from
  // the stored factories.
  VmpInstallRelatedPanelInPlayer();
  // With two related medias canShow() is true, which the enabled button checked below depends on.
  openMedia(2);
  auto big = VmpPlayerBigPanelView::make({0, 0, 1024, 768}, 0);
  rootView().add_subview(big);
  ASSERT_TRUE(big->recommendView);
  EXPECT_EQ(big->recommendView->class_name(), "VmpUIRelativeInPlayer");
  big->recommendBtnEnabled();
  ASSERT_TRUE(big->recommendBtn->enabled());
  big->recommendBtn->send_actions(pui::ControlEvent::kTouchUpInside);
  pump();
  EXPECT_FALSE(big->recommendView->hidden());
  EXPECT_TRUE(big->recommendBtn->selected());
  big->recommendBtn->send_actions(pui::ControlEvent::kTouchUpInside);
  EXPECT_TRUE(big->recommendView->hidden()) << "a second press closes it";
  // The factory slot outlives the test, so it is emptied to keep this panel out of later tests.
  VmpPlayerRelatedPanelMaker() = nullptr;
}

} // namespace ui_relative_in_player_test
