/*
 * Fetches a native ad for one ad space, hands its texts to a delegate and passes showings, clicks
 * and landing addresses between the two sides. Creation starts the load, and a received ad is kept
 * in m_mvAdnative; the report methods work on that ad and do nothing while there is none. The ad's
 * content is read as JSON, and a later interaction comes back through nativeAdDidInteract.
 */
#include "app/UI/AdvtScreens/VmpMediaVAdController.h"

#include "app/Utility/SafeParser.h"

namespace {

std::optional<std::string> textAt(const pf::Dictionary& d, const char* key) {
  const auto it = d.find(key);
  if (it == d.end() || !it->second.if_string()) return std::nullopt;
  return *it->second.if_string();
}

} // namespace

std::shared_ptr<VmpMediaVAdController> VmpMediaVAdController::initWithAdspaceId(
    const std::string& adspaceId, std::weak_ptr<VmpMediaVAdControllerDelegate> d) {
  auto c = std::make_shared<VmpMediaVAdController>();
  c->m_adspaceId = adspaceId;
  c->m_delegate = std::move(d);
  c->m_nativeLoader = std::make_shared<platform::adsdk::NativeAdLoader>(adspaceId);
  // The delegate goes in before loadNativeAds(), so that no answer can come without a receiver.
  c->m_nativeLoader->setDelegate(c);
  c->m_nativeLoader->loadNativeAds();
  return c;
}

void VmpMediaVAdController::showReport() {
  if (m_mvAdnative) m_mvAdnative->reportShow();
}

void VmpMediaVAdController::clickReport(platform::ui::Point point) {
  if (m_mvAdnative) m_mvAdnative->reportClick(point);
}

void VmpMediaVAdController::nativeAdLoaderDidReceive(platform::adsdk::NativeAdLoader&,
                                                     const std::vector<std::shared_ptr<platform::adsdk::NativeAd>>& ads) {
  if (ads.empty() || !ads.front()) return;
  m_mvAdnative = ads.front();
  m_mvAdnative->setDelegate(weak_from_this());
  const auto parsed = SafeParser::JSONObjectWithString(m_mvAdnative->content());
  const pf::Dictionary empty;
  // Content that is not a JSON object still leads to a delegate call, with all three texts absent.
  const pf::Dictionary& content = parsed && parsed->if_dictionary() ? *parsed->if_dictionary() : empty;
  if (auto d = m_delegate.lock()) {
    d->requestMediaVAdFinished(m_adspaceId, textAt(content, "contentimg"), textAt(content, "title"),
                               textAt(content, "desc"));
  }
}

void VmpMediaVAdController::nativeAdDidInteract(platform::adsdk::NativeAd&, const pf::Dictionary& params) {
  const auto type = textAt(params, "landing_type");
  const auto url = textAt(params, "landing_url");
  // An absent type also compares unequal to "in", so it stops here.
  if (type != "in" || !url) return;
  if (auto d = m_delegate.lock()) d->openAdUrl(*url);
}
