#pragma once
// The empty-state cover: a white page over a screen's content that says why
// there is nothing to show (picture, text, and a "重试" button that calls
// back into the screen). Class operations only: the cover is found again by
// its tag (1234) in the screen's view and its content (tag 1235) is rebuilt
// at every show. Image types 0..11 choose picture and text; 6 and 10 never
// offer a retry; 11 is the compact layout. Main thread.
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class VMAboutDefaultView {
public:
  static constexpr int kCoverTag = 1234;
  static constexpr int kContainerTag = 1235;
  static constexpr double kMinHeight = 415;
  // The retry action; empty means no target (no button).
  using Retry = std::function<void()>;

  static void showDefautViewOnView(platform::ui::View& view, std::int32_t imageType, Retry retry = {});
  // The same, then the content's top `distance` + 151 points below the cover's.
  static void showDefautViewOnView(platform::ui::View& view, std::int32_t imageType, Retry retry, float distance);
  static void hideCoverView(platform::ui::View& view);
  static bool coverViewIsShow(platform::ui::View& view);

  // Null for none.
  static std::optional<std::string> getDefaultImageNameWithType(std::int32_t type);
  static std::shared_ptr<const platform::ui::Image> getDefaultImageWithType(std::int32_t type);
  static std::string getDefaultStringWithType(std::int32_t type);
  static void creatDefaultViewWithType(std::int32_t type, platform::ui::View& cover, Retry retry);
};
