/*
 * Loads a full-screen picture ad, presents it as a page and passes its events to a delegate.
 * loadAd() stores the picture's address from the server's answer, and presenting hands that
 * address to a new page, which fetches the picture itself. Taps and the close button call back
 * into the ad, which sends the click report or dismisses the page. Ad and page refer to each other
 * weakly, so neither keeps the other alive.
 */
#include "platform/adsdk/InterstitialAd.h"

#include "platform/adsdk/AdNetwork.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/ImageView.h"

namespace platform::adsdk {

namespace {

// The ad's picture: a tap on it is the ad's click.
class AdPicture : public ui::ImageView {
public:
  AdPicture(const ui::Rect& frame, std::weak_ptr<InterstitialAd> ad) : ImageView(frame), m_ad(std::move(ad)) {}
  // Answers true even when the ad is already gone; the tap then has no other effect.
  bool handle_tap(ui::Point) override {
    if (auto a = m_ad.lock()) a->pageTapped();
    return true;
  }

private:
  std::weak_ptr<InterstitialAd> m_ad;
};

// The plain ad page: the picture over the whole screen, "关闭" at the top right.
class InterstitialPage : public ui::ViewController, public ui::ImageDownloadObserver {
public:
  InterstitialPage(std::weak_ptr<InterstitialAd> ad, std::string image) : m_ad(std::move(ad)), m_url(std::move(image)) {}
  std::string class_name() const override { return "InterstitialAdPage"; }

  // Receives a picture that was not available when the view was built.
  void imageDownloaderDidLoad(const std::string&, const std::shared_ptr<const ui::Image>& image) override {
    if (m_picture) m_picture->set_image(image);
  }
  // A failed download leaves the black page without a picture. The close button does not depend on
  // it, so the user can still leave.
  void imageDownloaderDidFail(const std::string&, const std::string&) override {}

protected:
  void load_view() override {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 1024, 768});
    root->set_background_color(ui::Color::black());
    // Centred on the 1024 by 768 page: 112 + 800 + 112 across and 84 + 600 + 84 down.
    m_picture = std::make_shared<AdPicture>(ui::Rect{112, 84, 800, 600}, m_ad);
    m_picture->set_identifier("interstitialAd");
    m_picture->set_user_interaction_enabled(true);
    root->add_subview(m_picture);
    auto close = std::make_shared<ui::Button>(ui::Rect{944, 20, 60, 30}, "关闭");
    // The action captures a weak copy instead of the page, so the button, which the page's view
    // owns, creates no ownership cycle.
    std::weak_ptr<InterstitialAd> ad = m_ad;
    close->add_action(ui::ControlEvent::kTouchUpInside, [ad](ui::Control&) {
      if (auto a = ad.lock()) a->pageClosed();
    });
    root->add_subview(close);
    set_view(root);
    // The cast crosses from the controller side to the observer base. shared_from_this() needs the
    // page to be owned by a shared_ptr already, so it cannot move into the constructor.
    std::shared_ptr<ui::ImageDownloadObserver> me =
        std::dynamic_pointer_cast<ui::ImageDownloadObserver>(shared_from_this());
    // An image returned here is shown at once; otherwise it comes later through the observer call,
    // which needs m_picture to be set by then.
    if (auto image = ui::ImageDownloader::shared().imageForURL(m_url, me)) m_picture->set_image(image);
  }

private:
  std::weak_ptr<InterstitialAd> m_ad;
  std::string m_url;
  std::shared_ptr<ui::ImageView> m_picture;
};

} // namespace

InterstitialAd::InterstitialAd(std::string appKey, std::string placementId)
    : m_appKey(std::move(appKey)), m_placementId(std::move(placementId)) {}

void InterstitialAd::loadAd() {
  // The request does not keep the ad alive. If the ad is released before the answer comes, the
  // delegate hears nothing.
  std::weak_ptr<InterstitialAd> weak = weak_from_this();
  AdNetwork::getJson("/sdk/interstitial/" + AdNetwork::escape(m_placementId) + "?app=" + AdNetwork::escape(m_appKey),
                     [weak](std::optional<foundation::Dictionary> answer, int error) {
                       auto self = weak.lock();
                       if (!self) return;
                       const foundation::Value* image = nullptr;
                       if (answer) {
                         const auto it = answer->find("image");
                         // Only a non-empty string counts, so {"image": 5} and {"image": ""} are
                         // treated like an answer with no picture.
                         if (it != answer->end() && it->second.if_string() && !it->second.if_string()->empty())
                           image = &it->second;
                       }
                       const auto d = self->delegate();
                       if (!image) {
                         // An object without a usable picture arrives with error 0, which is
                         // turned into kNoFill so that the delegate never gets 0 as a failure
                         // code.
                         if (d) d->interstitialFailToLoadAd(*self, error != 0 ? error : kNoFill);
                         return;
                       }
                       // Stored before the delegate is told, so a delegate that presents from
                       // inside the callback already uses the new address.
                       self->m_image = *image->if_string();
                       if (d) d->interstitialSuccessToLoadAd(*self);
                     });
}

bool InterstitialAd::presentFromRootViewController(const std::shared_ptr<ui::ViewController>& from) {
  if (!from || !isReady()) return false;
  auto page = std::make_shared<InterstitialPage>(weak_from_this(), m_image);
  if (auto d = delegate()) d->interstitialWillPresentScreen(*this);
  // The page is remembered and the show report sent only after presentation succeeds, so a refused
  // one is not counted as shown.
  if (!from->present(page, true)) return false;
  m_page = page;
  AdNetwork::report("/sdk/report/show/" + AdNetwork::escape(m_placementId));
  return true;
}

void InterstitialAd::pageTapped() {
  AdNetwork::report("/sdk/report/click/" + AdNetwork::escape(m_placementId));
  if (auto d = delegate()) d->interstitialClicked(*this);
}

void InterstitialAd::pageClosed() {
  // The page may already be gone, in which case only the dismissal is skipped; the delegate is
  // still told.
  if (auto page = m_page.lock()) page->dismiss(true);
  m_page.reset();
  if (auto d = delegate()) d->interstitialDidDismissScreen(*this);
}

} // namespace platform::adsdk
