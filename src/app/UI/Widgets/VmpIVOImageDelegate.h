#pragma once
// What a picture-loading view or button tells its owner (held weakly); both
// calls are optional (do-nothing defaults). Main thread.
#include <string>

namespace platform::ui {
class View;
}

class VmpIVOImageDelegate {
public:
  virtual ~VmpIVOImageDelegate() = default;
  // The picture of the view's address arrived and is shown.
  virtual void imageViewLoadedImage(platform::ui::View& /*view*/) {}
  // The picture could not be loaded; the placeholder stays.
  virtual void imageViewFailedToLoadImage(platform::ui::View& /*view*/, const std::string& /*error*/) {}
};
