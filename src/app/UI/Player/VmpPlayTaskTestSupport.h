/*
 * Lets a test drive a play task by hand and read back what it did. The fixture fills the shared
 * dependency table with functions that build fakes on demand and keep the newest in its members.
 * The fakes mostly append short strings to call logs, and the test acts as the outside world: it
 * answers the port, ends the pre-roll, sets the player's times and advances the clock. A task
 * copies the table when created, so replace a function before that; the network and background
 * members can change at any time.
 */
#pragma once
// Test doubles for the play tasks: a recording player UI, kernel task,
// movie player, report manager and ads, installed through
// VmpPlayTaskDeps::current() by PlayTaskTest (which also gives a fresh
// home, database and manual clock).

#include "app/CommonService/Database/VmpDbTestSupport.h"
#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpPlayTask.h"
#include "app/UI/Player/VmpPlayTaskDeps.h"

#include <memory>
#include <string>
#include <vector>

namespace vmp_test {

using Calls = std::vector<std::string>;

struct FakeUI : PlayUIOperations {
  void setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol> d) override {
    delegate = d;
    calls.push_back("setDelegate");
  }
  bool isFullScreen() const override { return fullScreen; }
  void startPlayMediaTaskInit(const VmpPlayerInfo& info) override {
    lastInit = info;
    calls.push_back("init");
  }
  void playMedia(const VmpPlayerInfo& info) override {
    lastMedia = info;
    calls.push_back("playMedia");
  }
  void setMediaPlayer(std::shared_ptr<platform::ui::View>) override { calls.push_back("setMediaPlayer"); }
  // The info is not read, so a null pointer is fine here.
  void waitConfirm3GPlay(const VmpPlayerInfo*) override { calls.push_back("confirm3G"); }
  void mediaPlayBufferBegin() override { calls.push_back("bufferBegin"); }
  // The flag becomes part of the entry: the first buffering ends as "bufferEnd(1)", a later one as
  // "bufferEnd(0)".
  void mediaPlayBufferEnd(bool first) override { calls.push_back(first ? "bufferEnd(1)" : "bufferEnd(0)"); }
  void mediaPlayed() override { calls.push_back("played"); }
  void mediaPaused() override { calls.push_back("paused"); }
  void setDuration(double) override { calls.push_back("duration"); }
  // This and the next two setters leave no entry, so an exact comparison of calls does not depend
  // on how often the progress display is refreshed.
  void setPlayableDuration(double) override {}
  void setDLSpeed(double) override {}
  void setCurrentTime(double, bool) override {}
  void showNextEpisodePrompt(const std::string& title) override { calls.push_back("prompt:" + title); }
  void mediaTasksPlayEnd(int code) override { calls.push_back("end:" + std::to_string(code)); }

  std::weak_ptr<VmpPlayUICallBackProtocol> delegate;
  bool fullScreen = false;
  // Only the latest info of each kind is kept; the number of calls has to be read from the log.
  VmpPlayerInfo lastInit, lastMedia;
  Calls calls;
};

struct FakeKernel : VmpPlayTaskKernel {
  void setDelegate(std::weak_ptr<VmpDownloadPlayTaskDelegate> d) override { delegate = d; }
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithMediaProfile(const std::shared_ptr<VmpEntityMediaProfile>&,
                                                             const std::shared_ptr<VmpMediaEpisodeEntity>& e,
                                                             const std::string&) override {
    calls.push_back("addMedia");
    (void)e;
    return record();
  }
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithVideo(const std::shared_ptr<VmpEntityVideoBaseInfo>&,
                                                      const std::string&, const std::string& clarity) override {
    calls.push_back("addVideo:" + clarity);
    return record();
  }
  std::shared_ptr<VmpTaskEntity> addPlayTaskWithLiveId(const std::string& id, const std::string&,
                                                       const std::string&) override {
    calls.push_back("addLive:" + id);
    return record();
  }
  // Hands back the caller's own record, so a test can compare pointers; the three adds above build
  // a new record instead.
  std::shared_ptr<VmpTaskEntity> addPlayMediaTask(const std::shared_ptr<VmpTaskEntity>& t) override {
    calls.push_back("addRecord");
    return t;
  }
  std::shared_ptr<VmpTaskEntity> addPlayVideoTask(const std::shared_ptr<VmpTaskEntity>& t) override {
    calls.push_back("addVideoRecord");
    return t;
  }
  void setPlayTaskDownloadPos(int32_t s) override { calls.push_back("pos:" + std::to_string(s)); }
  void queryPlayTask() override {}
  void startDownloadPlayTask() override { calls.push_back("start"); }
  void stopDownloadPlayTask() override { calls.push_back("stop"); }
  // Null records are stored too, so removed[i] always belongs to the i-th "remove" entry.
  void removePlayTask(const std::shared_ptr<VmpTaskEntity>& record) override {
    calls.push_back("remove");
    removed.push_back(record);
  }

  // Each call makes a new object with the same ids, so two plays can be told apart by pointer but
  // not by hashId. Set nextVideoId before the add; otherwise the record's videoId is empty.
  std::shared_ptr<VmpTaskEntity> record() {
    auto r = VmpTaskEntity::create();
    r->hashId = std::string(40, 'a');
    r->mediaId = "m1";
    r->videoId = nextVideoId;
    r->episodeId = "e1";
    r->clarityCode = "hd";
    r->clarityName = "HD";
    r->mediaName = "Show";
    return r;
  }
  // Answers the port as the play task manager would, on the main thread.
  void answer(int32_t port) {
    // Runs the task's callback before returning, with no queue between. If the task is gone or
    // never set itself as delegate, nothing happens. A port of 0 plays the failure case.
    if (auto d = delegate.lock()) d->addPlayTaskSucess(port);
  }
  std::weak_ptr<VmpDownloadPlayTaskDelegate> delegate;
  std::string nextVideoId;
  Calls calls;
  std::vector<std::shared_ptr<VmpTaskEntity>> removed;
};

// Nothing moves by itself: play and pause only log, seekTo leaves current as it was, and no
// delegate callback is raised. A test sets the times and calls the task's onPlaying and the like
// itself.
struct FakePlayer : VmpPlayer {
  double playableDuration() const override { return playable; }
  double currentPlaybackTime() const override { return current; }
  double duration() const override { return length; }
  void prepareToPlay() override { calls.push_back("prepare"); }
  void stop() override { calls.push_back("stop"); }
  void pause() override { calls.push_back("pause"); }
  void play() override { calls.push_back("play"); }
  // The fraction is cut off, so a seek to 12.9 is logged as "seek:12".
  void seekTo(double s) override { calls.push_back("seek:" + std::to_string(static_cast<int>(s))); }
  void setScalingMode(int m) override { calls.push_back("scale:" + std::to_string(m)); }
  double playable = 0, current = 0, length = 0;
  Calls calls;
};

struct FakeReport : VmpPlayReportMgrBase {
  // Holds a reference to the fixture's list, so entries outlive the report object and several
  // plays write into one sequence. The list must outlive every report.
  explicit FakeReport(Calls& log) : log(log) {}
  void onPlayStart(const std::string&, const std::string&, const std::string& ip) override {
    log.push_back("start@" + ip);
  }
  void onPlayBuffering(double) override { log.push_back("stall"); }
  void onPlayBufferOK() override { log.push_back("bufferOK"); }
  // Only the reason is kept: a stop with reason 2 gives "stop:2", whatever the first argument was.
  void onPlayStop(double, int reason) override { log.push_back("stop:" + std::to_string(reason)); }
  void onPlayDrag(double, double, double) override { log.push_back("drag"); }
  void pauseButtonClicked() override { log.push_back("pause"); }
  void playButtonClicked() override { log.push_back("resume"); }
  Calls& log;
};

struct FakePreAd : VmpPlayPreAd {
  void setDelegate(std::weak_ptr<VmpPlayPreAdDelegate> d) override { delegate = d; }
  // All three request forms log the same word, so the log cannot show which kind of item asked for
  // the ad.
  void playAdWithMediaChannelId(const std::string&, const std::string&, const std::string&, bool) override {
    calls.push_back("request");
  }
  void playAdWithVideoChannelId(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&) override {
    calls.push_back("request");
  }
  void playAdWithLiveChannelId(const std::string&, const std::string&, const std::string&) override {
    calls.push_back("request");
  }
  void stopPlay() override { calls.push_back("stop"); }
  void clickAd() override {}
  void pausePlay() override { calls.push_back("pause"); }
  void resumePlay() override { calls.push_back("resume"); }
  void reStartPlay() override { calls.push_back("restart"); }
  void stopPlayWhileAppEnterBack() override { calls.push_back("background"); }
  void addMovieObservers(bool) override {}
  // The ad goes on until a test calls this. The locked pointer keeps the delegate alive during the
  // callback; with no delegate left the call does nothing.
  void finish() {
    if (auto d = delegate.lock()) d->preAdvtPlayFinished();
  }
  std::weak_ptr<VmpPlayPreAdDelegate> delegate;
  Calls calls;
};

class PlayTaskTest : public DbTest {
protected:
  PlayTaskTest() {
    // Drops the manager left by an earlier test first, so that the load below fills a new one from
    // this test's database.
    VmpPlayHistoryManager::releaseInstance();
    VmpPlayHistoryManager::sharedInstance()->loadAllHistorys();
    settle(); // the list arrives on the main queue
    auto& d = VmpPlayTaskDeps::current();
    // Clears whatever an earlier test installed. makePauseAd and history are not set below, so
    // they stay empty and fall back to the real services.
    d = VmpPlayTaskDeps{};
    // The functions capture the fixture, and a task keeps copies of them, so no task may use them
    // after the fixture is gone. Every call replaces the member; copy the old pointer first if its
    // log is still needed.
    d.makeKernel = [this] {
      kernel = std::make_shared<FakeKernel>();
      return kernel;
    };
    d.makePlayer = [this](const std::string& url, double start, int) {
      player = std::make_shared<FakePlayer>();
      player->setContentURL(url);
      player->setInitialPlaybackTime(start);
      return player;
    };
    // Read at each call, so setting network to 3 in mid-play is seen by a task that already
    // exists.
    d.networkStatus = [this] { return network; };
    d.isInBackground = [this] { return background; };
    d.isAirPlayRoute = [] { return false; };
    // The return type is spelled out because the two returns, nullptr and a FakePreAd pointer,
    // would not deduce to one type.
    d.makePreAd = [this]() -> std::shared_ptr<VmpPlayPreAd> {
      if (!withPreAd) return nullptr;
      preAd = std::make_shared<FakePreAd>();
      return preAd;
    };
    d.makeReport = [this](const VmpPlayStartInfo&) { return std::make_shared<FakeReport>(reports); };
    d.makeLiveReport = [this](const std::string&) { return std::make_shared<FakeReport>(reports); };
    d.watchDuration = [this](double s) { watched.push_back(s); };
  }
  ~PlayTaskTest() override {
    // Removes the functions that capture this fixture before its members are destroyed. The
    // history manager is also released here, while the DbTest base still exists.
    VmpPlayTaskDeps::current() = VmpPlayTaskDeps{};
    VmpPlayHistoryManager::releaseInstance();
  }
  void advance(double s) { m_clock->advance_seconds(s); }

  // Not attached automatically: a test passes it to setPlayerUIdelegate. The task holds it weakly,
  // so this member keeps it alive.
  std::shared_ptr<FakeUI> ui = std::make_shared<FakeUI>();
  // Null until a task asks for its kernel; the player and pre-roll below are likewise null until
  // first made.
  std::shared_ptr<FakeKernel> kernel;
  std::shared_ptr<FakePlayer> player;
  std::shared_ptr<FakePreAd> preAd;
  std::int64_t network = 1;
  bool background = false;
  bool withPreAd = false;
  Calls reports;
  std::vector<double> watched;
};

} // namespace vmp_test
