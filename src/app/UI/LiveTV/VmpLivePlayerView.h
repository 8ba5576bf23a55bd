#pragma once
// The player of the live programme page: takes the play manager's player
// calls for a live channel, shows the movie's view in its frame and one line
// of play state under it ("加载中", "缓冲中", "播放中", "已暂停", "播放失败").
// Main thread; make with create().

#include "app/UI/Player/PlayUIOperations.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>

class VmpLivePlayerView : public PlayUIOperations, public std::enable_shared_from_this<VmpLivePlayerView> {
public:
  static constexpr const char* kStateIdentifier = "livePlayState";
  // The movie's picture, once the player has one.
  static constexpr const char* kMovieIdentifier = "liveMovie";

  static std::shared_ptr<VmpLivePlayerView> create(const platform::ui::Rect& frame);
  const std::shared_ptr<platform::ui::View>& view() const { return m_view; }
  const std::string& stateText() const { return m_state->text(); }
  bool hasMovie() const { return m_movie != nullptr; }

  void setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol>) override {}
  bool isFullScreen() const override { return false; }
  void startPlayMediaTaskInit(const VmpPlayerInfo&) override { setState("加载中"); }
  void playMedia(const VmpPlayerInfo&) override {}
  void setMediaPlayer(std::shared_ptr<platform::ui::View> view) override;
  void waitConfirm3GPlay() override { pause(); }
  void mediaPlayBufferBegin() override { setState("缓冲中"); }
  // The play task tells of playing again only after a pause: the end of a
  // stall while playing must bring the line back by itself.
  void mediaPlayBufferEnd(bool) override { setState(m_paused ? "已暂停" : "播放中"); }
  void mediaPlayed() override {
    m_paused = false;
    setState("播放中");
  }
  void mediaPaused() override { pause(); }
  void setDuration(double) override {}
  void setPlayableDuration(double) override {}
  void setDLSpeed(double) override {}
  void setCurrentTime(double, bool) override {}
  void showNextEpisodePrompt(const std::string&) override {}
  void mediaTasksPlayEnd(int code) override {
    setState(code == 0 ? "播放结束" : code == 3 ? "磁盘空间满, 请清理磁盘后重试" : "播放失败");
  }

private:
  void setState(const char* text) { m_state->set_text(text); }
  void pause() {
    m_paused = true;
    setState("已暂停");
  }

  bool m_paused = false;

  std::shared_ptr<platform::ui::View> m_view;
  std::shared_ptr<platform::ui::View> m_movie;
  std::shared_ptr<platform::ui::Label> m_state;
};
