#include "app/UI/Player/VmpItemPlayPanel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "platform/ui/ViewController.h"

namespace item_play_panel_test {

using namespace vmp_test;

class VmpItemPlayPanelTest : public PlayTaskTest {
protected:
  VmpItemPlayPanelTest() { VmpPlayManager::releaseInstance(); }
  ~VmpItemPlayPanelTest() override { VmpPlayManager::releaseInstance(); }

  static std::shared_ptr<VmpEntityMediaEpisodes> episodes(int count) {
    auto list = std::make_shared<VmpEntityMediaEpisodes>();
    list->name = "守灯人";
    list->episodes.emplace();
    for (int i = 1; i <= count; ++i) {
      auto e = std::make_shared<VmpMediaEpisodeEntity>();
      e->episodeId = "10010" + std::to_string(i);
      e->setNum(std::to_string(i));
      list->episodes->push_back(e);
    }
    return list;
  }
  std::shared_ptr<platform::ui::ViewController> m_page =
      std::make_shared<platform::ui::ViewController>();
};

// The page's template word decides whether and what the panel plays: a
// short video starts at once, a media waits for its episode list.
TEST_F(VmpItemPlayPanelTest, TemplateWordsThatPlay) {
  struct Case {
    const char* mid;
    const char* word;
    bool panel;
    bool playsAtOnce;
  };
  for (const Case c : {Case{"1001", "mplay", true, false}, Case{"1001", "media", true, false},
                       Case{"v301", "vplay", true, true}, Case{"v301", "video", true, true},
                       Case{"t149", "vtopic", false, false}, Case{"live1", "lplay", false, false},
                       Case{"w1", "web", false, false}, Case{"", "mplay", false, false}}) {
    kernel.reset();
    auto panel = VmpItemPlayPanel::attach(m_page, c.mid, c.word);
    EXPECT_EQ(panel != nullptr, c.panel) << c.word << " " << c.mid;
    EXPECT_EQ(kernel != nullptr, c.playsAtOnce) << c.word;
    if (panel) {
      EXPECT_EQ(VmpItemPlayPanel::current(), panel);
      EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateLoading);
    }
    VmpPlayManager::sharedInstance()->quitPlay();
  }
}

// The first episode plays with the panel as the player UI; the state line
// follows the play; leaving the page quits the play.
TEST_F(VmpItemPlayPanelTest, FirstEpisodePlaysUntilThePageGoes) {
  auto panel = VmpItemPlayPanel::attach(m_page, "1001", "mplay");
  ASSERT_TRUE(panel);
  panel->playEpisodes(episodes(0));
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateFailed);
  EXPECT_FALSE(kernel);

  panel->playEpisodes(episodes(3));
  ASSERT_TRUE(kernel);
  EXPECT_EQ(kernel->calls.front(), "addMedia");
  auto manager = VmpPlayManager::sharedInstance();
  ASSERT_TRUE(manager->playMedia());
  EXPECT_TRUE(manager->isInPlayerUI());
  panel->playEpisodes(episodes(3)); // a second answer starts nothing new
  EXPECT_EQ(std::count(kernel->calls.begin(), kernel->calls.end(), "addMedia"), 1);

  for (auto [event, state] :
       {std::pair{&VmpItemPlayPanel::mediaPlayed, VmpItemPlayPanel::kStatePlaying},
        std::pair{&VmpItemPlayPanel::mediaPaused, VmpItemPlayPanel::kStatePaused},
        std::pair{&VmpItemPlayPanel::mediaPlayBufferBegin, VmpItemPlayPanel::kStateBuffering}}) {
    ((*panel).*event)();
    EXPECT_EQ(panel->stateText(), state);
  }
  panel->mediaTasksPlayEnd(2);
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateFailed);

  advance(1);
  EXPECT_TRUE(manager->playMedia()) << "the page is still shown";
  m_page.reset();
  advance(1);
  EXPECT_FALSE(manager->playMedia());
  EXPECT_FALSE(manager->isInPlayerUI());
  EXPECT_FALSE(VmpItemPlayPanel::current());
}

// The state line after buffering: the movie player announces a stall and its
// end by load state alone. A stall while playing (also a seek in a
// downloaded film) ends with the movie still playing and no new "playing";
// a seek of a streamed film pauses the movie while it buffers and plays it
// again afterwards; a film the user paused stays paused after its seek.
TEST_F(VmpItemPlayPanelTest, StateLineAfterStallsAndSeeks) {
  auto panel = VmpItemPlayPanel::attach(m_page, "1001", "mplay");
  ASSERT_TRUE(panel);
  panel->playEpisodes(episodes(2));
  ASSERT_TRUE(kernel);
  kernel->answer(8811);
  ASSERT_TRUE(player);
  player->length = 600;
  auto manager = VmpPlayManager::sharedInstance();
  auto task = manager->playTask();
  ASSERT_TRUE(task);
  const auto playCalls = [&] { return std::count(player->calls.begin(), player->calls.end(), "play"); };

  // The film's platform events as they arrive on the main thread, each
  // followed by the line it leaves.
  task->onPlayBufferOK();
  EXPECT_EQ(playCalls(), 1);
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateLoading) << "no pause between loading and playing";
  task->onPlaying();
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStatePlaying);

  // A stall while playing.
  task->onPlayBuffering();
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateBuffering);
  task->onPlayBufferOK();
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStatePlaying) << "the film plays on after the stall";

  // A seek of the streamed film: paused, moved, buffering, played again.
  manager->ui_seek(10, 20, 300);
  EXPECT_EQ(player->calls.back(), "seek:300");
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateBuffering);
  task->onPlayPaused(); // the platform's answer to the seek's pause
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateBuffering);
  task->onPlayBufferOK();
  EXPECT_EQ(playCalls(), 3);
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateBuffering);
  task->onPlaying();
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStatePlaying);
  // The played film stalls once more right after the seek.
  task->onPlayBuffering();
  task->onPlayBufferOK();
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStatePlaying);

  // Paused by the user, then a seek: paused again once buffered.
  manager->ui_pause();
  task->onPlayPaused();
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStatePaused);
  manager->ui_seek(300, 310, 100);
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStateBuffering);
  const auto plays = playCalls();
  task->onPlayBufferOK();
  EXPECT_EQ(playCalls(), plays);
  EXPECT_EQ(panel->stateText(), VmpItemPlayPanel::kStatePaused);
  manager->quitPlay();
}

// A page may go long after it was left. By then another screen may have
// taken the player and started its own play (a downloaded episode's, here a
// short video's, in its pre-roll): the page's panel leaves that play alone.
TEST_F(VmpItemPlayPanelTest, PageGoingLateLeavesAnotherScreensPlay) {
  auto panel = VmpItemPlayPanel::attach(m_page, "1001", "mplay");
  ASSERT_TRUE(panel);
  panel->playEpisodes(episodes(2));
  auto manager = VmpPlayManager::sharedInstance();
  ASSERT_TRUE(manager->playMedia());

  withPreAd = true;
  manager->setPlayerUIdelegate(ui);
  auto video = std::make_shared<VmpEntityVideoProfile>();
  video->videoId = "v301";
  manager->playVideoWithMediaProfile(nullptr, video, {video}, "");
  ASSERT_TRUE(preAd);
  const auto other = manager->playTask();
  ASSERT_TRUE(other);

  m_page.reset();
  advance(1);
  EXPECT_FALSE(VmpItemPlayPanel::current());
  EXPECT_EQ(manager->playTask(), other) << "the page's going stopped another screen's play";
  EXPECT_EQ(std::count(preAd->calls.begin(), preAd->calls.end(), "stop"), 0);
  EXPECT_EQ(manager->playerUIdelegate().lock(), ui);
  kernel->answer(8811);
  preAd->finish();
  EXPECT_TRUE(player) << "the film does not start after the pre-roll";
}

} // namespace item_play_panel_test
