/*
 * Loads one ad for a slot and builds its picture, tag and close button as subviews of a view that
 * stays hidden until then. load starts a loader whose answer goes to adLoaded or to the delegate's
 * failure call; adLoaded sizes the view, requests the picture, reports the showing and tells the
 * delegate. Taps come back through pictureTapped and closeTapped. close sets m_closed, which the
 * answer and tap paths test before they do anything.
 */
#include "platform/partnerads/PartnerInterstitialView.h"

#include "platform/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace platform::partnerads {

namespace {

constexpr double kDefaultWidth = 400;
constexpr double kDefaultHeight = 300;

// The ad's picture: a tap on it is the ad's click.
class PartnerPicture : public ui::ImageView {
public:
  PartnerPicture(const ui::Rect& frame, std::weak_ptr<PartnerInterstitialView> owner)
      : ImageView(frame), m_owner(std::move(owner)) {}
  // The tap is consumed even after the owner has gone, when there is no click left to pass on.
  bool handle_tap(ui::Point) override {
    if (auto o = m_owner.lock()) o->pictureTapped();
    return true;
  }

private:
  std::weak_ptr<PartnerInterstitialView> m_owner;
};

} // namespace

std::shared_ptr<PartnerInterstitialView>
PartnerInterstitialView::create(std::string slotId, std::weak_ptr<ui::ViewController> host,
                                bool mask) {
  return std::make_shared<PartnerInterstitialView>(std::move(slotId), std::move(host), mask);
}

PartnerInterstitialView::PartnerInterstitialView(std::string slotId,
                                                 std::weak_ptr<ui::ViewController> host, bool mask)
    : View(ui::Rect(0, 0, kDefaultWidth, kDefaultHeight)), m_slotId(std::move(slotId)),
      m_host(std::move(host)), m_mask(mask) {
  set_identifier("partnerPauseAd");
  set_hidden(true); // until its ad has loaded
}

void PartnerInterstitialView::load() {
  // A second call while an answer is pending does nothing. m_loader is cleared when the answer
  // comes, so a failed load can be tried again.
  if (m_closed || m_loader) return;
  m_loader = std::make_shared<PartnerNativeAdLoader>(m_slotId);
  auto weak = std::weak_ptr<PartnerInterstitialView>(
      std::static_pointer_cast<PartnerInterstitialView>(shared_from_this()));
  m_loader->load(1, [weak](std::vector<std::shared_ptr<PartnerNativeAd>> ads, int error) {
    auto self = weak.lock();
    if (!self || self->m_closed) return;
    self->m_loader.reset();
    if (ads.empty()) {
      if (auto d = self->delegate()) d->partnerInterstitialDidFail(*self, error);
      return;
    }
    self->adLoaded(std::move(ads.front()));
  });
}

void PartnerInterstitialView::adLoaded(std::shared_ptr<PartnerNativeAd> ad) {
  m_ad = std::move(ad);
  // Absent, zero or negative sizes take the default and larger ones the limit, each side by
  // itself: 2000 x 250 becomes 800 x 250, and 0 x 250 becomes 400 x 250. The ad's proportions are
  // therefore not kept.
  const double width =
      m_ad->width > 0 ? std::min<double>(double(m_ad->width), kMaxWidth) : kDefaultWidth;
  const double height =
      m_ad->height > 0 ? std::min<double>(double(m_ad->height), kMaxHeight) : kDefaultHeight;
  const ui::Rect f = frame();
  set_frame(ui::Rect(f.origin.x, f.origin.y, width, height));
  set_background_color(m_mask ? ui::Color::rgba(0, 0, 0, 0.5) : ui::Color::black());
  auto weak = std::weak_ptr<PartnerInterstitialView>(
      std::static_pointer_cast<PartnerInterstitialView>(shared_from_this()));
  auto picture = std::make_shared<PartnerPicture>(ui::Rect(0, 0, width, height), weak);
  picture->set_identifier("partnerPauseAdPicture");
  picture->set_user_interaction_enabled(true);
  add_subview(picture);
  m_picture = picture;
  auto tag = std::make_shared<ui::Label>(ui::Rect(4, height - 20, 36, 16), "广告");
  tag->set_font(ui::Font::system(11));
  tag->set_text_color(ui::Color::white());
  tag->set_background_color(ui::Color::rgba(0, 0, 0, 0.4));
  add_subview(tag);
  auto close = std::make_shared<ui::Button>(ui::Rect(width - 44, 4, 40, 24), "关闭");
  close->set_identifier("partnerPauseAdClose");
  close->add_action(ui::ControlEvent::kTouchUpInside, [weak](ui::Control&) {
    if (auto self = weak.lock()) self->closeTapped();
  });
  add_subview(close);
  auto me = std::dynamic_pointer_cast<ui::ImageDownloadObserver>(shared_from_this());
  // A picture returned here is set at once; otherwise this view, passed as the observer, sets it
  // in imageDownloaderDidLoad.
  if (auto image = ui::ImageDownloader::shared().imageForURL(m_ad->imageUrl, me))
    picture->set_image(image);
  set_hidden(false);
  m_ad->reportShow();
  if (auto d = delegate()) d->partnerInterstitialDidLoad(*this);
}

void PartnerInterstitialView::imageDownloaderDidLoad(
    const std::string&, const std::shared_ptr<const ui::Image>& image) {
  if (auto p = std::dynamic_pointer_cast<ui::ImageView>(m_picture)) p->set_image(image);
}

void PartnerInterstitialView::imageDownloaderDidFail(const std::string&, const std::string&) {}

void PartnerInterstitialView::pictureTapped() {
  if (m_closed || !m_ad) return;
  m_ad->reportClick();
  // The SDK's own landing: its page opens outside the application.
  foundation::Application::shared().open_url(m_ad->clickUrl);
  if (auto d = delegate()) d->partnerInterstitialClicked(*this);
}

void PartnerInterstitialView::closeTapped() {
  // This tells the delegate and no more: the view stays up until close is called, so the delegate
  // decides when it goes.
  if (m_closed) return;
  if (auto d = delegate()) d->partnerInterstitialDidClose(*this);
}

void PartnerInterstitialView::close() {
  m_closed = true;
  m_delegate.reset();
  // Releasing the loader also drops a pending answer, since the loader's network callback holds it
  // weakly.
  m_loader.reset();
  // m_ad is null if nothing has loaded. It is not cleared here, so loaded() stays true after an ad
  // that had loaded is closed.
  if (m_ad) ui::ImageDownloader::shared().removeObserver(m_ad->imageUrl, this);
  remove_from_superview();
}

} // namespace platform::partnerads
