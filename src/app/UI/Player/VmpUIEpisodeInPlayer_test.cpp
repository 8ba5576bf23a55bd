// The player's episode panel over a page model: grid and list rows of
// episodes and trailers, the highlight clips under "相关视频", the entry that
// plays marked and scrolled to (episode, trailer or clip), taps that play an
// episode, a trailer or a clip, and the download mode of the same table.

#include "app/UI/Player/VmpUIDownloadItemsInPlayer.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"
#include "app/UI/Player/VmpUIEpisodeInPlayerCells.h"

#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

namespace {

namespace pui = platform::ui;

class Page : public VmpPlayerEpisodeModel {
public:
  Page(int episodes, int trailers, int clips, const std::string& tmpl) {
    list->mediaTemplate = tmpl;
    list->episodes.emplace();
    for (int i = 1; i <= episodes; ++i) {
      auto e = std::make_shared<VmpMediaEpisodeEntity>();
      e->episodeId = "e" + std::to_string(i);
      e->setNum(std::to_string(i));
      e->name = "第" + std::to_string(i) + "集";
      list->episodes->push_back(e);
    }
    list->prevues.emplace();
    for (int i = 1; i <= trailers; ++i) {
      auto p = std::make_shared<VmpEntityMediaPrevue>();
      p->videoId = "p" + std::to_string(i);
      p->num = "预" + std::to_string(i);
      p->name = "预告" + std::to_string(i);
      list->prevues->push_back(p);
    }
    advance->videos.emplace();
    for (int i = 1; i <= clips; ++i) {
      auto c = std::make_shared<VmpEntityRelateVideo>();
      c->videoId = "c" + std::to_string(i);
      c->name = "花絮" + std::to_string(i);
      advance->videos->push_back(c);
    }
  }
  std::shared_ptr<VmpEntityMediaEpisodes> mediaEpisodes() const override { return list; }
  long currentPlayIndex() const override { return playing.type == 3 ? playing.index : -1; }
  void changePlay(long index) override { calls.push_back("episode:" + std::to_string(index)); }
  std::shared_ptr<VmpEntityMediaAdvance> mediaAdvance() const override { return advance; }
  PlayingEntry playingEntry() const override { return playing; }
  void startPlayMediaPrev(std::int64_t index) override {
    calls.push_back("trailer:" + std::to_string(index));
  }
  void startPlayMediaAdvance(std::int64_t index) override {
    calls.push_back("clip:" + std::to_string(index));
  }

  std::shared_ptr<VmpEntityMediaEpisodes> list = std::make_shared<VmpEntityMediaEpisodes>();
  std::shared_ptr<VmpEntityMediaAdvance> advance = std::make_shared<VmpEntityMediaAdvance>();
  PlayingEntry playing;
  std::vector<std::string> calls;
};

class EpisodePanelTest : public ::testing::Test {
protected:
  ~EpisodePanelTest() override { VmpPlayerEpisodeModel::current().reset(); }
  void use(std::shared_ptr<Page> page) {
    m_page = std::move(page);
    VmpPlayerEpisodeModel::current() = m_page;
  }
  // A table over the whole content, so every row is a visible cell.
  std::shared_ptr<pui::TableViewCell> cell(pui::TableView& table, int section, int row) {
    table.set_frame({0, 0, 315, 20000});
    table.set_content_offset({0, 0});
    table.layout_if_needed();
    return table.cell_for_row(pui::IndexPath{section, row});
  }
  std::shared_ptr<Page> m_page;
};

// The row and item pictures keep their edges when they fill an item of
// another size: stretched between their caps, not scaled whole.
TEST(EpisodePanelPictures, RowAndItemPicturesStretchBetweenTheirCaps) {
  const pui::EdgeInsets cell{2, 10, 2, 10};
  auto grid = VmpUIEpisodeGridItemInPlayer::make({0, 0, 96, 47});
  EXPECT_EQ(grid->normalBackground->image()->cap_insets(), cell);
  auto download = VmpUIDownloadGridItemInPlayer::make({0, 0, 96, 47});
  EXPECT_EQ(download->normalBackground->image()->cap_insets(), cell);
  EXPECT_EQ(download->selectedBackground->image()->cap_insets(), cell);
  // The older form, left and top caps of 2: the right and bottom caps are
  // the rest of the picture but one pixel.
  auto list = VmpUIEpisodeListItemInPlayer::make({0, 0, 400, 45});
  const auto& movie = *list->button->image();
  EXPECT_EQ(movie.cap_insets().left, 2);
  EXPECT_EQ(movie.cap_insets().top, 2);
  EXPECT_EQ(movie.cap_insets().right, movie.width() - 3);
  auto clip = VmpUIEpisodeMediaAdvanceItemInPlayer::make({0, 0, 400, 45});
  EXPECT_EQ(clip->button->image()->cap_insets().left, 2);
  EXPECT_EQ(VmpEpisodePanelPictures::capped("player_download_bitrate_backgroud.png", {10, 2, 10, 2})->cap_insets(),
            (pui::EdgeInsets{10, 2, 10, 2}));
}

TEST_F(EpisodePanelTest, GridRowsHoldEpisodesThenTrailersAndDownloadModeHidesTrailers) {
  use(std::make_shared<Page>(12, 3, 0, "grid"));
  auto panel = VmpUIEpisodeInPlayer::make({0, 0, 337, 600});
  ASSERT_TRUE(panel->canShowed());
  panel->show();
  auto& table = *panel->tableView();
  EXPECT_EQ(table.number_of_sections(), 1) << "no clips, no heading";
  ASSERT_EQ(table.number_of_rows(0), 3);
  auto last = std::dynamic_pointer_cast<VmpUIGridEpisodeInPlayerCell>(cell(table, 0, 2));
  ASSERT_TRUE(last);
  const char* names[] = {"episode:11", "episode:12", "prevue:预1", "prevue:预2", "prevue:预3"};
  for (int i = 0; i < 5; ++i) {
    auto item = std::dynamic_pointer_cast<VmpUIEpisodeGridItemInPlayer>(
        last->buttons[static_cast<size_t>(i)]);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->hidden());
    EXPECT_EQ(item->identifier(), names[i]);
    EXPECT_EQ(item->prevueImage->hidden(), i < 2) << "the trailer mark on trailers only";
  }
  // Download mode: the same rows, trailers hidden.
  auto ds = std::make_shared<VmpUIEpisodeDataSourceInPlayer>(true);
  auto downloads = std::make_shared<pui::TableView>(pui::Rect{0, 0, 315, 20000});
  downloads->set_data_source(ds);
  downloads->set_table_delegate(ds);
  ASSERT_EQ(downloads->number_of_rows(0), 3);
  auto row = std::dynamic_pointer_cast<VmpUIGridEpisodeInPlayerCell>(cell(*downloads, 0, 2));
  ASSERT_TRUE(row);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(row->buttons[static_cast<size_t>(i)]->hidden(), i >= 2) << i;
    EXPECT_TRUE(std::dynamic_pointer_cast<VmpUIDownloadGridItemInPlayer>(
        row->buttons[static_cast<size_t>(i)]));
  }
  EXPECT_FALSE(ds->currentPlayIndexPath());
}

TEST_F(EpisodePanelTest, TheEntryThatPlaysIsMarkedAndFound) {
  struct Case {
    const char* tmpl;
    int type;
    long index;
    std::optional<pui::IndexPath> path;
  };
  const Case cases[] = {
      {"grid", 4, 1, pui::IndexPath{0, 2}}, {"list", 4, 1, pui::IndexPath{0, 13}},
      {"grid", 3, 6, pui::IndexPath{0, 1}}, {"list", 3, 6, pui::IndexPath{0, 6}},
      {"grid", 5, 1, pui::IndexPath{2, 1}}, {"list", 5, 0, pui::IndexPath{2, 0}},
      {"grid", 1, 0, std::nullopt},         {"tiles", 3, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    use(std::make_shared<Page>(12, 3, 2, c.tmpl));
    m_page->playing = {c.type, c.index};
    VmpUIEpisodeDataSourceInPlayer ds(false);
    EXPECT_EQ(ds.currentPlayIndexPath(), c.path) << c.tmpl << " " << c.type;
  }
  // The marks: a playing trailer in the list, a playing clip.
  use(std::make_shared<Page>(12, 3, 2, "list"));
  m_page->playing = {4, 1};
  auto item = VmpUIEpisodeListItemInPlayer::make({0, 0, 293, 45});
  item->refreshWithIndex(13);
  EXPECT_TRUE(item->isPlaying());
  EXPECT_FALSE(item->selectedimage->hidden());
  EXPECT_FALSE(item->prevueImage->hidden());
  item->refreshWithIndex(12);
  EXPECT_FALSE(item->isPlaying()) << "another trailer";
  item->refreshWithIndex(1);
  EXPECT_FALSE(item->isPlaying()) << "the episode of the same index";
  m_page->playing = {5, 1};
  auto clip = VmpUIEpisodeMediaAdvanceItemInPlayer::make({0, 0, 293, 45});
  clip->refreshWithIndex(1);
  EXPECT_TRUE(clip->isPlaying());
  clip->refreshWithIndex(0);
  EXPECT_FALSE(clip->isPlaying());
}

TEST_F(EpisodePanelTest, ClipsFollowTheHeadingAndTapsPlayWhatWasTapped) {
  use(std::make_shared<Page>(12, 2, 2, "list"));
  m_page->playing = {5, 1};
  auto panel = VmpUIEpisodeInPlayer::make({0, 0, 337, 600});
  panel->show();
  auto& table = *panel->tableView();
  ASSERT_EQ(table.number_of_sections(), 3);
  EXPECT_EQ(table.number_of_rows(0), 14);
  EXPECT_EQ(table.number_of_rows(1), 1);
  EXPECT_EQ(table.number_of_rows(2), 2);
  EXPECT_GT(table.content_offset().y, 0) << "scrolled to the clip that plays";
  auto heading = cell(table, 1, 0);
  ASSERT_TRUE(heading);
  auto label = std::dynamic_pointer_cast<pui::Label>(
      heading->content_view()->view_with_identifier("relatedVideosHeading"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), VmpUIEpisodeDataSourceInPlayer::kHeading);
  auto item = [&](int section, int row) {
    auto c = std::dynamic_pointer_cast<VmpUIListEpisodeInPlayerCell>(cell(table, section, row));
    return c ? std::dynamic_pointer_cast<VmpUIEpisodeCommonItemInPlayer>(c->item) : nullptr;
  };
  for (auto [section, row] : {std::pair{0, 1}, std::pair{0, 13}, std::pair{2, 0}}) {
    auto it = item(section, row);
    ASSERT_TRUE(it) << section << "/" << row;
    it->onClicked();
  }
  EXPECT_EQ(m_page->calls, (std::vector<std::string>{"episode:1", "trailer:1", "clip:0"}));
  // An empty item plays nothing.
  auto empty = VmpUIEpisodeListItemInPlayer::make({0, 0, 293, 45});
  empty->refreshWithIndex(99);
  EXPECT_EQ(empty->index, -1);
  empty->onClicked();
  EXPECT_EQ(m_page->calls.size(), 3u);
}

// The list is pinned 22 points in from the panel's left and top and flush
// with its other edges, so it follows the panel's size; its light indicator
// runs down the dark panel only. The playing grid number keeps its grey on
// the orange square, centred both ways.
TEST_F(EpisodePanelTest, ListIsPinnedInsideThePanelAndThePlayingNumberKeepsItsColour) {
  use(std::make_shared<Page>(12, 0, 0, "grid"));
  auto panel = VmpUIEpisodeInPlayer::make({0, 0, 337, 600});
  auto& table = *panel->tableView();
  EXPECT_EQ(table.frame(), (pui::Rect{22, 22, 315, 578}));
  EXPECT_FALSE(table.translates_autoresizing_mask_into_constraints());
  panel->set_frame({0, 0, 337, 400});
  panel->layout_if_needed();
  EXPECT_EQ(table.frame(), (pui::Rect{22, 22, 315, 378})) << "the list follows the panel";
  EXPECT_EQ(table.indicator_style(), pui::ScrollIndicatorStyle::kWhite);
  EXPECT_TRUE(table.shows_vertical_scroll_indicator());
  EXPECT_FALSE(table.shows_horizontal_scroll_indicator());

  m_page->playing = {3, 4};
  auto item = VmpUIEpisodeGridItemInPlayer::make({0, 0, 47, 47});
  item->refreshWithIndex(4);
  ASSERT_TRUE(item->isPlaying());
  EXPECT_EQ(item->label->verticalAlignment(), 1);
  EXPECT_EQ(item->label->text_color(), pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0));
  EXPECT_EQ(item->label->background_color(),
            pui::Color::rgba(245 / 255.0, 100 / 255.0, 32 / 255.0));
  EXPECT_TRUE(item->normalBackground->hidden());
}

TEST_F(EpisodePanelTest, ListHeightsAndAnUnknownTemplate) {
  use(std::make_shared<Page>(2, 0, 0, "list"));
  (*m_page->list->episodes)[0]->setNum("120");
  VmpUIEpisodeDataSourceInPlayer ds(false);
  auto table = std::make_shared<pui::TableView>(pui::Rect{0, 0, 315, 600});
  EXPECT_EQ(ds.height_for_row(*table, {0, 0}), 89);
  EXPECT_EQ(ds.height_for_row(*table, {0, 1}), 65);
  auto item = VmpUIEpisodeListItemInPlayer::make({0, 0, 293, 45});
  item->refreshWithIndex(0);
  EXPECT_EQ(item->frame().size.height, 69);
  EXPECT_EQ(item->labelName->text(), "120");
  EXPECT_EQ(item->labelDesc->text(), "第1集");
  item->refreshWithIndex(1);
  EXPECT_EQ(item->frame().size.height, 45);
  EXPECT_EQ(item->labelName->text(), "第2集");
  EXPECT_TRUE(item->labelDesc->hidden());
  // Another template: episodes exist, so the panel opens, with an empty list.
  m_page->list->mediaTemplate = "tiles";
  auto panel = VmpUIEpisodeInPlayer::make({0, 0, 337, 600});
  EXPECT_TRUE(panel->canShowed());
  panel->show();
  EXPECT_EQ(panel->tableView()->number_of_rows(0), 0);
  EXPECT_EQ(VmpUIEpisodeInPlayer::episodeCellCount(11, "grid"), 3);
  EXPECT_EQ(VmpUIEpisodeInPlayer::episodeCellCount(10, "grid"), 2);
}

} // namespace

// The panel's table is laid out by the layout language: 22 points from the
// panel's left and top and flush with its right and foot, also after the
// panel is resized.
TEST(EpisodePanelLayout, TheTableKeepsItsInsetsWhenThePanelIsResized) {
  auto panel = VmpUIEpisodeInPlayer::make({0, 0, 400, 600});
  auto root = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 1024, 768});
  root->add_subview(panel);
  panel->layout_if_needed();
  EXPECT_EQ(panel->tableView()->frame(), (platform::ui::Rect{22, 22, 378, 578}));
  panel->set_frame({0, 0, 500, 700});
  panel->layout_if_needed();
  EXPECT_EQ(panel->tableView()->frame(), (platform::ui::Rect{22, 22, 478, 678}));
}
