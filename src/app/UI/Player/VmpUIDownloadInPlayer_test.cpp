// The player's download dialog and the local episode list over a page model
// of three episodes: the episode that plays is chosen at first, choices are
// counted on the start button (episodes with a download never count), the
// clarity is the configured download clarity, else the first; the local
// list's rows and the row of the episode that plays.

#include "app/UI/Player/VmpUIDownloadInPlayer.h"
#include "app/UI/Player/VmpUILocalEpisodeInPlayer.h"

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/Download/VmpTaskEntity.h"
#include "app/Download/VmpTaskManager.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Label.h"

#include <gtest/gtest.h>

namespace {

class FakePage : public VmpPlayerEpisodeModel {
public:
  FakePage() {
    m_list->media = "m1";
    m_list->name = "剧";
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
  std::shared_ptr<VmpEntityMediaEpisodes> m_list = std::make_shared<VmpEntityMediaEpisodes>();
  long playing = 0;
};

class DownloadDialogTest : public ::testing::Test {
protected:
  DownloadDialogTest() {
    VmpTaskManager::resetForTesting();
    VmpPlayerEpisodeModel::current() = m_page;
  }
  ~DownloadDialogTest() override {
    VmpPlayerEpisodeModel::current().reset();
    VmpClientConfigManager::releaseInstance();
  }
  std::shared_ptr<FakePage> m_page = std::make_shared<FakePage>();
};

TEST_F(DownloadDialogTest, ChoicesAreCountedOnTheStartButton) {
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  ASSERT_TRUE(dialog->canShowed());
  m_page->playing = 1;
  dialog->show();
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载（1）")
      << "the episode that plays is chosen";
  EXPECT_TRUE(dialog->startDownloadButton()->enabled());
  auto& episodes = *m_page->m_list->episodes;
  EXPECT_TRUE(episodes[1]->isSelected);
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
  EXPECT_FALSE(episodes[2]->isDownload);
  EXPECT_EQ(VmpPlayerDownloadChoice::selectedForDownloadEpisodes().size(), 1u);
}

TEST_F(DownloadDialogTest, ClarityIsTheConfiguredOneElseTheFirstAndTheUsersChoiceStays) {
  VmpClientConfigManager::sharedInstance()->setDownloadRate(std::string("hd"));
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  dialog->show();
  ASSERT_TRUE(dialog->currentBitrate());
  EXPECT_EQ(dialog->currentBitrate()->code, "hd");
  dialog->onBitrateButtonClicked();
  EXPECT_TRUE(dialog->bitratePanelOpen());
  dialog->onSelected((*m_page->m_list->definition)[0]);
  EXPECT_FALSE(dialog->bitratePanelOpen());
  dialog->show();
  EXPECT_EQ(dialog->currentBitrate()->code, "tv") << "a clarity the user chose stays chosen";
  VmpClientConfigManager::sharedInstance()->setDownloadRate(std::string("4k"));
  EXPECT_EQ(VmpPlayerDownloadChoice::firstBitrate()->code, "tv");
  m_page->m_list->definition->clear();
  EXPECT_FALSE(VmpPlayerDownloadChoice::firstBitrate());
}

TEST_F(DownloadDialogTest, NothingToShowWithoutEpisodesAndNothingStartsWithoutAChoice) {
  m_page->m_list->episodes->clear();
  auto dialog = VmpUIDownloadInPlayer::make({0, 0, 337, 600});
  EXPECT_FALSE(dialog->canShowed());
  dialog->show();
  EXPECT_EQ(dialog->startDownloadLabel()->text(), "开始下载");
  EXPECT_FALSE(VmpPlayerDownloadChoice::downloadSelectedEpisodesWithClarityCode("hd"));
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
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::rowCount(7, false), 2);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::rowCount(7, true), 7);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::rowCount(0, false), 0);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::currentPlayRow(seven, seven[5]), 1);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::currentPlayRow(seven, task("gone", "9")), 0);
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::currentPlayRow(seven, nullptr), 0);
  std::vector<std::shared_ptr<VmpTaskEntity>> dated{task("d1", "20260301"), task("d2", "20260302")};
  EXPECT_EQ(VmpUILocalEpisodeInPlayer::currentPlayRow(dated, dated[1]), 1);
}

} // namespace
