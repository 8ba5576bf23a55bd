/*
 * Drives the play task base through a minimal subclass and fakes, checking its state value, the
 * calls on the UI and the player, and the reports sent. Most tests share one road: startPlay()
 * begins the task, `kernel->answer()` delivers the port, the movie is prepared, and buffer and
 * play events move the state on. Timers are stepped with advance(). The fakes belong to the
 * fixture, so `ui->calls`, `reports` and `player` outlive a single task and are cleared where a
 * case needs a fresh view. The last test runs on another fixture with the real task manager, to
 * follow an add whose answer is lost.
 */
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/UI/Player/VmpPlayTask.h"
#include "app/UI/Player/VmpPlayTaskTestSupport.h"
#include "platform/media/AudioSession.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace play_task_test {

using namespace vmp_test;

// A kind with a fixed record, address and next title, so the base's
// behaviour shows on its own.
class TestTask : public VmpPlayTask {
public:
  // The override without parameters hides the base overload that takes a record, so the qualified
  // name is needed to reach it.
  void addPlayTask() override { VmpPlayTask::addPlayTask(record); }
  void updatePlayHistory() override {
    // An existing entry is kept, so a position saved by a stop is not overwritten with `startAt`
    // when the same task starts again.
    if (!m_currentPlayHistory) {
      m_currentPlayHistory = std::make_shared<VmpPlayHistory>();
      m_currentPlayHistory->mediaId = "m1";
      m_currentPlayHistory->mediaModel = VmpPlayHistory::kModelMedia;
      m_currentPlayHistory->mediaName = "Show";
      m_currentPlayHistory->playPositionTime = startAt;
    }
  }
  std::string generatePlayContentUrl(int32_t port) override {
    return "http://10.0.0.2:" + std::to_string(port) + "/movie/" + record->hashId + ".mp4";
  }
  std::optional<std::string> getPlayNextTitle() override { return nextTitle; }
  // Only counts. The task stays open after reaching the end, which lets a test move the position
  // back and tick again.
  void onPlayFinished() override { ++finished; }

  std::shared_ptr<VmpTaskEntity> record;
  double startAt = 0;
  std::optional<std::string> nextTitle = std::string("Next");
  int finished = 0;

protected:
  // The constructor is protected, so the base's create() needs friendship to build the object.
  friend class VmpPlayTask;
  TestTask() = default;
};

class VmpPlayTaskTest : public PlayTaskTest {
protected:
  std::shared_ptr<TestTask> makeTask() {
    auto t = VmpPlayTask::create<TestTask>();
    t->record = kernel->record();
    t->setPlayerUIdelegate(ui);
    return t;
  }
  // Started, port answered, movie prepared.
  std::shared_ptr<TestTask> prepared() {
    // Gives a movie at once only when no pre-roll is running and the network needs no consent.
    // With `withPreAd` set, the caller has to finish the ad before `player` exists.
    auto t = makeTask();
    t->startPlay();
    kernel->answer(8080);
    return t;
  }
  // Playing, with a 100 s movie at 10 s, 30 s playable.
  std::shared_ptr<TestTask> playing() {
    auto t = prepared();
    player->length = 100;
    player->current = 10;
    player->playable = 30;
    t->onPlayBufferOK();
    t->onPlaying();
    // Drops the start report and the earlier UI calls, so later expectations list only what the
    // test itself causes. `player->calls` is not cleared here; tests that compare it clear it
    // themselves.
    ui->calls.clear();
    reports.clear();
    return t;
  }
  // Looks for the call anywhere in the list, so a test can check one UI call without fixing its
  // order or the calls around it.
  bool uiHas(const std::string& call) const {
    return std::find(ui->calls.begin(), ui->calls.end(), call) != ui->calls.end();
  }
};

TEST_F(VmpPlayTaskTest, StartRunsTheRoadToAPreparedMovieOnThePortAnswer) {
  auto t = makeTask();
  EXPECT_EQ(t->playState(), VmpPlayTask::kClosed);
  t->startPlay();
  EXPECT_EQ(t->playState(), 0x22);
  EXPECT_EQ(t->playerServerPort(), -1);
  EXPECT_FALSE(player) << "no movie before the port";
  EXPECT_EQ(ui->calls, (Calls{"init"}));
  EXPECT_TRUE(ui->lastInit.isFirstPlay);

  kernel->answer(8080);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->contentURL(), "http://10.0.0.2:8080/movie/" + std::string(40, 'a') + ".mp4");
  // Preparing does not play: "play" is asked for only when the buffer is reported OK, as the first
  // row of the transition table below shows.
  EXPECT_EQ(player->calls, (Calls{"prepare"}));
  EXPECT_TRUE(uiHas("setMediaPlayer"));
  EXPECT_EQ(reports, (Calls{"start@10.0.0.2"}));
  EXPECT_TRUE(t->hasBufferTimer());
  EXPECT_TRUE(t->hasTimeOut());
  EXPECT_TRUE(std::find(kernel->calls.begin(), kernel->calls.end(), "start") !=
              kernel->calls.end());
}

// One row forces the state to `before`, fires one event and compares the resulting state and the
// exact calls. The event is a pointer to a member of the base, so it also reaches protected-free
// public handlers of any task kind.
struct Transition {
  const char* name;
  int64_t before;
  void (VmpPlayTask::*event)();
  int64_t after;
  Calls ui;
  Calls player;
};

// The rows show the state as two parts. In the low digit, 2 is the first buffering, 4 a later one
// and 8 buffered; in the high digit, 0x10 is playing, 0x20 paused and 0x40 the user's pause on
// top. So 0x22 turns into 0x28 on buffer OK, and 0x68 into 0x18 once playing. Events that change
// nothing must make no calls either.
TEST_F(VmpPlayTaskTest, StateBitsFollowThePlayerEvents) {
  const Transition table[] = {
      {"first buffer OK plays",
       0x22,
       &VmpPlayTask::onPlayBufferOK,
       0x28,
       {"bufferEnd(1)"},
       {"play"}},
      {"buffer OK after a stall",
       0x14,
       &VmpPlayTask::onPlayBufferOK,
       0x18,
       {"bufferEnd(0)"},
       {"play"}},
      {"buffer OK while user-paused does not play",
       0x64,
       &VmpPlayTask::onPlayBufferOK,
       0x68,
       {"bufferEnd(0)"},
       {}},
      {"buffer OK when already buffered", 0x18, &VmpPlayTask::onPlayBufferOK, 0x18, {}, {}},
      {"stall from buffered", 0x18, &VmpPlayTask::onPlayBuffering, 0x14, {"bufferBegin"}, {}},
      {"buffering while buffering", 0x24, &VmpPlayTask::onPlayBuffering, 0x24, {}, {}},
      {"playing from paused", 0x68, &VmpPlayTask::onPlaying, 0x18, {"played"}, {}},
      {"playing while playing", 0x18, &VmpPlayTask::onPlaying, 0x18, {}, {}},
      {"paused from playing", 0x18, &VmpPlayTask::onPlayPaused, 0x28, {"paused"}, {}},
      {"paused while paused", 0x28, &VmpPlayTask::onPlayPaused, 0x28, {}, {}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    auto t = prepared();
    // Starting the task has already logged calls such as "prepare"; they are cleared because the
    // rows compare whole lists.
    ui->calls.clear();
    player->calls.clear();
    t->setPlayState(row.before);
    ((*t).*row.event)();
    EXPECT_EQ(t->playState(), row.after);
    EXPECT_EQ(ui->calls, row.ui);
    EXPECT_EQ(player->calls, row.player);
  }
}

TEST_F(VmpPlayTaskTest, UserPauseAndResumeAnswerOnlyWhenTheMovieChanged) {
  auto t = playing();
  EXPECT_TRUE(t->pausePlay());
  EXPECT_EQ(t->playState() & VmpPlayTask::kUserPaused, VmpPlayTask::kUserPaused);
  // The user's pause is set at once, but the paused state comes only with onPlayPaused(). Until
  // then a resume is refused and sends no report, which is why the final list has two pauses and
  // one resume.
  EXPECT_FALSE(t->resumePlay()) << "still playing bit: no paused bit yet";
  t->pausePlay();
  t->onPlayPaused();
  EXPECT_TRUE(t->resumePlay());
  EXPECT_EQ(reports, (Calls{"pause", "pause", "resume"}));
}

TEST_F(VmpPlayTaskTest, TimeOutFiresAfterTenSecondsWithoutNetworkAndDataAhead) {
  auto t = prepared();
  // The network goes away only after the movie is prepared. In these tests 3 stands for no
  // network, 2 for cellular and 1 for a connection that needs no consent.
  network = 3;
  advance(9.9);
  EXPECT_FALSE(uiHas("end:1"));
  // The two steps add up to 10 s, which pins the limit from both sides: nothing at 9.9 s, the end
  // at 10 s.
  advance(0.1);
  EXPECT_TRUE(uiHas("end:1"));
  EXPECT_EQ(t->playState(), VmpPlayTask::kClosed);
  EXPECT_FALSE(t->hasBufferTimer());
  EXPECT_FALSE(t->isPlayPreAdFlag()) << "a lost network plays no pre-roll next time";
  // The single report is the start report sent while preparing.
  EXPECT_TRUE(reports.size() == 1) << "no stop report for a lost network";
}

TEST_F(VmpPlayTaskTest, TimeOutLeavesAPlayWithDataAheadOrANetworkAlone) {
  {
    auto t = prepared();
    network = 3;
    player->current = 1;
    // Leaves 0.2 s ahead, above the 0.1 s that counts as having data, so the full ten seconds pass
    // without an end.
    player->playable = 1.2;
    advance(10);
    EXPECT_FALSE(uiHas("end:1")) << "more than 0.1 s ahead";
    t->closePlayer();
  }
  // The counterpart: nothing is set ahead, but with a network even twice the limit does not end
  // the play.
  network = 1;
  auto t = prepared();
  advance(20);
  EXPECT_FALSE(uiHas("end:1"));
}

TEST_F(VmpPlayTaskTest, BufferTimerDeclaresBufferOKOnlyStrictlyMoreThanFiveSecondsAhead) {
  auto t = prepared();
  player->current = 2;
  player->playable = 7.0; // exactly 5 ahead
  advance(1);
  EXPECT_EQ(t->playState(), 0x22);
  player->playable = 7.01;
  advance(1);
  // The low digit moves from 2 to 8, while the high digit stays at paused: the fake player does
  // not report back by itself, and only onPlaying() would turn 0x28 into 0x18.
  EXPECT_EQ(t->playState(), 0x28);
  EXPECT_FALSE(t->hasBufferTimer());
  EXPECT_FALSE(t->hasTimeOut());
}

TEST_F(VmpPlayTaskTest, PlayingTimerPromptsTheNextItemAndFinishesAtTheEnd) {
  struct Case {
    double duration, current;
    bool prompt;
  };
  // The remaining time is cut to whole seconds before it is compared: 60 - 54.5 = 5.5 counts as 5,
  // and 61 - 45.5 = 15.5 counts as 15. Items up to 60 s prompt at 5, longer ones at 15.
  const Case cases[] = {
      {60, 54.5, true},   // 5 whole seconds left on a short item
      {60, 44.5, false},  // 15 left only counts above 60 s
      {61, 45.5, true},   // 15 left on a longer item
      {61, 55.5, false},  // 5 left does not count above 60 s
      {600, 585.0, true}, // exactly 15
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    auto t = playing();
    player->length = c.duration;
    // The playable time is raised with the length, because the 30 s set by playing() would lie
    // behind a position such as 54.5.
    player->playable = c.duration;
    player->current = c.current;
    advance(1);
    EXPECT_EQ(uiHas("prompt:Next"), c.prompt);
    t->closePlayer();
  }
  auto t = playing();
  // Leaves 0.05 s of the 100 s movie, which counts as the end. The later 99.8 leaves 0.2 s, so the
  // same tick must not finish it.
  player->current = 99.95;
  advance(1);
  EXPECT_EQ(t->finished, 1) << "at most 0.1 s left ends the item";
  player->current = 99.8;
  t->finished = 0;
  advance(1);
  EXPECT_EQ(t->finished, 0);
}

// The record's playable seconds (what the download tiles' play threshold
// reads) only rise with the player's, and its catalogue length stays.
TEST_F(VmpPlayTaskTest, TicksRaiseTheRecordsPlayableSecondsOnly) {
  auto t = playing();
  const auto record = t->record;
  record->playDuration = 100;
  // Starts below the player's 30 s, so the first tick has something to raise. The later 140 lies
  // above the catalogue length of 100, which shows that the playable time is not capped by it.
  record->setPlayAbleDuration(12);
  advance(1);
  EXPECT_FLOAT_EQ(record->playAbleDuration(), 30);
  player->playable = 20;
  advance(1);
  EXPECT_FLOAT_EQ(record->playAbleDuration(), 30) << "never lowered";
  player->playable = 140;
  advance(1);
  EXPECT_FLOAT_EQ(record->playAbleDuration(), 140);
  EXPECT_FLOAT_EQ(record->playDuration, 100) << "the catalogue length is not the playable time";
}

TEST_F(VmpPlayTaskTest, PlayingTimerStopsWhenTheDataRunsOutWithoutNetwork) {
  auto t = playing();
  network = 3;
  // Only 0.05 s are left ahead of the position, so without a network the next tick ends the play
  // with the no-network code, although 70 s of the movie remain.
  player->current = 29.95; // 30 playable
  advance(1);
  EXPECT_TRUE(uiHas("end:1"));
  EXPECT_FALSE(t->hasPlayingTimer());
}

TEST_F(VmpPlayTaskTest, PortDuringPreRollWaitsForTheAdAndAdFirstWaitsForThePort) {
  // The movie needs both the port and the end of the pre-roll, and whichever comes last starts it.
  // The two halves check the two orders.
  withPreAd = true;
  {
    auto t = makeTask();
    t->startPlay();
    ASSERT_TRUE(preAd);
    EXPECT_TRUE(t->isPlayingPreAd());
    kernel->answer(8080);
    EXPECT_EQ(t->playerServerPort(), 8080);
    EXPECT_FALSE(player);
    preAd->finish();
    EXPECT_FALSE(t->isPlayingPreAd());
    EXPECT_TRUE(player) << "the ad's end starts the movie";
    t->stopPlayWhileQuitPlayer();
  }
  // The movie of the first half would otherwise still be in `player` and spoil the check that none
  // exists before the port.
  player.reset();
  auto t = makeTask();
  t->startPlay();
  preAd->finish();
  EXPECT_FALSE(player) << "no port yet";
  kernel->answer(8080);
  EXPECT_TRUE(player);
}

TEST_F(VmpPlayTaskTest, AbsentPreRollEndsAtOnce) {
  // `withPreAd` is left unset, so the pre-roll is already over when startPlay() returns and the
  // port alone starts the movie.
  auto t = makeTask();
  t->startPlay();
  EXPECT_FALSE(t->isPlayingPreAd());
  kernel->answer(8080);
  EXPECT_TRUE(player);
}

TEST_F(VmpPlayTaskTest, PortInTheBackgroundStartsNothingAndAPortAfterCloseIsIgnored) {
  auto t = makeTask();
  t->startPlay();
  background = true;
  kernel->answer(8080);
  // The port is kept even though no movie is made in the background.
  EXPECT_EQ(t->playerServerPort(), 8080);
  EXPECT_FALSE(player);

  background = false;
  auto u = makeTask();
  u->startPlay();
  u->closePlayer();
  // Calls the handler directly, as an answer that arrives after the close would. `player` is still
  // empty from the first half, so a movie made here would show.
  u->addPlayTaskSucess(8080);
  EXPECT_FALSE(player) << "closed task starts no movie";
}

TEST_F(VmpPlayTaskTest, PortZeroEndsWithTheAddFailedCode) {
  struct Case {
    int64_t network;
    int32_t downloadState;
    std::string end;
  };
  // The no-network code is expected first, then the disk-full code with a network, and the general
  // load-failed code for the rest.
  for (const auto& c :
       {Case{3, 1, "end:1"}, Case{1, kDownloadStateNoDiskSpace, "end:3"}, Case{1, 1, "end:2"}}) {
    network = c.network;
    ui->calls.clear();
    reports.clear();
    auto t = makeTask();
    t->record->downloadState = c.downloadState;
    t->startPlay();
    kernel->answer(0);
    EXPECT_TRUE(uiHas(c.end)) << c.end;
    // No start report comes before the stop, since no movie was ever made.
    EXPECT_EQ(reports, (Calls{"stop:6"}));
    EXPECT_FALSE(t->currentPlayTask());
  }
}

// A failed play ends with the load-failed code whatever the record's download
// state: the disk-full code belongs to a failed task start only.
TEST_F(VmpPlayTaskTest, APlayFailureEndsWithTheLoadFailedCodeEvenOutOfDiskSpace) {
  const std::pair<int32_t, const char*> cases[] = {{kDownloadStateNoDiskSpace, "end:2"},
                                                   {1, "end:2"}};
  for (const auto& [state, end] : cases) {
    ui->calls.clear();
    auto t = playing();
    t->record->downloadState = state;
    t->stopPlayWhilePlayFailed();
    EXPECT_TRUE(uiHas(end)) << end;
  }
}

TEST_F(VmpPlayTaskTest, CellularNeedsConsentUnlessDownloaded) {
  network = 2;
  auto t = makeTask();
  t->startPlay();
  EXPECT_TRUE(uiHas("confirm3G"));
  EXPECT_EQ(t->playState(), VmpPlayTask::kClosed);
  // The port arrives while the task still waits for consent and starts nothing, but it is
  // remembered: the restart below makes the movie without a second answer.
  kernel->answer(8080);
  EXPECT_FALSE(player);
  t->reStartPlayWhileIn3GNetWork();
  EXPECT_EQ(t->playState(), 0x22);
  EXPECT_TRUE(player) << "the port already known starts the movie";
}

struct StopCase {
  const char* name;
  void (VmpPlayTask::*stop)();
  Calls reports;   // the stop report sent
  // The marker is -100 rather than -1, because -1 is a real saved value: it marks an item played
  // to its end.
  double savedPos; // -100: nothing saved
  std::string uiEnd;
  bool keepsRecord;
};

// Stops after a failure leave the history alone, the other rows save the position reached, and a
// finished item saves -1 instead of its 42 s. A lost network saves the position but sends no stop
// report.
TEST_F(VmpPlayTaskTest, StopFamilySendsItsReasonAndSavesThePosition) {
  const StopCase table[] = {
      {"finished", &VmpPlayTask::stopPlayWhilePlayFinished, {"stop:0"}, -1.0, "", false},
      {"quit", &VmpPlayTask::stopPlayWhileQuitPlayer, {"stop:1"}, 42.0, "", false},
      {"changed", &VmpPlayTask::stopPlayWhilePlayChanged, {"stop:2"}, 42.0, "", false},
      {"clarity", &VmpPlayTask::stopPlayWhileChangeClarity, {"stop:3"}, 42.0, "", false},
      {"failed", &VmpPlayTask::stopPlayWhilePlayFailed, {"stop:4"}, -100, "end:2", false},
      {"background", &VmpPlayTask::stopPlayWhileAppEnterBack, {"stop:5"}, 42.0, "", true},
      {"add failed",
       &VmpPlayTask::stopPlayWhileAddPlayTaskFailed,
       {"stop:6"},
       -100,
       "end:2",
       false},
      {"profile failed",
       &VmpPlayTask::stopPlayWhileMeidaProfileFailed,
       {"stop:7"},
       -100,
       "end:1",
       false},
      {"no network", &VmpPlayTask::stopPlayWhileNoNetwork, {}, 42.0, "end:1", false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    auto t = playing();
    player->current = 42.0;
    // Held before the stop, so the entry itself can be inspected afterwards and compared with the
    // one the manager returns.
    auto history = t->currentPlayHistory();
    ((*t).*row.stop)();
    EXPECT_EQ(reports, row.reports);
    if (row.savedPos == -100) {
      EXPECT_EQ(history->playPositionTime, 0);
      EXPECT_FALSE(VmpPlayHistoryManager::sharedInstance()->getPlayHistoryWithMediaId("m1"));
    } else {
      EXPECT_EQ(history->playPositionTime, row.savedPos);
      EXPECT_EQ(history->mediaDuration, 100);
      EXPECT_EQ(history->clarityName, "HD");
      EXPECT_EQ(VmpPlayHistoryManager::sharedInstance()->getPlayHistoryWithMediaId("m1"), history);
    }
    // With an empty `uiEnd` both sides are false, so the row makes a demand on the UI only when it
    // names an end code.
    EXPECT_EQ(!row.uiEnd.empty() && uiHas(row.uiEnd), !row.uiEnd.empty());
    EXPECT_EQ(t->playState(), VmpPlayTask::kClosed);
    EXPECT_FALSE(t->currentPlayer());
    EXPECT_EQ(t->currentPlayTask() != nullptr, row.keepsRecord);
    EXPECT_FALSE(t->hasPlayingTimer());
    reports.clear();
    ((*t).*row.stop)();
    EXPECT_TRUE(reports.empty()) << "a second stop reports nothing";
    // The manager is shared and every row uses "m1", so an entry left behind would break the
    // following rows that expect nothing saved.
    VmpPlayHistoryManager::sharedInstance()->deleteAllHistory();
  }
}

TEST_F(VmpPlayTaskTest, ShortPlaysSaveNoHistoryAndFinishedStartsAgainAtZero) {
  auto t = playing();
  player->current = 0.9;
  t->stopPlayWhileQuitPlayer();
  EXPECT_FALSE(VmpPlayHistoryManager::sharedInstance()->getPlayHistoryWithMediaId("m1"))
      << "below one second nothing is saved";

  auto u = playing();
  u->stopPlayWhilePlayFinished();
  // The -1 stays in the entry as the mark of a finished item, while getPlayHistoryTime() turns it
  // into 0 so that the next play starts at the beginning.
  EXPECT_EQ(u->currentPlayHistory()->playPositionTime, -1.0);
  EXPECT_EQ(u->getPlayHistoryTime(), 0.0);
}

TEST_F(VmpPlayTaskTest, WatchTimeCountsFromPreparationExceptForALostNetwork) {
  auto t = playing();
  // The fake player's position stays at 10 throughout, so the 30 s come from the clock and not
  // from the position.
  advance(30);
  t->stopPlayWhileQuitPlayer();
  ASSERT_FALSE(watched.empty());
  EXPECT_NEAR(watched.back(), 30.0, 1e-6);
  auto u = playing();
  advance(30);
  network = 3;
  u->stopPlayWhileNoNetwork();
  EXPECT_EQ(watched.back(), 0.0);
}

TEST_F(VmpPlayTaskTest, SeekNearTheEndFinishesAndElsewhereRebuffers) {
  auto t = playing();
  // 2.5 s before the end of the 100 s movie counts as finished: no drag is reported. The second
  // seek, to 50.7, is far enough away to be carried out.
  t->seekPlayFromTime(10, 30, 97.5);
  EXPECT_EQ(t->finished, 1);
  EXPECT_TRUE(reports.empty());

  player->calls.clear();
  t->seekPlayFromTime(10, 30, 50.7);
  EXPECT_EQ(reports, (Calls{"drag", "stall"}));
  // The player and the kernel get whole seconds, 50.7 becoming 50, while the history below keeps
  // the exact target.
  EXPECT_EQ(player->calls, (Calls{"pause", "seek:50"}));
  EXPECT_EQ(kernel->calls.back(), "pos:50");
  EXPECT_EQ(t->currentPlayHistory()->playPositionTime, 50.7);
  EXPECT_TRUE(t->hasBufferTimer());
}

TEST_F(VmpPlayTaskTest, BackgroundKeepsTheRecordAndForegroundWaitsForTheUser) {
  auto t = playing();
  t->onAppDidEnterBackground();
  EXPECT_TRUE(t->currentPlayTask());
  EXPECT_EQ(t->playerServerPort(), 8080);
  EXPECT_EQ(reports, (Calls{"stop:5"}));
  t->onAppWillEnterForeground();
  // 0x64 is paused by the user, paused and buffering. The user's bit is what keeps the following
  // buffer OK from calling play, as in the 0x64 row of the transition table.
  EXPECT_EQ(t->playState(), 0x64);
  ASSERT_TRUE(player);
  player->calls.clear();
  t->onPlayBufferOK();
  EXPECT_TRUE(player->calls.empty()) << "waits for the user's play";
}

// As installed in the application: the route of the shared audio session
// decides whether going to the background stops playback.
TEST_F(VmpPlayTaskTest, PlaybackSentToAWirelessReceiverGoesOnInTheBackground) {
  namespace pm = platform::media;
  // A default-constructed set of dependencies carries the application's own route check; it takes
  // the place of the one in use, so the audio session below really decides.
  VmpPlayTaskDeps::current().isAirPlayRoute = VmpPlayTaskDeps{}.isAirPlayRoute;
  const std::pair<pm::AudioRoute, bool> cases[] = {{pm::AudioRoute::kSpeaker, true},
                                                   {pm::AudioRoute::kHeadphones, true},
                                                   {pm::AudioRoute::kAirPlay, false}};
  for (const auto& [route, stops] : cases) {
    pm::AudioSession::shared().change_route(route, pm::RouteChangeReason::kOverride);
    EXPECT_EQ(VmpUtility_AirPlay::isAirPlayAudioRoute(), route == pm::AudioRoute::kAirPlay);
    auto t = playing();
    t->onAppDidEnterBackground();
    // `reports` starts empty in each round because playing() clears it, so the list shows only
    // what going to the background sent.
    EXPECT_EQ(reports, stops ? Calls{"stop:5"} : Calls{}) << int(route);
    t->onAppWillEnterForeground();
    t->stopPlayWhileQuitPlayer();
  }
  // The session is shared by the whole process, and the last route set here is AirPlay, so it must
  // not carry over into other tests.
  pm::AudioSession::shared().reset();
}

TEST_F(VmpPlayTaskTest, FailedPlayRetriesOnLoopbackOnceThenEnds) {
  auto t = playing();
  t->onPlayFailed();
  // Only the host changes; port and path stay. Once the address is loopback there is no other one
  // to try, so the second failure ends the play.
  EXPECT_EQ(player->contentURL(), "http://127.0.0.1:8080/movie/" + std::string(40, 'a') + ".mp4");
  EXPECT_FALSE(uiHas("end:2"));
  t->onPlayFailed();
  EXPECT_TRUE(uiHas("end:2"));
  EXPECT_EQ(reports, (Calls{"stop:4"}));
  EXPECT_FALSE(t->isPlayPreAdFlag());
}

// Every stop hands the kernel side the record that played, so that a stop
// reaching the task queue after the next episode's add ends that record and
// not the next one; the next episode then plays on its own answer.
TEST_F(VmpPlayTaskTest, EveryStopEndsTheRecordThatPlayedAndTheNextEpisodePlays) {
  const std::vector<std::pair<const char*, void (VmpPlayTask::*)()>> stops = {
      {"changed", &VmpPlayTask::stopPlayWhilePlayChanged},
      {"finished", &VmpPlayTask::stopPlayWhilePlayFinished},
      {"quit", &VmpPlayTask::stopPlayWhileQuitPlayer},
      {"clarity", &VmpPlayTask::stopPlayWhileChangeClarity},
      {"failed", &VmpPlayTask::stopPlayWhilePlayFailed},
      {"no network", &VmpPlayTask::stopPlayWhileNoNetwork},
      {"add failed", &VmpPlayTask::stopPlayWhileAddPlayTaskFailed},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    auto t = playing();
    // Kept apart because `t->record` is replaced by the next episode further down, while the
    // removal has to be compared with the one that played.
    const auto played = t->record;
    ((*t).*stop)();
    ASSERT_FALSE(kernel->removed.empty());
    EXPECT_EQ(kernel->removed.back(), played);
    EXPECT_EQ(t->currentPlayTask(), nullptr);

    t->record = kernel->record(); // the next episode
    // Emptied so that the movie found after the answer can only be the next episode's.
    player.reset();
    t->startPlay();
    EXPECT_EQ(t->currentPlayTask(), t->record);
    kernel->answer(8080);
    EXPECT_TRUE(player) << "the next episode's answer starts its movie";
    EXPECT_EQ(kernel->removed.back(), played) << "nothing stops the next episode";
  }
}

TEST_F(VmpPlayTaskTest, ClarityChangeRestartsWithTheNewRecordWithoutPreRoll) {
  withPreAd = true;
  auto t = prepared();
  // With a pre-roll set, prepared() has the port but no movie; finishing the ad creates it.
  preAd->finish();
  auto ad = preAd;
  ad->calls.clear();
  player->length = 100;
  player->current = 20;
  t->onPlayBufferOK();
  t->onPlaying();
  reports.clear();
  kernel->calls.clear();
  auto first = player;
  t->reStartPlayWhileChangeClarity("SD");
  EXPECT_EQ(reports, (Calls{"stop:3"}));
  // The restart is paused and buffering with 4, not the 2 of a first start.
  EXPECT_EQ(t->playState(), 0x24);
  EXPECT_EQ(t->currentPlayHistory()->playPositionTime, 20);
  ASSERT_TRUE(t->currentPlayTask());
  EXPECT_EQ(t->currentPlayTask()->clarityName, "SD");
  EXPECT_EQ(kernel->calls, (Calls{"remove", "addRecord"}));
  EXPECT_TRUE(ad->calls.empty() || ad->calls == Calls{"stop"});
  EXPECT_FALSE(t->isPlayingPreAd());
  kernel->answer(8081);
  ASSERT_TRUE(player);
  EXPECT_NE(player, first);
  // The position saved by the stop, 20, becomes the new movie's starting point, so the viewer
  // continues at the same place in the other clarity.
  EXPECT_EQ(player->initialPlaybackTime(), 20);
}

// A play through the real play task manager and the fake kernel end, whose
// add answer is lost: after the manager's bound the player shows "load
// failed" with its retry instead of "loading" for ever, the lost answer
// coming late changes nothing, and the retry plays.
class PlayTaskKernelAnswerTest : public BridgeTest {
protected:
  PlayTaskKernelAnswerTest() {
    startReady();
    VmpPlayHistoryManager::releaseInstance();
    VmpPlayHistoryManager::sharedInstance()->loadAllHistorys();
    settle(); // the list arrives on the main queue
    auto& d = VmpPlayTaskDeps::current();
    // Resets to the defaults first, so whatever is not replaced below stays as in the application,
    // including the link to the real task manager.
    d = VmpPlayTaskDeps{};
    d.makePlayer = [this](const std::string& url, double start, int) {
      player = std::make_shared<FakePlayer>();
      player->setContentURL(url);
      player->setInitialPlaybackTime(start);
      return player;
    };
    d.networkStatus = [] { return std::int64_t{1}; };
    d.isInBackground = [] { return false; };
    d.isAirPlayRoute = [] { return false; };
    d.makePreAd = []() -> std::shared_ptr<VmpPlayPreAd> { return nullptr; };
    d.makeReport = [this](const VmpPlayStartInfo&) {
      return std::make_shared<FakeReport>(reports);
    };
    d.watchDuration = [](double) {};
  }
  ~PlayTaskKernelAnswerTest() override {
    // The dependencies are global and some of their functions capture this fixture, so they must
    // be gone before it is destroyed.
    VmpPlayTaskDeps::current() = VmpPlayTaskDeps{};
    VmpPlayHistoryManager::releaseInstance();
  }
  void addAnswer(int32_t serial, const std::string& hash) {
    auto r = makeReply(UI_RESP_ADD_VIRTUAL_TASK, serial, hash);
    r.mutable_m_add_virtual_task_resp()->set_err_code(0);
    m_kernel->reply(r);
    drain();
    pump();
  }
  bool uiHas(const std::string& call) const {
    return std::find(ui->calls.begin(), ui->calls.end(), call) != ui->calls.end();
  }

  std::shared_ptr<FakeUI> ui = std::make_shared<FakeUI>();
  std::shared_ptr<FakePlayer> player;
  Calls reports;
};

TEST_F(PlayTaskKernelAnswerTest, ALostAddAnswerEndsInLoadFailedAndTheRetryPlays) {
  const std::string hash = "9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c";
  auto t = VmpPlayTask::create<TestTask>();
  t->record = VmpTaskEntity::create();
  t->record->hashId = hash;
  t->record->mediaId = "m7";
  t->record->episodeId = "701";
  t->record->localDirName = m_home.file("701");
  t->record->downloadState = kDownloadStateWaiting;
  t->record->taskState = kTaskStateNotAdded;
  t->setPlayerUIdelegate(ui);

  t->startPlay();
  drain();
  pump();
  ASSERT_EQ(m_kernel->takeCalls().size(), 1u) << "the add went out";
  // Remembered now because the retry sends an add of its own, and the late answer has to carry the
  // old number.
  const int32_t lost = *t->record->addTaskSerialNum();
  const double bound = VmpDownloadPlayTaskManager::kKernelAnswerSeconds;
  // Stops one second short of the bound and then completes it, so both sides of the limit are
  // checked.
  m_clock->advance_seconds(bound - 1);
  EXPECT_FALSE(uiHas("end:2"));
  EXPECT_FALSE(t->isClosed()) << "still loading";
  m_clock->advance_seconds(1);
  EXPECT_TRUE(uiHas("end:2")) << "load failed, with its retry";
  EXPECT_TRUE(t->isClosed());
  EXPECT_EQ(t->currentPlayTask(), nullptr);
  EXPECT_EQ(reports, (Calls{"stop:6"}));
  drain();
  // Discards what ending the play sent to the kernel.
  m_kernel->takeCalls();

  ui->calls.clear();
  addAnswer(lost, hash);
  EXPECT_TRUE(ui->calls.empty()) << "the late answer is nobody's";
  EXPECT_FALSE(player);

  // The retry.
  t->startPlay();
  drain();
  pump();
  addAnswer(*t->record->addTaskSerialNum(), hash);
  // A successful add is not enough for a movie; the port comes in this separate reply. Its value
  // has the two bytes swapped: 26658 is 0x6822, and 0x2268 is 8808, the port expected in the
  // address below.
  auto r = makeReply(UI_RESP_GLOBE_PARAM, 99);
  r.mutable_m_get_globe_param_resp()->set_globe_param(6);
  r.mutable_m_get_globe_param_resp()->set_value(26658);
  m_kernel->reply(r);
  drain();
  pump();
  ASSERT_TRUE(player) << "the retry plays";
  EXPECT_EQ(player->contentURL(), "http://10.0.0.2:8808/movie/" + hash + ".mp4");
  // Two more bounds pass, so a timer left over from either add would show up as a late failure.
  m_clock->advance_seconds(2 * bound);
  EXPECT_FALSE(uiHas("end:2"));
  t->stopPlayWhileQuitPlayer();
}

} // namespace play_task_test
