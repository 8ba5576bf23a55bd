#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"

#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace play_manager_test {

using namespace vmp_test;

std::shared_ptr<VmpMediaEpisodeEntity> episode(const std::string& id, const std::string& num) {
  auto e = std::make_shared<VmpMediaEpisodeEntity>();
  e->episodeId = id;
  e->setNum(num);
  e->name = "Ep" + num;
  return e;
}

class VmpPlayManagerTest : public PlayTaskTest {
protected:
  VmpPlayManagerTest() {
    m_mgr->setPlayerUIdelegate(ui);
    m_profile->mediaId = "m1";
    m_profile->name = "Show";
    m_list->episodes.emplace();
    for (int i = 1; i <= 3; ++i)
      m_list->episodes->push_back(episode("e" + std::to_string(i), std::to_string(i)));
  }
  void playEpisode(int n) {
    m_mgr->playMediaWithMediaProfile(m_profile, m_list, (*m_list->episodes)[n - 1], "");
  }
  std::shared_ptr<VmpEntityVideoProfile> video(const std::string& id) {
    auto v = std::make_shared<VmpEntityVideoProfile>();
    if (!id.empty()) v->videoId = id;
    v->name = "Video " + id;
    return v;
  }
  std::vector<std::string> notifications(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& n : m_posted)
      if (n == name) out.push_back(n);
    return out;
  }
  void observe(const std::string& name) {
    m_center->add_observer(m_token, name, [this](const platform::foundation::Notification& n) {
      m_posted.push_back(n.name);
      m_lastInfo = n.user_info;
      m_lastObject = n.object.object();
    });
  }

  std::shared_ptr<VmpPlayManager> m_mgr = VmpPlayManager::create();
  std::shared_ptr<VmpEntityMediaProfile> m_profile = std::make_shared<VmpEntityMediaProfile>();
  std::shared_ptr<VmpEntityMediaEpisodes> m_list = std::make_shared<VmpEntityMediaEpisodes>();
  std::shared_ptr<int> m_token = std::make_shared<int>(0);
  std::vector<std::string> m_posted;
  platform::foundation::Dictionary m_lastInfo;
  platform::foundation::ObjectRef m_lastObject;
};

TEST_F(VmpPlayManagerTest, UIControllerGetsTheManagerAsDelegate) {
  EXPECT_EQ(ui->calls.front(), "setDelegate");
  EXPECT_EQ(ui->delegate.lock(), m_mgr);
  EXPECT_TRUE(m_mgr->isInPlayerUI());
  ui->fullScreen = true;
  EXPECT_TRUE(m_mgr->isFullScreen());
}

TEST_F(VmpPlayManagerTest, OneSlotPerKindAndAnotherKindIsStoppedFirst) {
  playEpisode(1);
  auto media = m_mgr->playMedia();
  ASSERT_TRUE(media);
  EXPECT_EQ(m_mgr->playTask(), media);
  kernel->answer(8080);
  ASSERT_TRUE(player);
  m_mgr->playLiveWithLiveId("L1", "Live", "c");
  EXPECT_EQ(reports.back(), "stop:2") << "the long video stopped as replaced";
  EXPECT_FALSE(m_mgr->playMedia());
  ASSERT_TRUE(m_mgr->playLive());
  EXPECT_EQ(m_mgr->playTask(), m_mgr->playLive());
  EXPECT_TRUE(media->isClosed());
}

TEST_F(VmpPlayManagerTest, SameLiveIdKeepsTheTaskAnotherReplacesIt) {
  m_mgr->playLiveWithLiveId("L1", "Live", "c");
  auto first = m_mgr->playLive();
  m_mgr->playLiveWithLiveId("L1", "Live", "c");
  EXPECT_EQ(m_mgr->playLive(), first);
  m_mgr->playLiveWithLiveId("L2", "Other", "c");
  EXPECT_NE(m_mgr->playLive(), first);
  EXPECT_EQ(m_mgr->playLive()->liveId(), "L2");
  EXPECT_TRUE(first->isClosed());
  EXPECT_EQ(kernel->calls.front(), "addLive:L2");
}

TEST_F(VmpPlayManagerTest, SameEpisodeRefreshesAndAnotherEpisodeStopsWithReasonTwo) {
  playEpisode(2);
  kernel->answer(8080);
  auto media = m_mgr->playMedia();
  EXPECT_EQ(media->prevPlayEpisode()->episodeId, "e1");
  EXPECT_EQ(media->nextPlayEpisode()->episodeId, "e3");
  auto firstPlayer = player;
  ui->calls.clear();
  playEpisode(2);
  EXPECT_EQ(player, firstPlayer);
  EXPECT_FALSE(media->isClosed());
  EXPECT_TRUE(std::find(ui->calls.begin(), ui->calls.end(), "playMedia") != ui->calls.end());
  playEpisode(3);
  EXPECT_EQ(media->currentPlayEpisode()->episodeId, "e3");
  EXPECT_FALSE(media->nextPlayEpisode());
  EXPECT_TRUE(std::find(reports.begin(), reports.end(), "stop:2") != reports.end());
}

// Switching episodes and leaving: the history names the episode watched
// last, at its position.
TEST_F(VmpPlayManagerTest, HistoryFollowsTheEpisodeSwitchedTo) {
  playEpisode(1);
  kernel->answer(8080);
  player->current = 20;
  player->length = 100;
  playEpisode(2);
  kernel->answer(8080);
  player->current = 15;
  player->length = 100;
  m_mgr->quitPlay();
  auto history = VmpPlayHistoryManager::sharedInstance()->getPlayHistoryWithMediaId("m1");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->episodeId, "e2");
  EXPECT_EQ(history->episodeNum, "2");
  EXPECT_EQ(history->playPositionTime, 15);
}

// The application ends during a play: the position reaches the history,
// and the play is neither reported as stopped nor taken from the kernel.
TEST_F(VmpPlayManagerTest, EndOfTheApplicationSavesThePositionOnly) {
  playEpisode(2);
  kernel->answer(8080);
  player->current = 42;
  player->length = 100;
  reports.clear();
  kernel->calls.clear();
  m_mgr->savePlayPosition();
  auto history = VmpPlayHistoryManager::sharedInstance()->getPlayHistoryWithMediaId("m1");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->episodeId, "e2");
  EXPECT_EQ(history->playPositionTime, 42);
  EXPECT_EQ(reports, Calls{});
  EXPECT_EQ(kernel->calls, Calls{});
  EXPECT_FALSE(m_mgr->playMedia()->isClosed());
}

TEST_F(VmpPlayManagerTest, MediaIdWithoutHistoryOrDownloadsFailsWithCodeOne) {
  m_mgr->playMediaWithMediaId("nothing");
  EXPECT_EQ(ui->calls.back(), "end:1");
}

TEST_F(VmpPlayManagerTest, PauseDuringPreRollPausesTheAdAndShowsNoPauseAd) {
  withPreAd = true;
  bool pauseAdMade = false;
  VmpPlayTaskDeps::current().makePauseAd = [&]() -> std::shared_ptr<VmpPlayPauseAd> {
    pauseAdMade = true;
    return nullptr;
  };
  playEpisode(1);
  ASSERT_TRUE(preAd);
  EXPECT_TRUE(m_mgr->isPlaying()) << "the pre-roll counts as playing";
  m_mgr->ui_pause();
  EXPECT_EQ(preAd->calls.back(), "pause");
  EXPECT_FALSE(pauseAdMade);
  preAd->finish();
  kernel->answer(8080);
  m_mgr->playTask()->onPlayBufferOK();
  m_mgr->playTask()->onPlaying();
  m_mgr->ui_play();
  m_mgr->ui_pause();
  EXPECT_TRUE(pauseAdMade) << "a real pause asks for the pause ad";
}

TEST_F(VmpPlayManagerTest, SeekGoesToTheAdAndThePlayTask) {
  struct Ad : VmpPlayAd {
    void playAdWithUrl(const std::string&, const std::string&) override { calls.push_back("play"); }
    void stopPlay() override { calls.push_back("stop"); }
    void pausePlay() override { calls.push_back("pause"); }
    void resumePlay() override {}
    void seekFromTime(double, double, double) override { calls.push_back("seek"); }
    void reStartPlay() override {}
    void reStartPlayWhileIn3GNetWork() override {}
    void addMovieObservers(bool) override {}
    Calls calls;
  };
  std::shared_ptr<Ad> ad;
  int made = 0;
  m_mgr->setPlayAdFactory([&](std::weak_ptr<PlayUIOperations>) {
    ++made;
    ad = std::make_shared<Ad>();
    return ad;
  });
  playEpisode(1);
  kernel->answer(8080);
  player->length = 100;
  m_mgr->playAdWithUrl("http://ad", "Ad");
  m_mgr->playAdWithUrl("http://ad2", "Ad");
  EXPECT_EQ(made, 1) << "a second ad click is ignored while one is held";
  m_mgr->ui_seek(1, 2, 40);
  EXPECT_EQ(ad->calls, (Calls{"play", "seek"}));
  EXPECT_EQ(reports.back(), "drag");
  m_mgr->stopPlay();
  EXPECT_EQ(ad->calls.back(), "stop");
  EXPECT_FALSE(m_mgr->playAd());
  EXPECT_FALSE(m_mgr->playTask());
  EXPECT_TRUE(m_mgr->playMedia()) << "kind slots stay";
}

TEST_F(VmpPlayManagerTest, QuitPostsThePlayDurationAlsoWithoutAPlay) {
  observe(VmpPlayManager::kPlayerExitedNotification);
  m_mgr->quitPlay();
  ASSERT_EQ(m_posted.size(), 1u);
  EXPECT_EQ(m_lastInfo.at(VmpPlayManager::kPlayerPlayDuration).to_double(-1), 0.0);
  EXPECT_FALSE(m_mgr->isInPlayerUI());

  m_mgr->setPlayerUIdelegate(ui);
  playEpisode(1);
  advance(12);
  m_mgr->quitPlay();
  EXPECT_DOUBLE_EQ(m_lastInfo.at(VmpPlayManager::kPlayerPlayDuration).to_double(-1), 12.0);
  EXPECT_FALSE(m_mgr->playMedia());
}

// An item's start names its task as the sender and leaving the player names
// the manager: observers that listen to one sender only (the media page to
// the task that plays its episodes) heard nothing of a post without one.
TEST_F(VmpPlayManagerTest, ItemStartAndPlayerExitNameTheirSender) {
  using platform::foundation::ObjectRef;
  std::vector<std::pair<std::string, ObjectRef>> heard;
  auto listen = [&](const std::string& name, ObjectRef sender) {
    m_center->add_observer(
        m_token, name, [&heard, name](const platform::foundation::Notification& n) {
          std::string item;
          for (const char* key : {"episodeId", "videoId"})
            if (auto it = n.user_info.find(key); it != n.user_info.end() && it->second.if_string())
              item = ":" + *it->second.if_string();
          heard.emplace_back(name + item, n.object.object());
        },
        std::move(sender));
  };
  playEpisode(1);
  const ObjectRef media = m_mgr->playMedia();
  ASSERT_TRUE(media);
  listen(VmpPlayTask::kNewEpisodeBeginPlay, media);
  listen(VmpPlayManager::kPlayerExitedNotification, m_mgr);
  m_mgr->ui_playNext();
  kernel.reset();
  std::vector<VmpPlayVideo::Video> list{video("v1"), video("v2")};
  m_mgr->playVideoWithMediaProfile(nullptr, video("v1"), list, "");
  const ObjectRef shortVideo = m_mgr->playVideo();
  ASSERT_TRUE(shortVideo);
  listen(VmpPlayTask::kNewEpisodeBeginPlay, shortVideo);
  m_mgr->playVideoWithMediaProfile(nullptr, video("v2"), list, "");
  m_mgr->quitPlay();
  using Heard = std::vector<std::pair<std::string, ObjectRef>>;
  EXPECT_EQ(heard, (Heard{{std::string(VmpPlayTask::kNewEpisodeBeginPlay) + ":e2", media},
                          {std::string(VmpPlayTask::kNewEpisodeBeginPlay) + ":v2", shortVideo},
                          {VmpPlayManager::kPlayerExitedNotification, m_mgr}}));
}

TEST_F(VmpPlayManagerTest, ShortVideoNeighboursAndRememberedClarity) {
  VmpPlayVideo::rememberedClarityCode().clear();
  kernel.reset();
  std::vector<VmpPlayVideo::Video> list{video("v1"), video("v2"), video("v3")};
  VmpPlayTaskDeps::current().makeKernel = [this] {
    kernel = std::make_shared<FakeKernel>();
    kernel->nextVideoId = "v2";
    return kernel;
  };
  m_mgr->playVideoWithMediaProfile(nullptr, video("v2"), list, "");
  auto v = m_mgr->playVideo();
  EXPECT_EQ(v->prevPlayVideo()->videoId, "v1");
  EXPECT_EQ(v->nextPlayVideo()->videoId, "v3");
  EXPECT_EQ(v->getPlayNextTitle(), "Video v3");
  kernel->answer(8080);
  m_mgr->ui_bitRateChanged("SD");
  EXPECT_EQ(VmpPlayVideo::rememberedClarityCode(), "hd")
      << "the clone kept its code; the name changed";

  // Not in the list: next is the first, previous stays.
  kernel->nextVideoId = "zz";
  m_mgr->playVideoWithMediaProfile(nullptr, video("v9"), list, "");
  EXPECT_EQ(v->nextPlayVideo()->videoId, "v1");
  EXPECT_EQ(v->prevPlayVideo()->videoId, "v1");

  m_mgr->playVideoWithMediaProfile(nullptr, video(""), list, "");
  EXPECT_EQ(ui->calls.back(), "end:1");
}

TEST_F(VmpPlayManagerTest, LastEpisodeAsksThePageThenEnds) {
  struct Page : VmpMediaPageDelegate {
    bool answersHasRelates() const override { return true; }
    bool hasRelates() override { return relates; }
    void playRelates() override { ++played; }
    bool relates = true;
    int played = 0;
  };
  auto page = std::make_shared<Page>();
  m_mgr->setMeidaPagedelegate(page);
  playEpisode(3);
  kernel->answer(8080);
  EXPECT_TRUE(ui->lastMedia.isPlayNext) << "the page has related media";
  m_mgr->playTask()->onPlayFinished();
  EXPECT_EQ(page->played, 1);
  page->relates = false;
  playEpisode(3);
  kernel->answer(8080);
  m_mgr->playTask()->onPlayFinished();
  EXPECT_EQ(ui->calls.back(), "end:0");
}

// After the last episode exactly one thing follows: the trailers, else the
// highlights, else the first related media, else the end of play.
TEST_F(VmpPlayManagerTest, AfterTheLastEpisodeOneThingFollowsInItsOrder) {
  struct Page : VmpMediaPageDelegate {
    bool answersHasPrevues() const override { return true; }
    bool hasPrevues() override { return prevues; }
    void playPrevues() override { played.push_back("prevues"); }
    bool answersHasMediaAdvance() const override { return true; }
    bool hasMediaAdvance() override { return advance; }
    bool answersPlayMediaAdvance() const override { return true; }
    void playMediaAdvance() override { played.push_back("advance"); }
    bool answersHasRelates() const override { return true; }
    bool hasRelates() override { return relates; }
    void playRelates() override { played.push_back("relates"); }
    bool prevues = false, advance = false, relates = false;
    Calls played;
  };
  const struct {
    bool prevues, advance, relates;
    const char* follows;
  } cases[] = {
      {true, true, true, "prevues"},   {false, true, true, "advance"},
      {false, false, true, "relates"}, {true, false, true, "prevues"},
      {false, false, false, "end:0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.follows);
    auto page = std::make_shared<Page>();
    page->prevues = k.prevues;
    page->advance = k.advance;
    page->relates = k.relates;
    m_mgr->setMeidaPagedelegate(page);
    playEpisode(3);
    kernel->answer(8080);
    ui->calls.clear();
    m_mgr->playTask()->onPlayFinished();
    if (std::string(k.follows) == "end:0") {
      EXPECT_TRUE(page->played.empty());
      ASSERT_FALSE(ui->calls.empty());
      EXPECT_EQ(ui->calls.back(), "end:0") << "the play shows that it has ended";
    } else {
      EXPECT_EQ(page->played, Calls{k.follows});
      EXPECT_EQ(std::count(ui->calls.begin(), ui->calls.end(), "end:0"), 0);
    }
  }
}

TEST_F(VmpPlayManagerTest, EpisodeNumberNotInTheListCountsAsTheFirst) {
  auto stray = episode("x", "99");
  m_mgr->playMediaWithMediaProfile(m_profile, m_list, stray, "");
  auto media = m_mgr->playMedia();
  EXPECT_FALSE(media->prevPlayEpisode());
  EXPECT_EQ(media->nextPlayEpisode()->episodeId, "e2");
  EXPECT_EQ(media->getPlayNextTitle(), "Show-Ep2");
}

TEST_F(VmpPlayManagerTest, LiveBackFromTheBackgroundGetsANewKernelTask) {
  m_mgr->playLiveWithLiveId("L1", "Live", "c");
  auto live = m_mgr->playLive();
  kernel->answer(8080);
  live->onPlayBufferOK();
  live->onPlaying();
  ASSERT_TRUE(player);
  player->calls.clear();
  live->pullOutHeadphone();
  EXPECT_EQ(player->calls, (Calls{"pause", "play"})) << "the stream goes on through the new route";
  EXPECT_EQ(live->playState() & VmpPlayTask::kUserPaused, 0);
  kernel->calls.clear();
  reports.clear();
  live->onAppDidEnterBackground();
  EXPECT_EQ(reports, (Calls{"stop:5"}));
  EXPECT_FALSE(live->currentPlayTask()) << "the live kernel task is released";
  EXPECT_EQ(live->playerServerPort(), -1);
  EXPECT_EQ(VmpPlayHistoryManager::sharedInstance()->getAllHistorys()->size(), 0u)
      << "a live play keeps no history";
  live->onAppWillEnterForeground();
  EXPECT_EQ(kernel->calls.back(), "addLive:L1");
  EXPECT_EQ(live->playState(), 0x22);
  kernel->answer(8090);
  EXPECT_TRUE(live->currentPlayer());
}

TEST_F(VmpPlayManagerTest, LiveThatWasNotPlayingStaysIdleAfterTheBackground) {
  m_mgr->playLiveWithLiveId("L1", "Live", "c");
  auto live = m_mgr->playLive();
  live->stopPlayWhileQuitPlayer();
  kernel->calls.clear();
  live->onAppDidEnterBackground();
  live->onAppWillEnterForeground();
  for (const auto& c : kernel->calls)
    EXPECT_NE(c.rfind("addLive", 0), 0u) << c;
  EXPECT_TRUE(live->isClosed());
}

TEST_F(VmpPlayManagerTest, LocalRecordOutsideItsMediaListHasNoNeighboursAndEnds) {
  auto record = VmpTaskEntity::create();
  record->mediaId = "not-stored";
  record->episodeId = "e1";
  record->hashId = std::string(40, 'b');
  m_mgr->playLocalMedia(record);
  auto local = m_mgr->playLocal();
  ASSERT_TRUE(local);
  EXPECT_EQ(m_mgr->localCurrentPlayTask(), record);
  EXPECT_FALSE(local->nextPlayLocal());
  EXPECT_FALSE(local->prevPlayLocal());
  kernel->answer(8080);
  local->onPlayFinished();
  EXPECT_EQ(ui->calls.back(), "end:0");
  EXPECT_TRUE(m_mgr->ui_selectEposides().empty());
}

} // namespace play_manager_test
