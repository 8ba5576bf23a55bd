#pragma once
// The player UI as the play manager and the play tasks drive it, and the
// user's actions coming back from it (VmpPlayUICallBackProtocol, adopted by
// the play manager). The controller that implements PlayUIOperations is
// held weakly by everyone; every call is made on the main thread.
//
// mediaTasksPlayEnd codes: 0 finished and nothing follows, 1 no network,
// 2 load failed, 3 disk full.

#include "app/UI/Player/VmpPlayerInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class View;
class ViewController;
}
class VmpTaskEntity;
class VmpAdInfoBase;
class VmpPrerollAdInfo;
class VmpTaobao_pausedAdInfo;

class VmpPlayUICallBackProtocol {
public:
  virtual ~VmpPlayUICallBackProtocol() = default;
  virtual void ui_retryPlay() = 0;
  virtual void ui_3GPlay() = 0;
  virtual void ui_preAdvtClicked() = 0;
  virtual void ui_pauseAdvtLoaded(bool loaded) = 0;
  virtual void ui_pauseAdvtClicked() = 0;
  virtual void ui_pauseAdvtClosed() = 0;
  virtual void ui_taobaoPauseAdvtLoaded(bool loaded) = 0;
  virtual void ui_taobaoPauseAdvtClicked() = 0;
  virtual void ui_pause() = 0;
  virtual void ui_play() = 0;
  virtual void ui_seek(double fromTime, double bufferTime, double toTime) = 0;
  virtual void ui_bitRateChanged(const std::string& clarityName) = 0;
  virtual void ui_playerScaleChanged(bool fill) = 0;
  virtual void ui_stopPlay() = 0;
  virtual void ui_playPrev() = 0;
  virtual void ui_playNext() = 0;
  // The downloaded episodes of the media of a local play; empty otherwise.
  virtual std::vector<std::shared_ptr<VmpTaskEntity>> ui_selectEposides() = 0;
  virtual void ui_addMovieObservers() = 0;
  virtual void ui_removeMovieObservers() = 0;
};

class PlayUIOperations {
public:
  virtual ~PlayUIOperations() = default;
  virtual void setDelegate(std::weak_ptr<VmpPlayUICallBackProtocol> delegate) = 0;
  virtual bool isFullScreen() const = 0;

  // A play opens: title, first-buffering flag, local flag, start position.
  virtual void startPlayMediaTaskInit(const VmpPlayerInfo& info) = 0;
  // Clarities, previous and next of the item.
  virtual void playMedia(const VmpPlayerInfo& info) = 0;
  // The movie's view; nullptr when the movie player goes.
  virtual void setMediaPlayer(std::shared_ptr<platform::ui::View> view) = 0;
  // Cellular network: the user must accept (answer through ui_3GPlay). The
  // panel's title becomes the info's title, empty for nullptr (what the play
  // tasks pass).
  virtual void waitConfirm3GPlay(const VmpPlayerInfo* info) = 0;
  virtual void mediaPlayBufferBegin() = 0;
  // YES after the first buffering, NO after a stall.
  virtual void mediaPlayBufferEnd(bool firstBuffer) = 0;
  virtual void mediaPlayed() = 0;
  virtual void mediaPaused() = 0;
  virtual void setDuration(double seconds) = 0;
  virtual void setPlayableDuration(double seconds) = 0;
  virtual void setDLSpeed(double speed) = 0;
  virtual void setCurrentTime(double seconds, bool force) = 0;
  virtual void showNextEpisodePrompt(const std::string& title) = 0;
  virtual void mediaTasksPlayEnd(int code) = 0;

  // Ads in the player (the pre-roll and pause ad tasks). A UI that shows no
  // ads keeps these: it wants no pause ad and opens no link.
  // Whether this UI shows pre-roll ads; a play in one that does not starts
  // its film at once.
  virtual bool showsPreAdvt() { return false; }
  // The pre-roll ad `index` plays in `player`; `remainingTime` seconds of the
  // whole block are left.
  virtual void preAdvtBeganWithIndex(std::int64_t /*index*/, std::shared_ptr<platform::ui::View> /*player*/,
                                     std::uint64_t /*remainingTime*/, std::shared_ptr<VmpPrerollAdInfo> /*info*/) {}
  virtual void preAdvtRemainingTime(std::int64_t /*seconds*/) {}
  // The current pre-roll ad's player closed.
  virtual void preAdvtPlayEnd(std::uint64_t /*index*/) {}
  // The pre-roll is over: the ad layer goes.
  virtual void playAdvtFinished() {}
  // Opens an ad's link by its open type (3 system browser, 4 in-player page);
  // true when it was opened.
  virtual bool openWeb(const std::string& /*url*/, std::uint64_t /*type*/) { return false; }
  virtual bool isRequestPauseAdvt() { return false; }
  // The service's own pause ad; nullptr hides it.
  virtual void showPauseAdvt(std::shared_ptr<VmpAdInfoBase> /*ad*/) {}
  virtual void showTBPauseAdvt(std::shared_ptr<VmpTaobao_pausedAdInfo> /*ad*/) {}
  virtual void showTencentPauseAdvt(std::shared_ptr<VmpAdInfoBase> /*ad*/) {}
  // The controller that presents pages over the player (an ad network's
  // page), or none.
  virtual std::shared_ptr<platform::ui::ViewController> currentViewController() const { return nullptr; }
};
