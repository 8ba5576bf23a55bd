#pragma once
// The player of a catalogue item's page until the media page and its player
// screen exist: the page that a tile opens gets this panel, which asks for
// what the first play needs (the episode list of a media; a short video
// needs nothing more than its id), starts it through the play manager's
// entry points as the media page does, shows the movie's view in the page
// and a line of play state ("播放中" once the movie plays). When the page is
// gone, the play is quit.
//
// One panel at a time (a new attach replaces the old one, whose play the
// next play replaces in the play manager). Main thread only.

#include "app/UI/Player/PlayUIOperations.h"

#include <memory>
#include <string>

namespace platform::ui {
class Label;
class View;
class ViewController;
} // namespace platform::ui
namespace platform::runloop {
class Timer;
}
class VmpEntityMediaEpisodes;

class VmpItemPlayPanel : public PlayUIOperations,
                         public std::enable_shared_from_this<VmpItemPlayPanel> {
public:
  static constexpr const char* kStateLoading = "加载中";
  static constexpr const char* kStateBuffering = "缓冲中";
  static constexpr const char* kStatePlaying = "播放中";
  static constexpr const char* kStatePaused = "已暂停";
  static constexpr const char* kStateFailed = "播放失败";
  static constexpr const char* kStateEnded = "播放结束";
  // The name of the state line, for scripts and dumps.
  static constexpr const char* kStateIdentifier = "playState";

  // Plays item `mid` of template word `word` in `page`: "mplay" and "media"
  // play the first episode of the media, "vplay" and "video" the short
  // video; other words get no panel (answers nullptr).
  static std::shared_ptr<VmpItemPlayPanel>
  attach(const std::shared_ptr<platform::ui::ViewController>& page, const std::string& mid,
         const std::string& word);
  // The panel of the page shown now, if any.
  static std::shared_ptr<VmpItemPlayPanel> current();

  const std::string& stateText() const;

  // Starts the media's first episode from its episode list (the web API's
  // answer); a list without episodes shows kStateFailed.
  void playEpisodes(const std::shared_ptr<VmpEntityMediaEpisodes>& episodes);

  // PlayUIOperations
  void setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol>) override {}
  bool isFullScreen() const override { return false; }
  void startPlayMediaTaskInit(const VmpPlayerInfo& info) override;
  void playMedia(const VmpPlayerInfo&) override {}
  void setMediaPlayer(std::shared_ptr<platform::ui::View> view) override;
  void waitConfirm3GPlay() override;
  void mediaPlayBufferBegin() override;
  void mediaPlayBufferEnd(bool) override {}
  void mediaPlayed() override;
  void mediaPaused() override;
  void setDuration(double) override {}
  void setPlayableDuration(double) override {}
  void setDLSpeed(double) override {}
  void setCurrentTime(double, bool) override {}
  void showNextEpisodePrompt(const std::string&) override {}
  void mediaTasksPlayEnd(int code) override;

private:
  VmpItemPlayPanel(std::weak_ptr<platform::ui::ViewController> page, std::string mid);
  void setState(const char* text);
  // Quits the play once the page is gone.
  void watchPage();

  const std::weak_ptr<platform::ui::ViewController> m_page;
  const std::string m_mid;
  std::shared_ptr<platform::ui::Label> m_state;
  std::shared_ptr<platform::ui::View> m_movie;
  std::shared_ptr<platform::runloop::Timer> m_pageWatch;
  bool m_started = false;
};
