// The local episode panel over finished downloads in the task store while
// one of them plays: grid and list rows, the playing mark following the
// media page's current-play change, taps, and the more button's request.
#include "app/UI/Player/VmpUILocalEpisodeInPlayer.h"

#include "app/Download/VmpTaskEntity.h"
#include "app/Download/VmpTaskManager.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "app/UI/Player/VmpPlayerUIController.h"
#include "app/UI/Player/VmpUILocalEpisodeInPlayerCells.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

namespace ui_local_episode_in_player_test {

namespace pui = platform::ui;
namespace pf = platform::foundation;
using namespace vmp_test;

const pui::Color kOrange = pui::Color::rgba(247 / 255.0, 99 / 255.0, 0);

class LocalEpisodePanelTest : public PlayTaskTest {
protected:
  LocalEpisodePanelTest() {
    VmpTaskManager::clearLists();
    VmpPlayManager::releaseInstance();
    m_mgr = VmpPlayManager::sharedInstance();
    m_mgr->setPlayerUIdelegate(ui);
  }
  ~LocalEpisodePanelTest() override {
    m_mgr->quitPlay();
    pump();
    VmpPlayManager::releaseInstance();
    VmpTaskManager::clearLists();
  }
  // Finished downloads of media "m1" numbered `nums`, in the store.
  void store(const std::vector<std::string>& nums, const std::string& channel = "c9") {
    VmpTaskManager manager;
    for (const auto& num : nums) {
      auto t = VmpTaskEntity::create();
      t->mediaId = "m1";
      t->channelId = channel;
      t->episodeId = "e" + num;
      t->episodeName = "第" + num + "集";
      t->setEpisodeNum(num);
      t->hashId = std::string(39, 'a') + num.back();
      t->downloadState = kDownloadStateFinished;
      manager.addTask(t);
      m_tasks.push_back(t);
    }
  }
  std::shared_ptr<VmpUILocalEpisodeItemInPlayer> gridItem(pui::TableView& table, int row, int i) {
    auto cell =
        std::dynamic_pointer_cast<VmpUIGridLocalEpisodeInPlayerCell>(table.cell_for_row({0, row}));
    return cell ? cell->buttons[static_cast<std::size_t>(i)] : nullptr;
  }
  static bool marked(const VmpUILocalEpisodeItemInPlayer& item) {
    return item.selectedBackground->hidden() == false && item.normalBackground->hidden() &&
           item.label->text_color() == kOrange;
  }

  std::shared_ptr<VmpPlayManager> m_mgr;
  std::vector<std::shared_ptr<VmpTaskEntity>> m_tasks;
};

TEST_F(LocalEpisodePanelTest, GridMarksThePlayingEpisodeAndFollowsTheCurrentPlayChange) {
  store({"1", "2", "3", "4", "5", "6", "7"});
  m_mgr->playLocalMedia(m_tasks[5]);
  ASSERT_TRUE(VmpUILocalEpisodeInPlayer::canShowedNow());
  // A table one row high: the playing row scrolls to its top.
  auto panel = VmpUILocalEpisodeInPlayer::make({0, 0, 347, 120});
  panel->show();
  auto& table = *panel->tableView();
  ASSERT_EQ(table.number_of_rows(0), 2);
  EXPECT_EQ(table.rect_for_row({0, 1}), (pui::Rect{0, 50, 331, 50}));
  EXPECT_EQ(table.content_offset().y, 50);
  auto six = gridItem(table, 1, 0);
  ASSERT_TRUE(six);
  EXPECT_EQ(six->identifier(), "localEpisode:6");
  EXPECT_TRUE(marked(*six));
  EXPECT_FALSE(gridItem(table, 1, 1)->hidden());
  EXPECT_TRUE(gridItem(table, 1, 2)->hidden()) << "rows hold the tasks that exist";
  EXPECT_EQ(gridItem(table, 1, 2)->identifier(), "");

  // Tapping the episode that plays does nothing; another one plays.
  six->onClicked();
  EXPECT_EQ(m_mgr->localCurrentPlayTask(), m_tasks[5]);
  gridItem(table, 1, 1)->onClicked();
  EXPECT_EQ(m_mgr->localCurrentPlayTask(), m_tasks[6]);
  // The marks follow the media page's current-play change.
  EXPECT_TRUE(marked(*six));
  VmpAppStores::center().post("VmpCurrentPlayVideoChanged");
  EXPECT_FALSE(marked(*six));
  EXPECT_FALSE(six->normalBackground->hidden());
  EXPECT_EQ(six->label->text_color(), pui::Color::white());
  EXPECT_TRUE(marked(*gridItem(table, 1, 1)));
}

TEST_F(LocalEpisodePanelTest, DateNumberedEpisodesAreAListAndAMixedListStaysAGrid) {
  store({"20260301", "20260302"});
  m_mgr->playLocalMedia(m_tasks[1]);
  auto panel = VmpUILocalEpisodeInPlayer::make({0, 0, 347, 400});
  panel->show();
  auto& table = *panel->tableView();
  ASSERT_EQ(table.number_of_rows(0), 2);
  EXPECT_EQ(table.rect_for_row({0, 1}).size.height, 89);
  // One row a task, in the order the store lists them; the playing one marked.
  const auto& listed = panel->episodeData();
  ASSERT_EQ(listed.size(), 2u);
  for (int r = 0; r < 2; ++r) {
    auto row =
        std::dynamic_pointer_cast<VmpUIListLocalEpisodeInPlayerCell>(table.cell_for_row({0, r}));
    ASSERT_TRUE(row);
    const auto& task = listed[static_cast<std::size_t>(r)];
    EXPECT_EQ(row->item->labelName->text(), task->episodeNum());
    EXPECT_EQ(row->item->labelDesc->text(), "第" + task->episodeNum() + "集");
    EXPECT_EQ(row->item->selectedimage->hidden(), task != m_tasks[1]) << r;
  }
  EXPECT_EQ(panel->dataSource()->currentPlayIndexPath().row, listed[0] == m_tasks[1] ? 0 : 1);

  // The first task decides: a plain number first makes the whole list a grid.
  VmpTaskManager::clearLists();
  m_tasks.clear();
  store({"3", "20260305"});
  m_mgr->playLocalMedia(m_tasks[0]);
  panel->show();
  ASSERT_EQ(table.number_of_rows(0), 1);
  EXPECT_EQ(gridItem(table, 0, 1)->label->text(), "20260305 第20260305集");
}

// The list keeps its place in the panel: 16 points in from the left, 10
// from the top, flush right, 60 above the foot (the more button's strip),
// also when the panel changes size; a white vertical indicator only, and
// one finger at a time.
TEST_F(LocalEpisodePanelTest, TheListKeepsItsInsetsWhenThePanelIsResized) {
  auto panel = VmpUILocalEpisodeInPlayer::make({0, 0, 347, 400});
  auto& table = *panel->tableView();
  EXPECT_EQ(table.frame(), (pui::Rect{16, 10, 331, 330}));
  panel->set_frame({0, 0, 400, 600});
  panel->layout_if_needed();
  EXPECT_EQ(table.frame(), (pui::Rect{16, 10, 384, 530}));
  EXPECT_EQ(table.indicator_style(), pui::ScrollIndicatorStyle::kWhite);
  EXPECT_FALSE(table.shows_horizontal_scroll_indicator());
  EXPECT_TRUE(table.shows_vertical_scroll_indicator());
  EXPECT_FALSE(table.multiple_touch_enabled());
}

TEST_F(LocalEpisodePanelTest, MoreButtonAsksForTheMediaPageWithThePanelAsObject) {
  store({"1", "2"}, "");
  m_mgr->playLocalMedia(m_tasks[0]);
  auto panel = VmpUILocalEpisodeInPlayer::make({0, 0, 347, 400});
  std::vector<pf::Notification> posted;
  auto token = std::make_shared<int>(0);
  pf::NotificationCenter::default_center().add_observer(
      token, VmpPlayerUIController::kLocalListNotification,
      [&](const pf::Notification& n) { posted.push_back(n); });
  panel->moreButtonClicked();
  EXPECT_TRUE(posted.empty()) << "nothing before the first show";
  panel->show();
  panel->moreButtonClicked();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].object.object(), std::static_pointer_cast<pf::Object>(panel));
  EXPECT_EQ(posted[0].user_info.at(VmpPlayerUIController::kLocalListMid).to_string(), "m1");
  EXPECT_EQ(posted[0].user_info.at(VmpPlayerUIController::kLocalListMType).to_string(), "mplay");
  EXPECT_EQ(posted[0].user_info.at(VmpPlayerUIController::kLocalListChannelId).to_string(), "");
}

} // namespace ui_local_episode_in_player_test
