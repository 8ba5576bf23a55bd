/*
 * Drives an ad video through a fake movie player, so seeking, failure and the trip to the
 * background run without real playback. The fixture swaps the player factory for one that keeps
 * each player it makes; a test sets a fake's length and position, calls the ad or the player's
 * delegate, then reads the calls recorded by the player and the UI.
 */
#include "app/UI/Player/VmpPlayAdVideo.h"

#include "app/UI/Player/VmpPlayTaskTestSupport.h"

#include <gtest/gtest.h>

namespace play_ad_video_test {

using vmp_test::Calls;

class PlayAdVideoTest : public vmp_test::PlayTaskTest {
protected:
  PlayAdVideoTest() {
    VmpPlayAdVideo::playerFactory() = [this](const std::string& url, double start) {
      auto p = std::make_shared<vmp_test::FakePlayer>();
      p->setContentURL(url);
      p->setInitialPlaybackTime(start);
      players.push_back(p);
      return p;
    };
    ad = VmpPlayAdVideo::initWithPlayerUIdelegate(ui, VmpAppContext::create([] { return 0; }));
  }
  // The factory is one static slot and its lambda holds this fixture, so it is emptied before the
  // fixture goes.
  ~PlayAdVideoTest() override { VmpPlayAdVideo::playerFactory() = nullptr; }
  std::shared_ptr<VmpPlayAdVideo> ad;
  std::vector<std::shared_ptr<vmp_test::FakePlayer>> players;
};

// A 30 s ad sought to second 28 ends at once; a failure tells the UI 2.
TEST_F(PlayAdVideoTest, SeekNearTheEndAndFailure) {
  ad->playAdWithUrl("http://ads/a.mp4", "广告");
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(ui->lastInit.title, "广告");
  players[0]->length = 30;
  ad->seekFromTime(10, 12, 28);
  EXPECT_EQ(ui->calls.back(), "end:0");
  EXPECT_EQ(ad->currentPlayer(), nullptr);

  // The ad still knows its URL and title after the end, so a restart makes a second player.
  ad->reStartPlay();
  ASSERT_EQ(players.size(), 2u);
  players[1]->delegate()->onPlayFailed();
  EXPECT_EQ(ui->calls.back(), "end:2");
}

// The background closes the player; the return rebuilds it where it was,
// buffered but paused until the user plays.
TEST_F(PlayAdVideoTest, BackgroundAndReturnComeBackPaused) {
  ad->playAdWithUrl("http://ads/a.mp4", "广告");
  players[0]->length = 30;
  players[0]->playable = 20;
  players[0]->current = 12;
  advance(1);
  EXPECT_EQ(players[0]->calls.back(), "play") << "buffered: plays";
  ad->onAppDidEnterBackground();
  EXPECT_EQ(players[0]->calls.back(), "stop");
  ad->onAppWillEnterForeground();
  // The return builds a new player instead of reusing the stopped one, starting at the 12 s the
  // first had reached.
  ASSERT_EQ(players.size(), 2u);
  EXPECT_DOUBLE_EQ(players[1]->initialPlaybackTime(), 12);
  players[1]->delegate()->onPlayBufferOK();
  EXPECT_NE(players[1]->calls.back(), "play");
  ad->resumePlay();
  EXPECT_EQ(players[1]->calls.back(), "play");
}

} // namespace play_ad_video_test
