/*
 * Shows a downloaded picture with a press area and a close button, and passes the events to a
 * weakly held delegate. setAdvtImgURL() leads to imageLoaded(), at once or through the loader,
 * which stores the picture size, lays out the parts and reveals the view. changeFrame() repeats
 * the same layout for the other player size, so all geometry comes from the stored picture size
 * and the small flag.
 */
#include "app/UI/Player/VmpPauseAdvtView.h"

#include "app/UI/Player/VmpAdPictures.h"
#include "platform/ui/ImageDownloader.h"

#include <cmath>

namespace pui = platform::ui;

float small_player_width() { return 711; }
float small_player_height() { return 400; }
float pause_advt_image_max_width() { return 440; }
float pause_advt_image_max_height() { return 320; }

namespace {

// Hands the downloader's answer to the view while it lives.
struct PictureLoader : pui::ImageDownloadObserver {
  // The view owns its loader through m_loader, so a strong pointer back would keep both alive for
  // good.
  explicit PictureLoader(std::weak_ptr<VmpPauseAdvtView> v) : view(std::move(v)) {}
  void imageDownloaderDidLoad(const std::string&, const std::shared_ptr<const pui::Image>& image) override {
    if (auto v = view.lock()) v->imageLoaded(image);
  }
  void imageDownloaderDidFail(const std::string&, const std::string&) override {}
  std::weak_ptr<VmpPauseAdvtView> view;
};

} // namespace

// loadUI() cannot move into the constructor: it calls shared_from_this(), which works only once a
// shared_ptr owns the view.
std::shared_ptr<VmpPauseAdvtView> VmpPauseAdvtView::initWithFrame(const pui::Rect& frame) {
  auto v = std::make_shared<VmpPauseAdvtView>(frame);
  v->loadUI();
  return v;
}

void VmpPauseAdvtView::loadUI() {
  set_identifier(kIdentifier);
  set_background_color(pui::Color::clear());
  set_hidden(true);
  m_advtView = std::make_shared<pui::ImageView>(pui::Rect{});
  m_advtView->set_identifier("pauseAdvtImage");
  add_subview(m_advtView);
  m_advtViewBtn = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_advtViewBtn->set_identifier("pauseAdvtBtn");
  add_subview(m_advtViewBtn);
  m_closeBtn = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_closeBtn->set_identifier("pauseAdvtCloseBtn");
  m_closeBtn->set_image(VmpAdPictures::named("pui_pauseadvt_closebtn"));
  add_subview(m_closeBtn);
  // The buttons belong to the view, so their actions capture it weakly to avoid an ownership
  // cycle.
  std::weak_ptr<VmpPauseAdvtView> weak = std::static_pointer_cast<VmpPauseAdvtView>(shared_from_this());
  m_advtViewBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    auto me = weak.lock();
    if (!me) return;
    if (auto d = me->m_delegate.lock()) d->pauseAdvtPressed(*me);
  });
  m_closeBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    auto me = weak.lock();
    if (!me) return;
    if (auto d = me->m_delegate.lock()) d->pauseAdvtClosed(*me);
  });
}

void VmpPauseAdvtView::setAdvtImgURL(const std::string& url) {
  auto loader = std::make_shared<PictureLoader>(std::static_pointer_cast<VmpPauseAdvtView>(shared_from_this()));
  m_loader = loader;
  if (auto image = pui::ImageDownloader::shared().imageForURL(url, loader)) imageLoaded(image);
}

// Scales by the side that hits its limit first, and never enlarges. 880 x 400 has ratio 2.2, above
// 440/320 = 1.375, so the width decides: factor 0.5 gives 440 x 200. 300 x 600 is limited by
// height and becomes 160 x 320; 200 x 100 stays as it is. A side close to zero yields an empty
// size, which avoids dividing by zero.
pui::Size VmpPauseAdvtView::calculateImageActuralFrame(pui::Size picture) {
  const double w = picture.width, h = picture.height;
  if (std::fabs(w) < 0.00001 || std::fabs(h) < 0.0001) return {0, 0};
  const double maxW = pause_advt_image_max_width(), maxH = pause_advt_image_max_height();
  double s = w / h > maxW / maxH ? maxW / w : maxH / h;
  if (s > 1) s = 1;
  return {s * w, s * h};
}

// In the small player the picture is centred in 711 x 346, the height less 54: 440 x 200 lands at
// x 135.5, y 73. On the full screen it sits 10 points below the centre.
pui::Rect VmpPauseAdvtView::adjustViewFrame(pui::Size size) const {
  double areaWidth = 0, y = 0;
  if (m_isSmall) {
    areaWidth = small_player_width();
    y = ((small_player_height() - 54) - size.height) * 0.5;
  } else {
    const pui::Size screen = VmpPlayerUITool::landscapeSize();
    areaWidth = screen.width;
    y = (screen.height - size.height) * 0.5 + 10;
  }
  const double x = (areaWidth - size.width) * 0.5;
  return {static_cast<float>(x), static_cast<float>(y), size.width, size.height};
}

void VmpPauseAdvtView::layoutPicture() {
  const pui::Rect r = adjustViewFrame(calculateImageActuralFrame(m_pictureSize));
  m_advtView->set_frame(r);
  m_advtViewBtn->set_frame(r);
  // The close button lies inside the picture's top right corner, overlapping the press button,
  // which is why loadUI() adds it last.
  m_closeBtn->set_frame({r.origin.x + r.size.width - 38, r.origin.y, 38, 38});
}

void VmpPauseAdvtView::changeFrame(bool small) {
  m_isSmall = small;
  layoutPicture();
}

// The frame is set before the view is revealed, so it does not appear at a stale position, and the
// delegate is told last, when the view is ready. A null image changes nothing.
void VmpPauseAdvtView::imageLoaded(const std::shared_ptr<const pui::Image>& image) {
  if (!image) return;
  m_advtView->set_image(image);
  m_pictureSize = {static_cast<double>(image->width()), static_cast<double>(image->height())};
  layoutPicture();
  set_hidden(false);
  if (auto d = m_delegate.lock()) d->pauseAdvtShowed(*this);
}
