#pragma once
// How the media page makes the parts that live in the tab library: the
// related tab (and the related strip under the episodes), the comments tab,
// the media detail panel with its stills, and the download choice. The page
// holds them through these small interfaces and never sees their classes;
// VmpMediaPageTabs.cpp makes them from the tab classes. Main thread.

#include "platform/ui/IndexPath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class View;
class ViewController;
} // namespace platform::ui
class MediaControllerDelegate;
class RelateMediaControllerDelegate;
class VMDisToUIDelegateEntity;
class VmpEntityVideoBaseInfo;

// What every tab is made with: the item's id and page word, and the page
// that hears the replies (showStatus, showVideoProfile).
struct VmpMediaTabParams {
  std::string mid;
  std::string videotype;
  std::weak_ptr<MediaControllerDelegate> delegate;
};

// The related list (show type 0: the "相关" tab, or the whole right column
// of a topic page; show type 2: the related strip under the episodes).
class VmpMediaRelateTab {
public:
  virtual ~VmpMediaRelateTab() = default;
  virtual std::shared_ptr<platform::ui::ViewController> viewController() = 0;
  // Starts loading (the page calls it when the episode list has arrived).
  virtual void loadDataWithShowTip(bool showTip) = 0;
  // The strip asked the tab to try again.
  virtual void doRetryOperation() = 0;
  // The retry of the page's cover view (topic pages).
  virtual void retryButtonDown() = 0;
  // Item 0 of the list shown, or nullptr.
  virtual std::shared_ptr<VmpEntityVideoBaseInfo> firstItem() const = 0;
  virtual void setShouldShowWaringViewType(std::int32_t type) = 0;
  // The strip (show type 2) is the delegate of the "选集" tab's vertical
  // pages; nullptr for show type 0.
  virtual std::shared_ptr<RelateMediaControllerDelegate> verticalPagesDelegate() = 0;
};

// The media detail panel (profile block, synopsis, stills).
class VmpMediaDetailTab {
public:
  virtual ~VmpMediaDetailTab() = default;
  virtual std::shared_ptr<platform::ui::ViewController> viewController() = 0;
  // The page hands it each media-profile reply.
  virtual void showDetailResult(const VMDisToUIDelegateEntity& reply) = 0;
};

// showType 0 or 2. `retry`: for the strip (show type 2), called when it
// asks the related tab to retry ("kvoRetry"); the page wires it to the
// related tab's doRetryOperation.
std::shared_ptr<VmpMediaRelateTab> VmpMakeMediaRelateTab(const VmpMediaTabParams& params, std::int32_t showType,
                                                         const std::shared_ptr<VmpMediaRelateTab>& secondary,
                                                         std::function<void()> retry);
// The comments tab, titled "评论".
std::shared_ptr<platform::ui::ViewController> VmpMakeMediaCommentTab(const VmpMediaTabParams& params);
// The media detail panel, show type 1.
std::shared_ptr<VmpMediaDetailTab> VmpMakeMediaDetailTab(const VmpMediaTabParams& params);
// Opens the download choice over `rootView` (the page's root view) with the
// playing item as the episodes tab marks it; the page keeps the result
// until it opens the next one. The panel resumes play when it closes.
std::shared_ptr<platform::ui::ViewController> VmpOpenDownloadChoice(const std::string& mid,
                                                                    const platform::ui::IndexPath& current,
                                                                    const std::shared_ptr<platform::ui::View>& rootView);
// The shared model's clear: the download choice forgets its marks.
void VmpMediaPageClearDownloadChoice();
