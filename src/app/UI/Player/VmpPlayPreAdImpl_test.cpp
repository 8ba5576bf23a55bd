#include "app/UI/Player/VmpPlayPreAdImpl.h"

#include "app/CommonService/Advt/VmpAdDeliverTestSupport.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

namespace play_pre_ad_impl_test {

using Calls = std::vector<std::string>;

struct AdUI : PlayUIOperations {
  void setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol>) override {}
  bool isFullScreen() const override { return true; }
  void startPlayMediaTaskInit(const VmpPlayerInfo&) override {}
  void playMedia(const VmpPlayerInfo&) override {}
  void setMediaPlayer(std::shared_ptr<platform::ui::View>) override {}
  void waitConfirm3GPlay(const VmpPlayerInfo*) override {}
  void mediaPlayBufferBegin() override {}
  void mediaPlayBufferEnd(bool) override {}
  void mediaPlayed() override {}
  void mediaPaused() override {}
  void setDuration(double) override {}
  void setPlayableDuration(double) override {}
  void setDLSpeed(double) override {}
  void setCurrentTime(double, bool) override {}
  void showNextEpisodePrompt(const std::string&) override {}
  void mediaTasksPlayEnd(int) override {}
  bool showsPreAdvt() override { return true; }
  void preAdvtBeganWithIndex(std::int64_t i, std::shared_ptr<platform::ui::View>, std::uint64_t left,
                             std::shared_ptr<VmpPrerollAdInfo>) override {
    calls.push_back("began:" + std::to_string(i) + "@" + std::to_string(left));
  }
  void preAdvtRemainingTime(std::int64_t s) override { countdown.push_back(s); }
  void playAdvtFinished() override { calls.push_back("finished"); }
  bool openWeb(const std::string& url, std::uint64_t type) override {
    calls.push_back("open:" + url + "#" + std::to_string(type));
    return opens;
  }
  bool opens = true;
  Calls calls;
  std::vector<std::int64_t> countdown;
};

struct AdPlayer : VmpPlayer {
  double currentPlaybackTime() const override { return current; }
  double duration() const override { return length; }
  void prepareToPlay() override { calls.push_back("prepare"); }
  void play() override { calls.push_back("play"); }
  void pause() override { calls.push_back("pause"); }
  void stop() override { calls.push_back("stop"); }
  double current = 0, length = 0;
  Calls calls;
};

struct Task : VmpPlayPreAdDelegate {
  void preAdvtPlayFinished() override { ++finished; }
  int finished = 0;
};

class PlayPreAdTest : public advt_test::DeliverFixture {
protected:
  void SetUp() override {
    DeliverFixture::SetUp();
    VmpPlayPreAdImpl::playerFactory() = [this](const std::string& url, double start, bool video, double) {
      auto p = std::make_shared<AdPlayer>();
      p->setContentURL(url);
      p->setInitialPlaybackTime(start);
      made.push_back(std::string(video ? "video " : "picture ") + url);
      players.push_back(p);
      return p;
    };
    ad = VmpPlayPreAdImpl::initWithPlayerUIdelegate(ui);
    ad->setDelegate(task);
  }
  void TearDown() override {
    VmpPlayPreAdImpl::playerFactory() = nullptr;
    ad.reset();
    DeliverFixture::TearDown();
  }
  void request() { ad->playAdWithMediaChannelId("1", "1001", "", false); }
  static pf::Value withMonitor(pf::Value entry, const std::string& name) {
    auto d = *entry.if_dictionary();
    pf::Array view;
    for (int point : {0, 1, -1})
      view.push_back(pf::Dictionary{{"point", point},
                                    {"url", "http://r/" + name + "/view" + std::to_string(point)},
                                    {"provider", "general"}});
    d["monitor"] = pf::Dictionary{
        {"view", view}, {"click", pf::Array{pf::Dictionary{{"url", "http://r/" + name + "/click"}, {"provider", "general"}}}}};
    return d;
  }
  // The current ad's player has its material and starts playing.
  void start(double length) {
    auto p = players.back();
    p->length = length;
    p->setPlayerView(std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 10, 10}));
    p->delegate()->onPlayBufferOK();
    p->delegate()->onPlaying();
  }
  // `seconds` of play, a second at a time.
  void play(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      auto p = players.back();
      p->current += 1;
      advance(1);
    }
  }

  std::shared_ptr<AdUI> ui = std::make_shared<AdUI>();
  std::shared_ptr<Task> task = std::make_shared<Task>();
  std::shared_ptr<VmpPlayPreAdImpl> ad;
  std::vector<std::shared_ptr<AdPlayer>> players;
  Calls made;
};

// Countdown values from `from` down to `to`, one a second.
std::vector<std::int64_t> seconds(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  for (auto s = from; s >= to; --s)
    out.push_back(s);
  return out;
}

// Two 15 s ads: the countdown runs from 30 to 16 over the first and from 15
// to 1 over the second (the tick that reaches an ad's end ends it without a
// position of its own), each ad reports its seconds once, then the film
// starts.
TEST_F(PlayPreAdTest, BlockOfTwoAdsCountsDownAndEnds) {
  request();
  reply(0, answer(5, {withMonitor(own("http://m/a.mp4", 15), "a"), withMonitor(own("http://m/b.jpg", 15), "b")}));
  EXPECT_EQ(made, (Calls{"video http://m/a.mp4"}));
  start(15);
  EXPECT_EQ(ui->calls, (Calls{"began:0@30"}));
  play(15);
  EXPECT_EQ(ui->countdown, seconds(30, 16));
  EXPECT_EQ(made.size(), 2u) << "the second ad starts";
  EXPECT_EQ(made.back(), "picture http://m/b.jpg");
  ui->countdown.clear();
  start(15);
  play(15);
  EXPECT_EQ(ui->countdown, seconds(15, 1));
  EXPECT_EQ(task->finished, 1);
  EXPECT_EQ(ui->calls.back(), "finished");
  for (const char* url : {"http://r/a/view0", "http://r/a/view1", "http://r/a/view-1", "http://r/b/view0",
                          "http://r/b/view-1"})
    EXPECT_EQ(std::count(direct.begin(), direct.end(), url), 1) << url;
}

// Nothing to play: the film starts before the request returns; a delivery
// that times out lets it start at 3.0 s.
TEST_F(PlayPreAdTest, NoAdsStartTheFilm) {
  provider->network = 3;
  request();
  EXPECT_EQ(task->finished, 1);

  provider->network = 1;
  auto second = VmpPlayPreAdImpl::initWithPlayerUIdelegate(ui);
  auto task2 = std::make_shared<Task>();
  second->setDelegate(task2);
  second->playAdWithLiveChannelId("9", "l1", "77");
  advance(2.9);
  EXPECT_EQ(task2->finished, 0);
  advance(0.1);
  EXPECT_EQ(task2->finished, 1);
  reply(0, answer(5, {own("http://m/a.mp4", 15)}));
  EXPECT_TRUE(made.empty()) << "a late answer plays nothing";
}

// An ad that does not start within 3 s is skipped; an ad whose time is
// longer than its video ends with the video.
TEST_F(PlayPreAdTest, SkipsAndShortens) {
  request();
  reply(0, answer(5, {own("http://m/a.mp4", 15), own("http://m/b.mp4", 30)}));
  advance(3);
  EXPECT_EQ(players[0]->calls.back(), "stop");
  ASSERT_EQ(made.size(), 2u);
  start(5);
  play(5);
  EXPECT_EQ(task->finished, 1);
  EXPECT_EQ(ui->countdown.back(), 30 - 4);
}

// An ad whose player opened its material (it has a length and a view) but
// never gets ready gives way after 9 s; one that stops moving once it played
// gives way within 3 s: the film is never kept behind a dead ad.
TEST_F(PlayPreAdTest, StuckAdGivesWay) {
  request();
  reply(0, answer(5, {own("http://m/a.mp4", 15), own("http://m/b.mp4", 15)}));
  players[0]->length = 15;
  players[0]->setPlayerView(std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 10, 10}));
  advance(8.9);
  EXPECT_EQ(made.size(), 1u) << "skipped before its time";
  advance(0.1);
  EXPECT_EQ(players[0]->calls.back(), "stop");
  ASSERT_EQ(made.size(), 2u) << "a loaded ad that never got ready holds the next one back";
  start(15);
  play(4);
  // The second ad freezes at 4 s.
  advance(2);
  EXPECT_EQ(task->finished, 0);
  advance(3);
  EXPECT_EQ(players[1]->calls.back(), "stop");
  EXPECT_EQ(task->finished, 1) << "a frozen ad holds the film back";
  EXPECT_EQ(ui->calls.back(), "finished");
}

// A click opens the link through the UI; only an opened link pauses the ad
// and reports the click.
TEST_F(PlayPreAdTest, ClickOpensTheLink) {
  request();
  reply(0, answer(5, {withMonitor(own("http://m/a.mp4", 15, "http://ad/x"), "a")}));
  start(15);
  ui->opens = false;
  ad->clickAd();
  EXPECT_EQ(ui->calls.back(), "open:http://ad/x#4");
  EXPECT_EQ(std::count(direct.begin(), direct.end(), "http://r/a/click"), 0);
  ui->opens = true;
  ad->clickAd();
  EXPECT_EQ(players[0]->calls.back(), "pause");
  EXPECT_EQ(std::count(direct.begin(), direct.end(), "http://r/a/click"), 1);
  EXPECT_TRUE(ad->playState() & VmpPlayPreAdImpl::kPausedByUser);
  ad->resumePlay();
  EXPECT_EQ(players[0]->calls.back(), "play");
}

// Going to the background closes the ad's player; coming back replays it
// from where it was.
TEST_F(PlayPreAdTest, BackgroundAndReturn) {
  request();
  reply(0, answer(5, {own("http://m/a.mp4", 15)}));
  start(15);
  play(6);
  ad->stopPlayWhileAppEnterBack();
  EXPECT_EQ(players[0]->calls.back(), "stop");
  ad->reStartPlay();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_DOUBLE_EQ(players[1]->initialPlaybackTime(), 6);
  EXPECT_EQ(task->finished, 0);
}

} // namespace play_pre_ad_impl_test
