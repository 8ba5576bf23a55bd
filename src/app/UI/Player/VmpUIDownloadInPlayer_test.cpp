// The player's download dialog and the local episode list over a page model
// of three episodes: the episode that plays is chosen at first, choices are
// counted on the start button (episodes with a download never count), the
// clarity is the configured download clarity, else the first; the local
// list's rows and the row of the episode that plays.

#include "app/UI/Player/VmpUIDownloadInPlayer.h"
#include "app/UI/Player/VmpUIDownloadItemsInPlayer.h"
#include "app/UI/Player/VmpUILocalEpisodeInPlayer.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/Download/VmpTaskEntity.h"
#include "app/Download/VmpTaskManager.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace pui = platform::ui;

// The page's download choice as the dialog sees it: the episode that plays is
// chosen at each show, the clarity is the configured one else the first, and
// a start records what it was given.
class FakeChoice : public VmpPlayerDownloadChoice {
public:
  // Both callbacks must be set before any use, since calling an empty std::function throws. The
  // fixture points them at the page, so changes a test makes there are seen at the next call.
  std::function<std::shared_ptr<VmpEntityMediaEpisodes>()> list;
  std::function<long()> playing;
  // One entry per start that had something to do: the number of episodes and the clarity code.
  std::vector<std::pair<std::size_t, std::string>> started;
  // Stands in for a store without downloads: each download mark is cleared, and the selection is
  // reduced to the episode at the playing index.
  void prepareForShowDownloadList() override {
    auto l = list();
    for (std::size_t i = 0; i < l->episodes->size(); ++i) {
      auto& e = (*l->episodes)[i];
      e->isDownload = false;
      e->isSelected = static_cast<long>(i) == playing();
    }
  }
  std::shared_ptr<VmpEntityMediaDefinition> firstBitrate() const override {
    auto l = list();
    // An empty list is ruled out first, because front() on it would be undefined.
    if (!l->definition || l->definition->empty()) return nullptr;
    for (const auto& d : *l->definition)
      if (d->code == VmpClientConfigManager::sharedInstance()->downloadRate()) return d;
    return l->definition->front();
  }
  // Tells "no episodes at all" (nullopt) from "none chosen" (an empty list); the dialog treats
  // both as zero.
  std::optional<Episodes> selectedForDownloadEpisodes() const override {
    auto l = list();
    if (!l->episodes || l->episodes->empty()) return std::nullopt;
    Episodes out;
    for (const auto& e : *l->episodes)
      if (e->isSelected && !e->isDownload) out.push_back(e);
    return out;
  }
  bool downloadSelectedEpisodesWithClarityCode(const std::string& code) override {
    // The selection is copied before any mark changes, so setting isDownload below does not
    // disturb the list being walked. It also makes the next count zero.
    const auto chosen = selectedForDownloadEpisodes();
    if (!chosen || chosen->empty()) return false;
    started.emplace_back(chosen->size(), code);
    for (const auto& e : *chosen)
      e->isDownload = true;
    return true;
  }
};

// A page with episodes e1 to e3 and the clarities "tv" and "hd", in that order, so "tv" is the
// fallback and "hd" has to be asked for.
class FakePage : public VmpPlayerEpisodeModel {
public:
  FakePage() {
    m_list->media = "m1";
    m_list->name = "剧";
    // The list is optional in the entity, so it has to be created before anything can be appended;
    // the same holds for the definitions below.
    m_list->episodes.emplace();
    for (int i = 1; i <= 3; ++i) {
      auto e = std::make_shared<VmpMediaEpisodeEntity>();
      e->episodeId = "e" + std::to_string(i);
      e->setNum(std::to_string(i));
      m_list->episodes->push_back(e);
    }
    m_list->definition.emplace();
    for (const char* code : {"tv", "hd"}) {
      auto d = std::make_shared<VmpEntityMediaDefinition>();
      d->code = code;
      d->name = std::string(code) == "tv" ? "标清" : "高清";
      m_list->definition->push_back(d);
    }
  }
  std::shared_ptr<VmpEntityMediaEpisodes> mediaEpisodes() const override { return m_list; }
  long currentPlayIndex() const override { return playing; }
  void changePlay(long) override {}
  VmpPlayerDownloadChoice* downloadChoice() const override { return &m_choice; }
  std::shared_ptr<VmpEntityMediaEpisodes> m_list = std::make_shared<VmpEntityMediaEpisodes>();
  long playing = 0;
  // Mutable because downloadChoice() is const yet hands out a pointer through which downloads are
  // started.
  mutable FakeChoice m_choice;
};

class DownloadDialogTest : public ::testing::Test {
protected:
  // m_page is declared further down but is already built here, as member initialisers run before
  // the constructor's body.
  DownloadDialogTest() {
    VmpTaskManager::clearLists();
    // The model's current page is a weak pointer, so the fixture's m_page is what keeps the page
    // alive during a test.
    VmpPlayerEpisodeModel::current() = m_page;
    // The page is captured as a raw pointer because it owns the choice that stores the lambda; a
    // shared one would form a cycle.
    m_page->m_choice.list = [page = m_page.get()] { return page->m_list; };
    m_page->m_choice.playing = [page = m_page.get()] { return page->playing; };
  }
  // Page and configuration are shared by the whole process, so both are dropped here to keep one
  // test's download rate from reaching the next.
  ~DownloadDialogTest() override {
    VmpPlayerEpisodeModel::current().reset();
    VmpClientConfigManager::releaseInstance();
  }
  std::shared_ptr<FakePage> m_page = std::make_shared<FakePage>();
};

TEST_F(DownloadDialogTest, ChoicesAreCountedOnTheStartButton) {
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  ASSERT_TRUE(dialog->canShowed());
  // Set before show(), which chooses the playing episode; index 1 makes the second one the single
  // choice.
  m_page->playing = 1;
  dialog->show();
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载（1）")
      << "the episode that plays is chosen";
  EXPECT_TRUE(dialog->startDownloadButton()->enabled());
  auto& episodes = *m_page->m_list->episodes;
  EXPECT_TRUE(episodes[1]->isSelected);
  // The flags are changed directly, without a tap, so it is the posted notification that makes the
  // dialog count again. All three are selected now, but the third has a download, which leaves 2.
  episodes[0]->isSelected = true;
  episodes[2]->isSelected = true;
  episodes[2]->isDownload = true; // already has a download: never counted
  platform::foundation::NotificationCenter::default_center().post(
      VmpUIDownloadInPlayer::kCellSelected);
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载（2）");
  for (auto& e : episodes)
    e->isSelected = false;
  platform::foundation::NotificationCenter::default_center().post(
      VmpUIDownloadInPlayer::kCellSelected);
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载");
  EXPECT_FALSE(dialog->startDownloadButton()->enabled());
  // A new show clears the choices and marks downloads from the store (none).
  dialog->show();
  // The playing index is still 1, so the new show leaves exactly one episode chosen, and the mark
  // set on the third is gone.
  EXPECT_FALSE(episodes[2]->isDownload);
  EXPECT_EQ(m_page->m_choice.selectedForDownloadEpisodes()->size(), 1u);
  // The start hands the choice to the page at the dialog's clarity.
  dialog->onStartDownloadButtonClicked();
  // One episode at "tv", the first clarity in the list. It is marked as downloaded by the start,
  // so the label falls back to its text without a number.
  EXPECT_EQ(m_page->m_choice.started, (std::vector<std::pair<std::size_t, std::string>>{{1, "tv"}}));
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载");
}

TEST_F(DownloadDialogTest, ClarityIsTheConfiguredOneElseTheFirstAndTheUsersChoiceStays) {
  // Configured before the first show, as the dialog asks for a clarity just while it holds none.
  // "hd" is second in the list, so finding it rules out the fallback.
  VmpClientConfigManager::sharedInstance()->setDownloadRate(std::string("hd"));
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  dialog->show();
  ASSERT_TRUE(dialog->currentBitrate());
  EXPECT_EQ(dialog->currentBitrate()->code, "hd");
  dialog->onBitrateButtonClicked();
  EXPECT_TRUE(dialog->bitratePanelOpen());
  // Called directly in place of a tapped row; it closes the chooser opened above.
  dialog->onSelected((*m_page->m_list->definition)[0]);
  EXPECT_FALSE(dialog->bitratePanelOpen());
  dialog->show();
  EXPECT_EQ(dialog->currentBitrate()->code, "tv") << "a clarity the user chose stays chosen";
  // A rate missing from the list would fall back to the first clarity, but the list is emptied as
  // well, so there is nothing to fall back to. A new dialog is needed because the old one keeps
  // its clarity.
  VmpClientConfigManager::sharedInstance()->setDownloadRate(std::string("4k"));
  m_page->m_list->definition->clear();
  auto fresh = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  fresh->show();
  EXPECT_FALSE(fresh->currentBitrate()) << "a media without clarities";
}

TEST_F(DownloadDialogTest, NothingToShowWithoutEpisodesAndNothingStartsWithoutAChoice) {
  m_page->m_list->episodes->clear();
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  EXPECT_FALSE(dialog->canShowed());
  // show() returns at once here, so the label still has the text given while building.
  dialog->show();
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载");
  // The selection is nullopt, so the fake refuses before recording anything.
  dialog->onStartDownloadButtonClicked();
  EXPECT_TRUE(m_page->m_choice.started.empty());
}

// The items carry the pictures of their state: chosen, downloaded, or
// neither; a downloaded episode cannot be chosen and posts nothing.
TEST_F(DownloadDialogTest, GridAndListItemsShowTheirChoiceWithPictures) {
  // The template is set before the show, whose reload builds the table from it.
  m_page->m_list->mediaTemplate = "grid";
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  dialog->show(); // the first episode plays: chosen
  auto& episodes = *m_page->m_list->episodes;
  // Marked after show(), since the preparation there clears download marks.
  episodes[2]->isDownload = true;
  auto& table = *dialog->tableView();
  // Five items fit in a grid row, so three episodes need one.
  ASSERT_EQ(table.number_of_rows(0), 1);
  table.layout_if_needed();
  auto row = std::dynamic_pointer_cast<VmpUIGridEpisodeInPlayerCell>(table.cell_for_row({0, 0}));
  ASSERT_TRUE(row);
  // Slot i of the first row stands for episode i; the cast gives null if the slot holds another
  // kind of item, which the assertion below catches.
  auto item = [&](int i) {
    return std::dynamic_pointer_cast<VmpUIDownloadGridItemInPlayer>(
        row->buttons[static_cast<size_t>(i)]);
  };
  ASSERT_TRUE(item(0) && item(1) && item(2));
  EXPECT_EQ(item(0)->selectImage->image(),
            VmpEpisodePanelPictures::named("player_download_selected"));
  EXPECT_EQ(item(0)->alreadyDownload->image(),
            VmpEpisodePanelPictures::named("player_already_download"));
  ASSERT_TRUE(item(0)->selectImage->image());
  EXPECT_EQ(item(0)->selectImage->frame(), (pui::Rect{31, 31, 16, 16})) << "bottom right corner";
  EXPECT_FALSE(item(0)->selectImage->hidden());
  EXPECT_FALSE(item(0)->selectedBackground->hidden());
  EXPECT_TRUE(item(0)->normalBackground->hidden());
  // Refreshing makes the item read its episode's flags again.
  item(2)->refreshWithIndex(2);
  EXPECT_FALSE(item(2)->alreadyDownload->hidden());
  EXPECT_TRUE(item(2)->selectImage->hidden());
  int posted = 0;
  // The token has no content of interest: the observer is tied to its lifetime and later removed
  // by its address.
  auto token = std::make_shared<int>(0);
  platform::foundation::NotificationCenter::default_center().add_observer(
      token, VmpUIDownloadInPlayer::kCellSelected,
      [&](const platform::foundation::Notification&) { ++posted; });
  item(2)->onClicked();
  EXPECT_EQ(posted, 0) << "a downloaded episode stays as it is";
  EXPECT_FALSE(episodes[2]->isSelected);
  // The tap flips the episode's flag and posts once. The dialog hears the same notification, so
  // its label goes to 2: the playing episode and this one.
  item(1)->onClicked();
  EXPECT_EQ(posted, 1);
  EXPECT_TRUE(episodes[1]->isSelected);
  EXPECT_FALSE(item(1)->selectImage->hidden());
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载（2）");
  // The handler refers to the local counter, so it is removed while that still exists.
  platform::foundation::NotificationCenter::default_center().remove_observer(token.get());

  // List items: a date-style number over the name, 69 high; a plain one 45.
  episodes[0]->setNum("20260301");
  episodes[0]->name = "开播";
  episodes[1]->name = "第二集";
  // Made 45 high on purpose: the dated episode has to make it grow to 69.
  auto list = VmpUIDownloadListItemInPlayer::make({0, 0, 293, 45});
  list->refreshWithIndex(0);
  EXPECT_EQ(list->frame().size.height, 69);
  EXPECT_EQ(list->labelName->text(), "20260301");
  EXPECT_EQ(list->labelDesc->text(), "开播");
  // The mark is centred for the grown height: (69 - 16) / 2 is 26.5.
  EXPECT_EQ(list->selectImage->frame().origin.y, (69 - 16) / 2.0);
  EXPECT_EQ(list->identifier(), "dlEpisode:20260301");
  // The same item is used again for a plain episode, so it has to shrink back and hide the second
  // line left by the dated one.
  list->refreshWithIndex(1);
  EXPECT_EQ(list->frame().size.height, 45);
  EXPECT_EQ(list->labelName->text(), "第二集");
  EXPECT_TRUE(list->labelDesc->hidden());
  EXPECT_FALSE(list->selectImage->hidden()) << "episode 2 is chosen";
  // Index 7 is beyond the three episodes.
  list->refreshWithIndex(7);
  EXPECT_EQ(list->index, -1) << "nothing there";
}

// The clarity chooser: 50 points a row over its picture, its bottom 5 above
// the box, opened on the clarity in use; the arrow turns with it; a tapped
// row becomes the clarity and closes it.
TEST_F(DownloadDialogTest, TheClarityChooserOpensOnTheCurrentClarity) {
  // With "hd" in use the coloured row is the second, so a chooser that simply marked its first row
  // would fail.
  VmpClientConfigManager::sharedInstance()->setDownloadRate(std::string("hd"));
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  dialog->show();
  const auto closedArrow = dialog->bitrateImage()->transform();
  EXPECT_EQ(closedArrow, pui::AffineTransform::scale(1, -1))
      << "closed: the arrow points up, the way it opens";
  dialog->onBitrateButtonClicked();
  auto panel = dialog->bitratePanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(dialog->bitrateImage()->transform(), pui::AffineTransform::identity());
  // The box's top is at 600 - 13 - 29 = 558 and the chooser's bottom 5 above it, at 553. Two rows
  // of 50 put its top at 453.
  EXPECT_EQ(panel->frame(), (pui::Rect{85, 600 - 13 - 29 - 5 - 100, 63, 100}));
  ASSERT_TRUE(panel->frameView()->image());
  // The clarity frame's picture, stretched between its caps (10, 2, 10, 2).
  EXPECT_EQ(panel->frameView()->image()->cap_insets(), (pui::EdgeInsets{10, 2, 10, 2}));
  // The picture is looked up here without the ".png" the panel uses, so the two names have to lead
  // to pictures of equal width.
  EXPECT_EQ(panel->frameView()->image()->width(),
            VmpEpisodePanelPictures::named("player_download_bitrate_backgroud")->width());
  panel->tableView()->layout_if_needed();
  auto tv =
      std::dynamic_pointer_cast<VmpUIBitrateInPlayerCell>(panel->tableView()->cell_for_row({0, 0}));
  auto hd =
      std::dynamic_pointer_cast<VmpUIBitrateInPlayerCell>(panel->tableView()->cell_for_row({0, 1}));
  ASSERT_TRUE(tv && hd);
  EXPECT_EQ(panel->tableView()->rect_for_row({0, 1}).size.height, 50);
  EXPECT_EQ(hd->label()->text(), "高清");
  EXPECT_EQ(hd->label()->text_color(), pui::Color::rgba(247 / 255.0, 100 / 255.0, 0))
      << "the clarity in use";
  EXPECT_EQ(tv->label()->text_color(), pui::Color::rgba(209 / 255.0, 209 / 255.0, 210 / 255.0));
  // Runs the whole chain: the cell tells the panel, the panel tells the dialog, and the dialog
  // takes the clarity and closes the chooser. The local pointers keep panel and cells alive
  // meanwhile.
  tv->onClicked();
  EXPECT_FALSE(dialog->bitratePanelOpen());
  EXPECT_EQ(dialog->currentBitrate()->code, "tv");
  EXPECT_EQ(dialog->bitrateLabel()->text(), "标清");
  EXPECT_EQ(dialog->bitrateImage()->transform(), closedArrow);
  // Without a clarity there is nothing to choose from.
  EXPECT_FALSE(VmpUIBitratePanelInPlayer::showWithFrame({0, 100, 63, 101}, nullptr));
}

TEST(LocalEpisodeList, RowsAndThePlayingRow) {
  auto task = [](const std::string& id, const std::string& num) {
    auto t = VmpTaskEntity::create();
    t->episodeId = id;
    t->setEpisodeNum(num);
    return t;
  };
  std::vector<std::shared_ptr<VmpTaskEntity>> seven;
  for (int i = 1; i <= 7; ++i)
    seven.push_back(task("e" + std::to_string(i), std::to_string(i)));
  // Seven episodes at five a row take two rows; as a list they take one row each.
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::rowCount(7, false), 2);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::rowCount(7, true), 7);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::rowCount(0, false), 0);
  // The sixth task has index 5, and 5 / 5 puts it in row 1. A task that is not in the list and a
  // null one both give row 0.
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::currentPlayRow(seven, seven[5]), 1);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::currentPlayRow(seven, task("gone", "9")), 0);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::currentPlayRow(seven, nullptr), 0);
  // Dated numbers are shown as a list, so the row equals the index; in a grid of five the second
  // task would be in row 0.
  std::vector<std::shared_ptr<VmpTaskEntity>> dated{task("d1", "20260301"), task("d2", "20260302")};
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::currentPlayRow(dated, dated[1]), 1);
}

} // namespace
