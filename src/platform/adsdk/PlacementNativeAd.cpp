/*
 * Loads a placement's ads, reports their impressions and clicks, and runs the landing page a click
 * opens. The publisher passes the loaded data back through attachAd() and clickAd(). A click
 * builds a page that owns this object, while this object only watches the page through a weak
 * pointer; that pointer decides whether a page counts as showing. The close button leads back to
 * pageClosed(), which dismisses the page and tells the delegate.
 */
#include "platform/adsdk/PlacementNativeAd.h"

#include "platform/adsdk/AdNetwork.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"

#include <algorithm>

namespace platform::adsdk {

namespace {

// The landing page: the ad's address in a web view under a bar with the
// page's title and "关闭". It keeps its ad, so the close button works after
// the publisher dropped it.
class LandingPage : public ui::ViewController, public ui::WebViewDelegate {
public:
  LandingPage(std::shared_ptr<PlacementNativeAd> ad, std::string url) : m_ad(std::move(ad)), m_url(std::move(url)) {}
  std::string class_name() const override { return "NativeAdLandingPage"; }
  void did_finish_load(ui::WebView& web) override {
    // The bar stays empty until the page has loaded, since its title is known only then.
    if (m_title) m_title->set_text(web.title());
  }

protected:
  void load_view() override {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 1024, 768});
    root->set_background_color(ui::Color::white());
    auto close = std::make_shared<ui::Button>(ui::Rect{944, 7, 60, 30}, "关闭");
    close->set_identifier("nativeAdPageClose");
    std::weak_ptr<PlacementNativeAd> ad = m_ad;  // the page owns the button
    close->add_action(ui::ControlEvent::kTouchUpInside, [ad](ui::Control&) {
      if (auto a = ad.lock()) a->pageClosed();
    });
    root->add_subview(close);
    m_title = std::make_shared<ui::Label>(ui::Rect{20, 7, 900, 30});
    m_title->set_identifier("nativeAdPageTitle");
    root->add_subview(m_title);
    m_web = std::make_shared<ui::WebView>(ui::Rect{0, 44, 1024, 724});
    m_web->set_identifier("nativeAdPage");
    m_web->set_loader(AdNetwork::pageLoader());
    // The web view wants a WebViewDelegate but shared_from_this() gives another base of this
    // object, hence the cast across. It needs the page to be owned by a shared_ptr already, as
    // clickAd() arranges.
    m_web->set_delegate(std::dynamic_pointer_cast<ui::WebViewDelegate>(shared_from_this()));
    root->add_subview(m_web);
    set_view(root);
    // Loading comes last, when the title label, the delegate and the view tree are all in place
    // for did_finish_load().
    m_web->load_url(m_url);
  }

private:
  std::shared_ptr<PlacementNativeAd> m_ad;
  std::string m_url;
  std::shared_ptr<ui::Label> m_title;
  std::shared_ptr<ui::WebView> m_web;
};

} // namespace

std::string NativeAdData::property(const std::string& key) const {
  const auto it = m_properties.find(key);
  if (it == m_properties.end() || !it->second.if_string()) return {};
  return *it->second.if_string();
}

PlacementNativeAd::PlacementNativeAd(std::string appKey, std::string placementId)
    : m_appKey(std::move(appKey)), m_placementId(std::move(placementId)) {}

void PlacementNativeAd::loadAd(int count) {
  std::weak_ptr<PlacementNativeAd> weak = weak_from_this();
  // The count is raised to at least 1, here and when the answer is read, so 0 or -3 asks for one
  // ad.
  const std::string path = "/sdk/nativead/" + AdNetwork::escape(m_placementId) + "?app=" + AdNetwork::escape(m_appKey) +
                           "&count=" + std::to_string(std::max(count, 1));
  AdNetwork::getJson(path, [weak, count](std::optional<foundation::Dictionary> answer, int error) {
    auto self = weak.lock();
    if (!self) return;
    std::vector<std::shared_ptr<NativeAdData>> ads;
    if (answer) {
      const auto it = answer->find("ads");
      const foundation::Array* list = it == answer->end() ? nullptr : it->second.if_array();
      // The limit is on ads kept, not entries read: for a count of 2 and a list whose second entry
      // is not a dictionary, the first and third are taken. A longer answer is cut to the count
      // asked for.
      for (size_t i = 0; list && i < list->size() && static_cast<int>(ads.size()) < std::max(count, 1); ++i)
        if (const auto* properties = (*list)[i].if_dictionary())
          ads.push_back(std::make_shared<NativeAdData>(*properties));
    }
    const auto d = self->delegate();
    if (!d) return;
    // An answer that came without error but held no usable ad is reported as kNoFill; a real error
    // keeps its code.
    if (ads.empty())
      d->nativeAdFailToLoad(*self, error != 0 ? error : kNoFill);
    else
      d->nativeAdSuccessToLoad(*self, ads);
  });
}

void PlacementNativeAd::attachAd(const std::shared_ptr<NativeAdData>& data, const std::shared_ptr<ui::View>& view) {
  // Attaching the same view again, as when a list redraws, reports nothing new.
  if (!data || !view || m_impressionView.lock() == view) return;
  m_impressionView = view;
  AdNetwork::report("/sdk/report/nativeshow/" + AdNetwork::escape(m_placementId));
}

void PlacementNativeAd::clickAd(const std::shared_ptr<NativeAdData>& data) {
  if (!data) return;
  AdNetwork::report("/sdk/report/nativeclick/" + AdNetwork::escape(m_placementId));
  const std::string landing = data->property("landing");
  auto from = m_controller.lock();
  // The click is already reported by now; these conditions only stop the page. A second click
  // while a page shows therefore counts but opens no second page.
  if (landing.empty() || !from || presentingPage()) return;
  auto page = std::make_shared<LandingPage>(shared_from_this(), landing);
  // The delegate hears this before the page is presented, so it can pause its own work first.
  if (auto d = delegate()) d->nativeAdWillPresentScreen(*this);
  if (!from->present(page, true)) {
    // Refused: the publisher hears the page closed, so what it paused resumes.
    if (auto d = delegate()) d->nativeAdClosed(*this);
    return;
  }
  // Set only after the presentation is accepted, so a refused page never makes presentingPage()
  // true.
  m_page = page;
}

void PlacementNativeAd::pageClosed() {
  auto page = m_page.lock();
  if (!page) return;
  page->dismiss(true);
  // Forgotten before the delegate is called, so presentingPage() is already false there and a
  // repeated close returns early, giving one nativeAdClosed() per page.
  m_page.reset();
  if (auto d = delegate()) d->nativeAdClosed(*this);
}

void PlacementNativeAd::applicationWillEnterBackground() {
  if (!presentingPage()) return;
  if (auto d = delegate()) d->nativeAdApplicationWillEnterBackground(*this);
}

} // namespace platform::adsdk
