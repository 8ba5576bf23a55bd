// The download screens over the real task store (rows seeded in the Media
// table): tiles per media in rows of three, the badge or play label, the
// texts of finished, paused and failed downloads, the title-bar buttons, edit
// mode, the empty cover, the episode screen's order and its deletion of the
// last episode, which also leaves the collection screen's list.

#include "app/UI/Download/VmpDownloadCollectionTableViewController.h"
#include "app/UI/Download/VmpDownloadSerailTableViewController.h"

#include "app/Download/VmpCollectionTask.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace vmp_test;
namespace pui = platform::ui;

namespace {

class DownloadScreensTest : public BridgeTest {
protected:
  DownloadScreensTest() { VmpDownloadTaskManager::releaseInstance(); }
  ~DownloadScreensTest() override {
    VmpDownloadTaskManager::releaseInstance();
    drain();
  }
  void seed(const std::string& media, const std::string& episode, int state, double progress = 500,
            const std::string& num = "1", double playable = 0) {
    VmpMediaTaskRecord r;
    r.episodeId = episode;
    r.hashId = std::string(39, 'a') + episode.back();
    r.mediaId = media;
    r.mediaName = "剧" + media;
    r.episodeName = "第" + num + "集";
    r.episodeNum = num;
    r.mediaSize = 1000;
    r.downloadProgress = progress;
    r.downloadState = state;
    r.addState = kTaskStateAdded;
    r.playableDuration = playable;
    VmpDbStatus status;
    m_db->synInDatabase(
        [&](VmpDatabase& db) { status = db.update(VmpMediaTableStatements::insert(r)); });
    ASSERT_TRUE(status.ok()) << status.message;
  }
  void load() {
    onTaskQueue([] { VmpTaskManager().loadAllTasks(); });
  }
  // The tile of `media` on the collection screen.
  static std::shared_ptr<VmpDownloadCollectionTableCellItem>
  tile(VmpDownloadCollectionTableViewController& page, const std::string& media) {
    auto& table = *page.tableView();
    for (int row = 0; row < page.number_of_rows(table, 0); ++row) {
      auto cell = std::dynamic_pointer_cast<VmpDownloadCollectionTableCell>(
          page.cell_for_row(table, {0, row}));
      for (std::size_t i = 0; i < 3; ++i)
        if (!cell->item(i)->hidden() && cell->item(i)->collectionTask()->mediaId == media)
          return cell->item(i);
    }
    return nullptr;
  }
};

TEST_F(DownloadScreensTest, CollectionTilesFollowTheirMediaAndTheTitleBarFollowsTheStore) {
  seed("m1", "e11", kDownloadStateFinished, 1000, "1");
  seed("m1", "e12", kDownloadStatePaused, 400, "2");
  seed("m1", "e13", kDownloadStatePaused, 0, "3");
  seed("m2", "e21", kDownloadStateFinished, 1000);
  seed("m3", "e31", kDownloadStatePaused, 250, "1", 12);
  seed("m4", "e41", kDownloadStatePaused, 50, "1", 8);
  for (const char* m : {"m5", "m6", "m7"})
    seed(m, std::string("e") + m, kDownloadStatePaused, 0);
  load();
  auto page = std::make_shared<VmpDownloadCollectionTableViewController>();
  page->view();
  auto& table = *page->tableView();
  ASSERT_EQ(page->allCollectionTasks()->size(), 7u);
  EXPECT_EQ(page->number_of_rows(table, 0), 3);
  auto last =
      std::dynamic_pointer_cast<VmpDownloadCollectionTableCell>(page->cell_for_row(table, {0, 2}));
  EXPECT_FALSE(last->item(0)->hidden());
  EXPECT_TRUE(last->item(1)->hidden());
  EXPECT_TRUE(last->item(2)->hidden());

  auto three = tile(*page, "m1");
  ASSERT_TRUE(three);
  EXPECT_FALSE(three->allDownloadNumView->hidden());
  EXPECT_EQ(three->allDownloadNumLabel->text(), "共下载3集");
  EXPECT_TRUE(three->playLabel->hidden());
  EXPECT_TRUE(three->downloadBtn->hidden());
  EXPECT_EQ(three->nameLabel->text(), "剧m1");

  auto finished = tile(*page, "m2");
  EXPECT_TRUE(finished->allDownloadNumView->hidden());
  EXPECT_EQ(finished->speedLabel->text(), "已下载100%");
  EXPECT_EQ(finished->playLabel->text(), "");
  EXPECT_TRUE(finished->progressView->hidden());
  EXPECT_TRUE(finished->maskView->hidden());
  EXPECT_TRUE(finished->downloadBtn->hidden());

  auto playable = tile(*page, "m3");
  EXPECT_EQ(playable->playLabel->text(), "播放");
  EXPECT_EQ(playable->speedLabel->text(), "已下载25%, 暂停中...");
  EXPECT_FALSE(playable->downloadBtn->hidden());
  EXPECT_FALSE(playable->showsPauseImage());
  EXPECT_EQ(tile(*page, "m4")->playLabel->text(), "下载5%即可播放");

  // A paused download anywhere: "全部开始"; edit mode shows the badges and
  // hides the download button; leaving the screen leaves edit mode.
  EXPECT_FALSE(page->downloadButton()->hidden());
  EXPECT_EQ(page->downloadButton()->title(platform::ui::ControlState::kNormal), "全部开始");
  page->deleteButtonDown();
  EXPECT_TRUE(page->isEditState());
  EXPECT_EQ(page->deleteButton()->title(platform::ui::ControlState::kNormal), "完成");
  EXPECT_TRUE(page->downloadButton()->hidden());
  EXPECT_FALSE(tile(*page, "m2")->deleteBtn->hidden());
  page->itemClick(*tile(*page, "m1"));
  EXPECT_FALSE(page->downloadSerailTableViewController()) << "a tap in edit mode opens nothing";
  page->begin_appearance_transition(true, false);
  page->end_appearance_transition();
  page->begin_appearance_transition(false, false);
  page->end_appearance_transition();
  EXPECT_FALSE(page->isEditState());
  EXPECT_TRUE(tile(*page, "m2")->deleteBtn->hidden());
}

TEST_F(DownloadScreensTest, EmptyStoreShowsTheCoverAndAFinishedStoreHidesTheDownloadButton) {
  {
    auto page = std::make_shared<VmpDownloadCollectionTableViewController>();
    page->view();
    EXPECT_TRUE(VMAboutDefaultView::coverViewIsShow(*page->tableView()));
    EXPECT_TRUE(page->deleteButton()->hidden());
  }
  seed("m1", "e1", kDownloadStateFinished, 1000);
  load();
  auto page = std::make_shared<VmpDownloadCollectionTableViewController>();
  page->view();
  EXPECT_FALSE(VMAboutDefaultView::coverViewIsShow(*page->tableView()));
  EXPECT_FALSE(page->deleteButton()->hidden());
  EXPECT_TRUE(page->downloadButton()->hidden());
}

// The episode screen keeps the opener's list: a refresh of the lists reloads
// the table from it and reads nothing from the store (an episode the opener
// left out stays out). Its view and table are 646 high.
TEST_F(DownloadScreensTest, EpisodeScreenRefreshKeepsTheOpenersList) {
  seed("m1", "e1", kDownloadStateFinished, 1000, "1");
  seed("m1", "e2", kDownloadStatePaused, 500, "2");
  load();
  const auto collections = VmpTaskManager::getAllCollectionTasks();
  ASSERT_EQ(collections.size(), 1u);
  auto page = VmpDownloadSerailTableViewController::init();
  page->setCollectionTask(collections.front());
  page->setAllTasks({collections.front()->allTasks().front()});
  page->view();
  EXPECT_EQ(page->view()->frame().size.height, 646);
  EXPECT_EQ(page->tableView()->frame().origin.y, 67);
  EXPECT_EQ(page->tableView()->frame().size.height, 646);
  VmpAppStores::center().post(VmpTaskManager::kRefreshUINotification);
  EXPECT_EQ(page->allTasks().size(), 1u);
  auto cell = std::dynamic_pointer_cast<VmpDownloadSerailTableCell>(
      page->cell_for_row(*page->tableView(), {0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->item(0)->hidden());
  EXPECT_TRUE(cell->item(1)->hidden());
}

TEST_F(DownloadScreensTest,
       EpisodeScreenListsInOrderShowsFailuresAndDeletingTheLastLeavesTheCollectionList) {
  seed("m1", "e2", kDownloadStateAddFailed, 0, "2");
  seed("m1", "e1", kDownloadStateFinished, 1000, "1");
  load();
  auto collections = std::make_shared<VmpDownloadCollectionTableViewController::Collections>(
      VmpTaskManager::getAllCollectionTasks());
  ASSERT_EQ(collections->size(), 1u);
  auto page = VmpDownloadSerailTableViewController::init();
  page->setCollectionTask(collections->front());
  page->setAllTasks(collections->front()->allTasks());
  page->setAllCollectionTasks(collections);
  page->view();
  auto cell = std::dynamic_pointer_cast<VmpDownloadSerailTableCell>(
      page->cell_for_row(*page->tableView(), {0, 0}));
  ASSERT_TRUE(cell);
  ASSERT_EQ(page->allTasks().size(), 2u);
  auto first = cell->item(0), second = cell->item(1);
  EXPECT_EQ(first->taskData()->episodeId, "e1");
  EXPECT_EQ(first->nameLabel->text(), "第1集");
  EXPECT_EQ(first->speedLabel->text(), "已下载100%");
  EXPECT_TRUE(first->downloadBtn->hidden());
  EXPECT_TRUE(cell->item(2)->hidden());
  // The failed episode shows its error in place of the play label and can be
  // started again from its button.
  EXPECT_TRUE(second->playLabel->hidden());
  EXPECT_FALSE(second->errorLabel->hidden());
  EXPECT_EQ(second->errorLabel->text(), second->taskData()->errorCodeText);
  EXPECT_FALSE(second->showsPauseImage());
  EXPECT_FALSE(page->downloadButton()->hidden());

  // Deleting both episodes from their badges (after the prompt's half
  // second): the media leaves the collection screen's list and the screen
  // shows the empty cover with both buttons hidden.
  page->deleteButtonDown();
  cell = std::dynamic_pointer_cast<VmpDownloadSerailTableCell>(
      page->cell_for_row(*page->tableView(), {0, 0}));
  EXPECT_FALSE(cell->item(0)->deleteBtn->hidden());
  EXPECT_EQ(page->deleteButton()->title(platform::ui::ControlState::kNormal), "完成");
  page->itemDelete(*second);
  m_clock->advance(std::chrono::milliseconds(500));
  pump();
  drain();
  ASSERT_EQ(page->allTasks().size(), 1u);
  EXPECT_EQ(collections->size(), 1u) << "a media with an episode left stays listed";
  page->itemDelete(*first);
  m_clock->advance(std::chrono::milliseconds(500));
  pump();
  drain();
  EXPECT_TRUE(page->allTasks().empty());
  EXPECT_TRUE(collections->empty());
  EXPECT_TRUE(VMAboutDefaultView::coverViewIsShow(*page->tableView()));
  EXPECT_TRUE(page->deleteButton()->hidden());
  EXPECT_TRUE(page->downloadButton()->hidden());
  EXPECT_TRUE(VmpTaskManager::getAllCollectionTasks().empty());
  EXPECT_EQ(count("Media"), 0);
}

} // namespace

// The collection screen takes its list once, when its view loads, and asks
// the web for nothing: a media downloaded later gets no tile from it, and a
// refresh of the lists reloads the same list.
// The store hands out a copy of its list: a download added after the screen
// took it showed "暂无下载任务" over a running download until the screen was
// made again. The store's refresh of its lists makes the screen read it anew.
TEST_F(DownloadScreensTest, CollectionScreenShowsADownloadAddedAfterItOpened) {
  auto page = std::make_shared<VmpDownloadCollectionTableViewController>();
  page->view();
  ASSERT_TRUE(VMAboutDefaultView::coverViewIsShow(*page->tableView()));
  seed("m1", "e1", kDownloadStatePaused, 100);
  load();
  VmpAppStores::center().post(VmpTaskManager::kCollectionRefreshUINotification);
  pump();
  EXPECT_FALSE(VMAboutDefaultView::coverViewIsShow(*page->tableView()));
  EXPECT_TRUE(tile(*page, "m1"));
}

TEST_F(DownloadScreensTest, CollectionScreenTakesItsListOnceAndAsksTheWebNothing) {
  seed("m1", "e1", kDownloadStateFinished, 1000);
  load();
  const size_t before = m_api.count();
  auto page = std::make_shared<VmpDownloadCollectionTableViewController>();
  page->view();
  drain();
  EXPECT_EQ(m_api.count(), before);
  ASSERT_EQ(page->allCollectionTasks()->size(), 1u);
  seed("m2", "e2", kDownloadStateFinished, 1000);
  load();
  page->begin_appearance_transition(true, false);
  page->end_appearance_transition();
  pump();
  EXPECT_EQ(page->allCollectionTasks()->size(), 1u) << "an appearance reads nothing";
  // The store's refresh of its lists brings the media added since the load.
  VmpAppStores::center().post(VmpTaskManager::kCollectionRefreshUINotification);
  pump();
  EXPECT_EQ(page->allCollectionTasks()->size(), 2u);
  EXPECT_EQ(m_api.count(), before);
}
