#pragma once
// The player of the media page: the page embeds this panel, which puts the
// player screen (VmpPlayerUIControllerPad, small at first) into the page,
// asks for what the first play needs (the episode list of a media; a short
// video needs nothing more than its id) and starts it through the play
// manager's entry points. It stands between the
// play tasks and the player screen, passing every call on and keeping a
// line of play state under the player ("播放中" once the movie plays). When
// the page is gone, the play is quit.
//
// One panel at a time (a new attach replaces the old one, whose play the
// next play replaces in the play manager). Main thread only.

#include "app/UI/Player/PlayUIOperations.h"
#include "app/UI/Player/VmpPlayerUIControllerPad.h"
#include "app/UI/Player/VmpUIEpisodeInPlayer.h"

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace platform::ui {
class Label;
class View;
class ViewController;
} // namespace platform::ui
namespace platform::runloop {
class Timer;
}
class VmpEntityMediaEpisodes;
class VmpEntityMediaProfile;
class VmpEntityVideoProfile;

class VmpItemPlayPanel : public PlayUIOperations,
                         public VmpPlayerEpisodeModel,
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
  // The player screen and the state line in `page` (the line at
  // `stateFrame` of the page's root view) without starting anything: the
  // page plays through the play manager itself (the media page).
  static std::shared_ptr<VmpItemPlayPanel> embed(const std::shared_ptr<platform::ui::ViewController>& page,
                                                 long enterType, const platform::ui::Rect& stateFrame);
  // The panel of the page shown now, if any.
  static std::shared_ptr<VmpItemPlayPanel> current();

  const std::string& stateText() const;

  // Starts the media's first episode from its episode list (the web API's
  // answer); a list without episodes shows kStateFailed.
  void playEpisodes(const std::shared_ptr<VmpEntityMediaEpisodes>& episodes);
  // The play task asks its page to play again (the player's retry): the
  // episode that failed, or the short video, starts anew.
  void retryPlay();
  ~VmpItemPlayPanel() override;

  // The player screen in the page.
  const std::shared_ptr<VmpPlayerUIControllerPad>& player() const { return m_player; }

  // VmpPlayerEpisodeModel: the media's episodes for the player's list.
  std::shared_ptr<VmpEntityMediaEpisodes> mediaEpisodes() const override { return m_episodes; }
  long currentPlayIndex() const override;
  void changePlay(long index) override;
  std::shared_ptr<VmpEntityMediaProfile> mediaProfile() const override { return m_profile; }

  // PlayUIOperations: the state line, then the player screen.
  void setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol> d) override { m_player->setDelegate(std::move(d)); }
  bool isFullScreen() const override { return m_player->isFullScreen(); }
  void startPlayMediaTaskInit(const VmpPlayerInfo& info) override;
  void playMedia(const VmpPlayerInfo& info) override { m_player->playMedia(info); }
  void setMediaPlayer(std::shared_ptr<platform::ui::View> view) override { m_player->setMediaPlayer(std::move(view)); }
  void waitConfirm3GPlay(const VmpPlayerInfo* info) override;
  void mediaPlayBufferBegin() override;
  void mediaPlayBufferEnd(bool first) override;
  void mediaPlayed() override;
  void mediaPaused() override;
  void setDuration(double s) override { m_player->setDuration(s); }
  void setPlayableDuration(double s) override { m_player->setPlayableDuration(s); }
  void setDLSpeed(double s) override { m_player->setDLSpeed(s); }
  void setCurrentTime(double s, bool force) override { m_player->setCurrentTime(s, force); }
  void showNextEpisodePrompt(const std::string& t) override { m_player->showNextEpisodePrompt(t); }
  void mediaTasksPlayEnd(int code) override;
  // The ads go to the player screen as they are.
  void preAdvtBeganWithIndex(std::int64_t i, std::shared_ptr<platform::ui::View> v, std::uint64_t left,
                             std::shared_ptr<VmpPrerollAdInfo> ad) override {
    m_player->preAdvtBeganWithIndex(i, std::move(v), left, std::move(ad));
  }
  void preAdvtRemainingTime(std::int64_t s) override { m_player->preAdvtRemainingTime(s); }
  void preAdvtPlayEnd(std::uint64_t i) override { m_player->preAdvtPlayEnd(i); }
  void playAdvtFinished() override { m_player->playAdvtFinished(); }
  bool openWeb(const std::string& url, std::uint64_t type) override { return m_player->openWeb(url, type); }
  bool isRequestPauseAdvt() override { return m_player->isRequestPauseAdvt(); }
  bool showsPreAdvt() override { return m_player->showsPreAdvt(); }
  void showPauseAdvt(std::shared_ptr<VmpAdInfoBase> ad) override { m_player->showPauseAdvt(std::move(ad)); }
  void showTBPauseAdvt(std::shared_ptr<VmpTaobao_pausedAdInfo> ad) override { m_player->showTBPauseAdvt(std::move(ad)); }
  void showTencentPauseAdvt(std::shared_ptr<VmpAdInfoBase> ad) override { m_player->showTencentPauseAdvt(std::move(ad)); }
  std::shared_ptr<platform::ui::ViewController> currentViewController() const override {
    return m_player->currentViewController();
  }

private:
  VmpItemPlayPanel(std::weak_ptr<platform::ui::ViewController> page, std::string mid);
  void install(const std::shared_ptr<platform::ui::ViewController>& page, long enterType,
               const platform::ui::Rect& stateFrame);
  void setState(const char* text);
  // Quits the play once the page is gone.
  void watchPage();

  const std::weak_ptr<platform::ui::ViewController> m_page;
  const std::string m_mid;
  std::shared_ptr<platform::ui::Label> m_state;
  std::shared_ptr<VmpPlayerUIControllerPad> m_player;
  std::shared_ptr<platform::runloop::Timer> m_pageWatch;
  bool m_started = false;
  bool m_embedded = false; // the page plays by itself
  // What the state line is made of: the movie plays (mediaPlayed until
  // mediaPaused) and a buffering period runs (begin until end). A stall
  // ends while the movie goes on playing, with no new mediaPlayed.
  bool m_playing = false;
  bool m_buffering = false;
  std::shared_ptr<VmpEntityMediaEpisodes> m_episodes;
  std::shared_ptr<VmpEntityMediaProfile> m_profile;
  std::shared_ptr<VmpEntityVideoProfile> m_video;
};
