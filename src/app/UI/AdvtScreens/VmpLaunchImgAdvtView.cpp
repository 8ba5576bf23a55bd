/*
 * Shows the launch ad's picture from a file or a URL and accepts one tap inside a given part of
 * it. Each load gets a generation number, and a result queued for an older load is dropped, so
 * after loadImageURL() or stopImageLoad() no earlier queued result reaches the delegate.
 */
#include "app/UI/AdvtScreens/VmpLaunchImgAdvtView.h"

#include "platform/Dispatch.h"
#include "platform/ui/Image.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace pui = platform::ui;

VmpLaunchImgAdvtView::VmpLaunchImgAdvtView(const pui::Rect& frame) : VmpIVOImageView(frame) {
  set_user_interaction_enabled(true);
  set_identifier("launchAdView");
}

// The text holds left, top, right and bottom as fractions of the view. "0.1,0.2,0.9,0.8" on a 1000
// by 500 view gives x 100, y 100, width 800, height 300. With fewer than four parts the area is
// empty and no tap counts.
pui::Rect VmpLaunchImgAdvtView::calculateUserTouchArea() const {
  std::vector<double> parts;
  std::stringstream in(m_userTouchArea);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(std::strtod(part.c_str(), nullptr));
  if (parts.size() < 4) return {};
  const double w = bounds().size.width, h = bounds().size.height;
  return pui::Rect{parts[0] * w, parts[1] * h, (parts[2] - parts[0]) * w, (parts[3] - parts[1]) * h};
}

bool VmpLaunchImgAdvtView::handle_tap(pui::Point p) {
  if (m_isTouched) return true;
  const pui::Rect area = calculateUserTouchArea();
  // The right and bottom edges are outside: with x 100 and width 800, 899 counts and 900 does not.
  const bool inside = area.size.width > 0 && area.size.height > 0 && p.x >= area.origin.x && p.y >= area.origin.y &&
                      p.x < area.origin.x + area.size.width && p.y < area.origin.y + area.size.height;
  if (!inside) return true;
  // Set before the delegate is called, so a tap that arrives during that call is ignored.
  m_isTouched = true;
  if (auto d = advtViewDelegate()) d->launchImageAdvtViewTouched();
  return true;
}

void VmpLaunchImgAdvtView::stopImageLoad() {
  ++m_loadGeneration;
  cancelImageLoad();
}

void VmpLaunchImgAdvtView::loadImageURL(const std::string& url) {
  stopImageLoad();
  const std::uint64_t generation = m_loadGeneration;
  std::weak_ptr<VmpLaunchImgAdvtView> weak = self<VmpLaunchImgAdvtView>();
  // The result is told through the main queue, so the delegate hears of it after loadImageURL()
  // has returned, even for a file read at once.
  const auto tell = [weak, generation](bool loaded, std::string error) {
    platform::dispatch::main_queue()->async([weak, generation, loaded, error] {
      auto view = weak.lock();
      if (!view || view->m_loadGeneration != generation) return;
      if (auto d = view->delegate()) {
        if (loaded)
          d->imageViewLoadedImage(*view);
        else
          d->imageViewFailedToLoadImage(*view, error);
      }
    });
  };
  constexpr std::string_view kFile = "file://";
  if (url.rfind(kFile, 0) == 0) {
    setImageURL("");
    auto image = pui::Image::load(url.substr(kFile.size()));
    if (image) set_image(std::make_shared<const pui::Image>(std::move(*image)));
    // A file that cannot be read is told as a failure in the same way.
    tell(image.has_value(), image ? std::string() : "unreadable material file");
    return;
  }
  setImageURL(url);
  if (!url.empty() && image()) tell(true, {}); // already in the picture cache
}
