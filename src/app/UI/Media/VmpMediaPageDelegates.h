#pragma once
// The small contracts between the media page, its tabs, their cells and the
// shared page model. Every operation is optional: the defaults do nothing.
// Main thread.

#include <cstdint>
#include <memory>

class VMDisToUIDelegateEntity;
class VmpRelateMedia;
class VmpEntityVideoBaseInfo;

// Told by the shared model when the page quits (the page and the tabs that
// registered with addClearDelegate); the page also opens related items.
class VmpMediaPageClearWhenQuitDelegate {
public:
  virtual ~VmpMediaPageClearWhenQuitDelegate() = default;
  virtual void clearWhenQuitPlay() {}
  virtual void playMediaRelate(const std::shared_ptr<VmpRelateMedia>& /*item*/) {}
  virtual void playVideoRelate(const std::shared_ptr<VmpEntityVideoBaseInfo>& /*item*/) {}
};

// The tabs report each reply of a model request to the page (nullptr: no
// reply), and the item of the related list that starts playing.
class MediaControllerDelegate {
public:
  virtual ~MediaControllerDelegate() = default;
  virtual void showStatus(const VMDisToUIDelegateEntity* /*reply*/) {}
  virtual void showVideoProfile(const std::shared_ptr<VmpEntityVideoBaseInfo>& /*profile*/) {}
};

// Taps of episode buttons and related items, reported to the tab that owns
// their table with the item's index.
class TapVideoDelegate {
public:
  virtual ~TapVideoDelegate() = default;
  virtual void TapItem(std::int32_t index) = 0;
};

class TapRelateDelegate {
public:
  virtual ~TapRelateDelegate() = default;
  virtual void TapItem(std::int32_t index) = 0;
};
