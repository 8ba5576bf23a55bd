/*
 * Drives the episodes tab, its list and grid cells and its data source against faked replies. The
 * tab tests open a tab on the shared model, answer the requests by key (138 profile, 139 episodes,
 * 140 highlights), and then check the table, the mark and the recorded plays. Replies must be
 * given in the chain's order, because the tab asks for episodes after the profile has come. The
 * cell and data source tests skip that chain and call the objects directly.
 */
#include "app/UI/Media/VMViewControllerEpisode.h"

#include "app/UI/Media/VmpEpisodeCells.h"
#include "app/UI/Media/VmpMediaPageTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pui = platform::ui;
using Info = VmpCurrentPlayVideoInfo;

namespace {

class EpisodeTabTest : public MediaPageTest {
protected:
  // A media page's model and the tab on screen; its chain asks for the
  // profile first.
  std::shared_ptr<VMViewControllerEpisode> open() {
    // The model is started before the tab exists, since the tab works on the shared instance as
    // soon as it appears.
    model()->setTemplate("mplay");
    model()->start();
    auto tab = std::make_shared<VMViewControllerEpisode>("m1");
    rootView().add_subview(tab->view());
    // The appearance calls are made by hand because no parent controller forwards them here; they
    // lead to view_will_appear, where the load chain gets its start.
    tab->begin_appearance_transition(true, false);
    tab->end_appearance_transition();
    pump();
    return tab;
  }
  void load(const std::shared_ptr<VmpEntityMediaEpisodes>& list) {
    // The order matters: the episodes request that the second answer belongs to is sent while the
    // first is handled.
    answer(138, ok(profile()));
    answer(139, ok(list));
  }
  // Reads the grid as text, one entry for each button that is not hidden, with "*" after a
  // selected one. A marked first episode reads "1*".
  static std::vector<std::string> titles(const std::shared_ptr<VMViewControllerEpisode>& tab) {
    std::vector<std::string> out;
    // Cells are made during layout, so without this the list could show the state before the last
    // reload.
    tab->vmUITableView()->layout_if_needed();
    for (const auto& cell : tab->vmUITableView()->visible_cells())
      if (auto grid = std::dynamic_pointer_cast<VmpCellGrid>(cell))
        for (const auto& b : grid->btnArr())
          if (!b->hidden()) out.push_back(b->button()->title(pui::ControlState::kNormal) + (b->button()->selected() ? "*" : ""));
    return out;
  }
};

} // namespace

TEST_F(EpisodeTabTest, GridOfTwelveAndTwoTrailersPlaysThroughTheModel) {
  auto tab = open();
  auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].key, 138u) << "the chain starts at the profile";
  load(episodes(12, 2));
  // 12 + 2 entries at five a row give (14 + 4) / 5 = 3.
  EXPECT_EQ(tab->tableDataSource()->gridRows(), 3);
  EXPECT_EQ(tab->vmUITableView()->number_of_rows(0), 3);
  EXPECT_EQ(m_plays.back(), "media m1 - ") << "the model picks the first play";
  // Before the player reports anything the first episode is drawn current.
  auto t = titles(tab);
  // Three rows have fifteen places; the one past the last trailer is hidden and not counted.
  ASSERT_EQ(t.size(), 14u);
  EXPECT_EQ(t[0], "1*");
  // Item 12 is the first trailer, and its button has no title.
  EXPECT_EQ(t[12], "");

  // The player reports episode 3: marked and scrolled to.
  VmpAppStores::center().post(VmpMediaPageNotification::kNewEpisodeBeginPlay, {},
                              {{"episodeId", platform::foundation::Value("e3")}});
  // Episode "e3" is at index 2. The path keeps the item index even in a grid, so it is not turned
  // into a table row.
  EXPECT_EQ(tab->currentIndexPath(), (pui::IndexPath{0, 2}));
  t = titles(tab);
  EXPECT_EQ(t[2], "3*");
  EXPECT_EQ(t[0], "1");

  // Taps: the playing one does nothing, another asks the model, a trailer
  // plays as a trailer.
  const auto plays = m_plays.size();
  tab->TapItem(2);
  EXPECT_EQ(m_plays.size(), plays);
  tab->TapItem(3);
  EXPECT_EQ(m_plays.back(), "media m1 e4 ");
  // Item 13 lies past the twelve episodes, so it is trailer index 13 - 12 = 1, whose id is "p2".
  tab->TapItem(13);
  EXPECT_EQ(m_plays.back(), "video m1 p2 of 2");
  EXPECT_EQ(tab->currentIndexPath(), (pui::IndexPath{0, 13})) << "trailer 1 after twelve episodes";
  // The highlights request went out after the episodes.
  EXPECT_EQ(sent().back().key, 140u);
}

TEST_F(EpisodeTabTest, ListRowsAndHeightsAndHighlights) {
  auto tab = open();
  auto list = episodes(2, 1, "list");
  (*list->episodes)[1]->setNum("20260301");
  load(list);
  auto& table = *tab->vmUITableView();
  EXPECT_EQ(table.number_of_rows(0), 3);
  // This episode's number is below 100, so its row gets the lower height.
  EXPECT_EQ(tab->height_for_row(table, {0, 0}), 65);
  EXPECT_EQ(tab->height_for_row(table, {0, 1}), 86) << "a dated issue";
  EXPECT_EQ(table.number_of_rows(1), 0) << "no highlights, no header";
  answer(140, ok(videos<std::shared_ptr<VmpEntityMediaAdvance>>({"h1", "h2"})));
  // The header row depends on the clips alone, so it appears in the same reload as they do.
  EXPECT_EQ(table.number_of_rows(1), 1);
  EXPECT_EQ(table.number_of_rows(2), 2);
  EXPECT_TRUE(tab->isAddBottomRefreshView(table));
  tab->did_select_row(table, {2, 1});
  EXPECT_EQ(m_plays.back(), "video m1 h2 of 2");
  // A list row of the first episode plays even before anything is marked.
  const auto plays = m_plays.size();
  tab->did_select_row(table, {0, 0});
  EXPECT_EQ(m_plays.size(), plays + 1);

  // An unknown template shows no episodes.
  answer(139, ok(episodes(3, 0, "strip")));
  EXPECT_EQ(table.number_of_rows(0), 0);
}

TEST_F(EpisodeTabTest, FailedEpisodesShowTheCoverAndStillTryToPlay) {
  auto tab = open();
  answer(138, ok(profile()));
  answer(139, failed());
  // The cover needs an empty episode list, which holds here because no earlier load filled it.
  EXPECT_TRUE(tab->coverViewIsShow(*tab->vmUITableView()));
  EXPECT_FALSE(tab->isLoading());
  EXPECT_EQ(m_plays.back(), "media m1 - ");
  // Retry restarts at the profile step, which the model has: episodes again.
  tab->retryButtonDown();
  EXPECT_EQ(sent().back().key, 139u);
}

// A list row is laid out at a fresh cell's 320 by 44, whatever the row's
// width: the download mark 36 points from that width's end, the background
// "episode_movie" stretched with 2-point caps.
TEST_F(MediaPageTest, ListRowIsLaidOutAtTheFreshCellsSize) {
  auto row = VmpCellListDownload::create("download");
  auto episode = (*episodes(1)->episodes)[0];
  episode->isSelected = true;
  row->enable = true;
  row->setEpisode(episode);
  ASSERT_FALSE(row->downloadimage()->hidden());
  const auto mark = row->downloadimage()->frame(), name = row->labelName()->frame();
  // The mark starts at x 320 - 36 = 284 and is centred at y (44 - 12) / 2 = 16.
  EXPECT_EQ(mark, (pui::Rect{320 - 36, (44 - 12) / 2, 16, 12}));
  EXPECT_EQ(name.size.width, 320 - 40);
  auto background =
      std::dynamic_pointer_cast<pui::ImageView>(row->content_view()->subviews().front());
  ASSERT_TRUE(background && background->image());
  EXPECT_EQ(background->frame().size.width, 320);
  EXPECT_EQ(background->image()->cap_insets().left, 2);
  EXPECT_EQ(background->image()->cap_insets().top, 2);
}

// In these cases a third argument above 0 adds "t" to the suffix and a fourth above 0 adds "l",
// with "l" first when both apply. The first argument switches to the download names, the second
// between normal and disable.
TEST(EpisodeCells, BackgroundNamesByPlace) {
  EXPECT_EQ(VMEpisodeButton::backgroundName(false, true, 0, 0), "episode_normal");
  EXPECT_EQ(VMEpisodeButton::backgroundName(false, true, 2, 0), "episode_normal_t");
  EXPECT_EQ(VMEpisodeButton::backgroundName(false, false, 2, 0), "episode_disable_t");
  EXPECT_EQ(VMEpisodeButton::backgroundName(false, true, 0, 3), "episode_normal_l");
  EXPECT_EQ(VMEpisodeButton::backgroundName(false, true, 1, 1), "episode_normal_lt");
  EXPECT_EQ(VMEpisodeButton::backgroundName(true, false, 1, 1), "download_bg_disable_lt");
}

TEST_F(MediaPageTest, DownloadGridMarksAndTogglesWithoutItsOwner) {
  // The data source has no delegate here, so the clicks below must work with an expired weak
  // pointer.
  VMDataSourceEpisode ds;
  ds.isDownload = true;
  ds.templateType = "grid";
  auto list = episodes(7, 2);
  ds.dataSource = *list->episodes;
  ds.dataSourcePrevues = *list->prevues;
  (*list->episodes)[1]->isDownload = true;
  (*list->episodes)[2]->isSelected = true;
  auto tablePtr = std::make_shared<pui::TableView>(pui::Rect{0, 0, 420, 357});
  auto& table = *tablePtr;
  EXPECT_EQ(ds.gridRows(), 2) << "six a row, no trailers";
  // Seven episodes at six a row leave just item 6 for row 1, so its first button shows and its
  // second is hidden although two trailers exist.
  auto row = std::dynamic_pointer_cast<VmpCellGrid>(ds.cell_for_row(table, {0, 1}));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->btnArr()[0]->hidden());
  EXPECT_TRUE(row->btnArr()[1]->hidden()) << "past the episodes in download mode";
  auto first = std::dynamic_pointer_cast<VmpCellGrid>(ds.cell_for_row(table, {0, 0}));
  const auto& downloaded = first->btnArr()[1];
  // Episode index 1 was flagged as downloaded above: its mark shows, but it cannot be toggled.
  EXPECT_FALSE(downloaded->enable());
  EXPECT_FALSE(downloaded->downloadimage()->hidden());
  downloaded->buttonClick(); // disabled: nothing
  EXPECT_FALSE(downloaded->downloadimage()->hidden());
  const auto& free = first->btnArr()[0];
  EXPECT_TRUE(free->downloadimage()->hidden());
  free->buttonClick();
  EXPECT_FALSE(free->downloadimage()->hidden());
}
