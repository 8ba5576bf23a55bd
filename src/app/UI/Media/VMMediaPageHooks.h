#pragma once
// What the media page needs of the shell around it: toasts, the network
// state, the root navigation, the push message id, the music player and the
// opening of other media pages. The shell installs them at start-up
// (VMInstallMediaPageHooks); tests install fakes; the defaults do nothing.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class View;
class ViewController;
class NavigationController;
} // namespace platform::ui
struct VMCollectItemDataBaseEntity;

struct VMMediaPageHooks {
  // Toasts: 0 the waiting prompt (on `superView` when given), 2 no network,
  // 3 no data, 6 download added, 25 favourite added, 26 favourite removed.
  std::function<void(std::int32_t type, const std::shared_ptr<platform::ui::View>& superView)> showPrompt;
  std::function<void(std::int32_t type)> hidePrompt;
  // The waiting prompt on `superView` until hidden, moved by `offset` points
  // from its usual place (default: showPrompt, unmoved).
  std::function<void(const std::shared_ptr<platform::ui::View>& superView, float offset)>
      showWaitingPromptWithOffset;
  std::function<bool()> isNetAvailable;
  // The root navigation controller (pushModlePage pushes on it).
  std::function<std::shared_ptr<platform::ui::NavigationController>()> navigation;
  // The application's push message id back to none.
  std::function<void()> resetMessageId;
  // Stops the music channel's playback.
  std::function<void()> stopMusic;
  // The favourites store: add a row, remove a media's row.
  std::function<void(const VMCollectItemDataBaseEntity& row)> addCollect;
  std::function<void(const std::string& mid)> removeCollect;
  // Tells the favourites store whether the media has ended.
  std::function<void(const std::string& mid, bool isEnd)> updateCollectIsEnd;

  static VMMediaPageHooks& shared();
};
