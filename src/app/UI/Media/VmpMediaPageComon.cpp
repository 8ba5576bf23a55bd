/*
 * Makes thin separator views, plain grey or with a picture, and adds them to a parent. Both makers
 * get their frame from lineFrame, which thins it according to the screen's scale.
 */
#include "app/UI/Media/VmpMediaPageComon.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Device.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <algorithm>

namespace pui = platform::ui;

// At scale 1 the frame comes back unchanged. Otherwise a horizontal line at y 44 becomes 0.5 high
// and, with `moveUp`, starts at 43.5; one at y 0.2 stops at 0.
pui::Rect VmpMediaPageComon::lineFrame(pui::Rect frame, bool isVertical, bool moveUp) {
  if (platform::foundation::Device::current().screen().scale <= 1) return frame;
  if (isVertical) {
    frame.size.width = 0.5;
  } else {
    frame.size.height = 0.5;
    if (moveUp) frame.origin.y = std::max(0.0, frame.origin.y - 0.5);
  }
  return frame;
}

std::shared_ptr<pui::View> VmpMediaPageComon::createLineViewWithFrame(const pui::Rect& frame,
                                                                      const std::shared_ptr<pui::View>& superView,
                                                                      bool isVertical) {
  auto line = std::make_shared<pui::View>(lineFrame(frame, isVertical, false));
  line->set_background_color(pui::Color::white(204.0 / 255));
  // Without a parent the line is still returned, and the caller has to add it.
  if (superView) superView->add_subview(line);
  return line;
}

std::shared_ptr<pui::ImageView>
VmpMediaPageComon::createLineViewWithImage(const std::string& image, const pui::Rect& frame,
                                           const std::shared_ptr<pui::View>& superView, bool isVertical) {
  auto line = std::make_shared<pui::ImageView>(lineFrame(frame, isVertical, true));
  line->set_image(VmpImageNamed(image));
  if (superView) superView->add_subview(line);
  return line;
}
