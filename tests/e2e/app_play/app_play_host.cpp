// app_play_host: the application's start-up (as velmorin runs it, with the
// in-process kernel) and then one play through the play manager's entry
// points, the calls the media page makes, watched by a player UI that prints
// what the play tasks tell it and what the movie player decodes.
//
//   app_play_host --home DIR --settings FILE
//                 (--media MID --episode EID [--name NAME] | --video VID [--name NAME] |
//                  --live LID [--name NAME] [--channel CID])
//                 [--frames N] [--deadline SECONDS]
//
// Prints "app_play: kernel web_port=N" once the kernel listens, "app_play:
// ui EVENT ..." for every call of the player UI, and every 0.25 s while a
// movie player exists "app_play: player duration=D playable=P position=T
// frames=F url=U". Stops with status 0 once the movie has shown N frames
// (default 20) and its playable duration has grown (a live channel has no
// duration: there the frames alone count), with 1 at the deadline (default
// 120 s) or when the play ends in failure.

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpMoviePlayer.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Shell/VMAppDelegate.h"
#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmSettings.h"
#include "kernel/start/VmKernel.h"
#include "platform/AppHome.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

namespace pf = platform::foundation;
namespace prl = platform::runloop;

namespace {

void say(const std::string& line) {
  std::printf("app_play: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string num(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", v);
  return buffer;
}

// The player UI of this host: it shows nothing and prints every call.
class PrintingPlayerUI : public PlayUIOperations {
public:
  void setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol>) override {}
  bool isFullScreen() const override { return false; }
  void startPlayMediaTaskInit(const VmpPlayerInfo& info) override {
    say("ui startPlayMediaTaskInit title=" + info.title + " start=" + num(info.initPlayTime));
  }
  void playMedia(const VmpPlayerInfo& info) override {
    say("ui playMedia clarity=" + info.curBitrate);
  }
  void setMediaPlayer(std::shared_ptr<platform::ui::View> view) override {
    say(std::string("ui setMediaPlayer ") + (view ? "view" : "none"));
  }
  void waitConfirm3GPlay(const VmpPlayerInfo*) override { say("ui waitConfirm3GPlay"); }
  void mediaPlayBufferBegin() override { say("ui mediaPlayBufferBegin"); }
  void mediaPlayBufferEnd(bool first) override {
    say(std::string("ui mediaPlayBufferEnd first=") + (first ? "1" : "0"));
  }
  void mediaPlayed() override { say("ui mediaPlayed"); }
  void mediaPaused() override { say("ui mediaPaused"); }
  void setDuration(double seconds) override { say("ui setDuration " + num(seconds)); }
  void setPlayableDuration(double seconds) override {
    say("ui setPlayableDuration " + num(seconds));
  }
  void setDLSpeed(double) override {}
  void setCurrentTime(double, bool) override {}
  void showNextEpisodePrompt(const std::string& title) override {
    say("ui showNextEpisodePrompt " + title);
  }
  void mediaTasksPlayEnd(int code) override {
    say("ui mediaTasksPlayEnd code=" + std::to_string(code));
    ended = true;
  }
  bool ended = false;
};

int usage(const char* why) {
  std::fprintf(stderr, "app_play_host: %s\n", why);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string home, settings, media, episode, video, live, channel, name;
  long frames_wanted = 20;
  double deadline = 120;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage("option needs a value");
    const std::string value = argv[++i];
    if (arg == "--home")
      home = value;
    else if (arg == "--settings")
      settings = value;
    else if (arg == "--media")
      media = value;
    else if (arg == "--episode")
      episode = value;
    else if (arg == "--video")
      video = value;
    else if (arg == "--live")
      live = value;
    else if (arg == "--channel")
      channel = value;
    else if (arg == "--name")
      name = value;
    else if (arg == "--frames")
      frames_wanted = std::strtol(value.c_str(), nullptr, 10);
    else if (arg == "--deadline")
      deadline = std::strtod(value.c_str(), nullptr);
    else
      return usage("unknown argument");
  }
  const int kinds = !media.empty() + !video.empty() + !live.empty();
  if (home.empty() || settings.empty() || kinds != 1 || (!media.empty() && episode.empty()))
    return usage("needs --home, --settings and --media with --episode, --video or --live");

  std::filesystem::create_directories(home);
  const auto absolute = std::filesystem::absolute(home);
  setenv("HOME", absolute.c_str(), 1);
  pf::AppHome::set_root(absolute.string());
  if (!VM::settings_load_file(settings)) return usage("cannot read the settings file");
  std::signal(SIGPIPE, SIG_IGN);

  auto& loop = prl::RunLoop::main();
  loop.bind_to_current_thread();
  auto delegate = VMAppDelegate::create(VMAppServices::standard());
  VMAppDelegate::setDefaultAppDelegate(delegate);
  pf::Application::shared().set_delegate(delegate);
  delegate->didFinishLaunchingWithOptions({});
  say("launched");

  auto ui = std::make_shared<PrintingPlayerUI>();
  int status = 1;

  // The play starts once the kernel listens, as a person's first tap would
  // come after the start-up; the calls are the media page's.
  const auto start =
      prl::Timer::scheduled_seconds(0.1, prl::Repeat::kRepeating, [&](prl::Timer& timer) {
        const unsigned web_port = ntohs(global_info().web_server_port());
        if (get_ui_socket_port() == 0 || web_port == 0) return;
        timer.invalidate();
        say("kernel web_port=" + std::to_string(web_port));
        auto manager = VmpPlayManager::sharedInstance();
        manager->setPlayerUIdelegate(ui);
        if (!live.empty()) {
          say("play live " + live);
          manager->playLiveWithLiveId(live, name.empty() ? live : name, channel);
        } else if (!media.empty()) {
          auto profile = std::make_shared<VmpEntityMediaProfile>();
          profile->mediaId = media;
          profile->name = name.empty() ? media : name;
          auto ep = std::make_shared<VmpMediaEpisodeEntity>();
          ep->episodeId = episode;
          ep->setNum("1");
          ep->name = episode;
          say("play media " + media + " episode " + episode);
          manager->playMediaWithMediaProfile(profile, nullptr, ep, "");
        } else {
          auto profile = std::make_shared<VmpEntityVideoProfile>();
          profile->videoId = video;
          profile->name = name.empty() ? video : name;
          say("play video " + video);
          manager->playVideoWithMediaProfile(nullptr, profile, {profile}, "");
        }
      });

  double first_playable = -1;
  const auto watch = prl::Timer::scheduled_seconds(0.25, prl::Repeat::kRepeating, [&](prl::Timer&) {
    if (ui->ended) {
      status = 1;
      loop.stop();
      return;
    }
    auto manager = VmpPlayManager::sharedInstance();
    auto task = manager->playTask();
    auto player = task ? std::dynamic_pointer_cast<VmpMoviePlayer>(task->currentPlayer()) : nullptr;
    if (!player || !player->moviePlayer()) return;
    const auto& movie = player->moviePlayer();
    const double playable = movie->playable_duration();
    const uint64_t frames = movie->frames_shown();
    say("player duration=" + num(movie->duration()) + " playable=" + num(playable) +
        " position=" + num(player->currentPlaybackTime()) + " frames=" + std::to_string(frames) +
        " url=" + movie->content_url());
    if (playable > 0 && first_playable < 0) first_playable = playable;
    const bool grew = live.empty() ? movie->duration() > 0 && first_playable >= 0 && playable > first_playable
                                   : true;
    if (grew && frames >= static_cast<uint64_t>(frames_wanted)) {
      say("reached frames");
      status = 0;
      loop.stop();
    }
  });
  const auto give_up =
      prl::Timer::scheduled_seconds(deadline, prl::Repeat::kOnce, [&](prl::Timer&) {
        say("deadline");
        loop.stop();
      });

  loop.run();
  say(status == 0 ? "stopped" : "failed");
  std::fflush(stdout);
  // As velmorin: kernel and service threads have no stop.
  std::_Exit(status);
}
