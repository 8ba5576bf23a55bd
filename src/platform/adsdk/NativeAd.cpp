/*
 * Fetches an ad space's ads from the network and reports what happens to them afterwards. The
 * loader turns the server's answer into NativeAd objects and hands them to its delegate in one
 * call. Each ad then reports its own showing and clicks, using the ad space and its key to
 * identify itself. Loader and ads hold their delegates weakly, so a delegate that is gone simply
 * hears nothing.
 */
#include "platform/adsdk/NativeAd.h"

#include "platform/adsdk/AdNetwork.h"

namespace platform::adsdk {

NativeAd::NativeAd(std::string adspaceId, std::string key, std::string content, foundation::Dictionary interaction)
    : m_adspaceId(std::move(adspaceId)), m_key(std::move(key)), m_content(std::move(content)),
      m_interaction(std::move(interaction)) {}

void NativeAd::reportShow() {
  AdNetwork::report("/sdk/report/show/" + AdNetwork::escape(m_adspaceId) + "?ad=" + AdNetwork::escape(m_key));
}

void NativeAd::reportClick(ui::Point point) {
  // The casts drop the fraction: a click at (12.7, 40.2) is sent as x=12, y=40. The report goes
  // out before the delegate is looked up, so a click counts without one.
  AdNetwork::report("/sdk/report/click/" + AdNetwork::escape(m_adspaceId) + "?ad=" + AdNetwork::escape(m_key) +
                    "&x=" + std::to_string(static_cast<int>(point.x)) + "&y=" + std::to_string(static_cast<int>(point.y)));
  auto d = m_delegate.lock();
  if (!d) return;
  d->nativeAdDidInteract(*this, m_interaction);
  if (d->nativeAdShouldShowLandingPage(*this)) d->nativeAdWillLeaveApplication(*this);
}

void NativeAdLoader::loadNativeAds() {
  // The request holds the loader weakly; if its owner drops it before the answer comes, the answer
  // is ignored.
  std::weak_ptr<NativeAdLoader> weak = weak_from_this();
  AdNetwork::getJson("/sdk/native/" + AdNetwork::escape(m_adspaceId),
                     [weak](std::optional<foundation::Dictionary> answer, int error) {
                       auto self = weak.lock();
                       if (!self) return;
                       auto d = self->m_delegate.lock();
                       if (!d) return;
                       if (!answer) {
                         d->nativeAdLoaderDidFail(*self, error);
                         return;
                       }
                       std::vector<std::shared_ptr<NativeAd>> ads;
                       const auto it = answer->find("ads");
                       const auto* list = it == answer->end() ? nullptr : it->second.if_array();
                       for (std::size_t i = 0; list && i < list->size(); ++i) {
                         const auto* ad = (*list)[i].if_dictionary();
                         if (!ad) continue;
                         const auto content = ad->find("content");
                         const auto interaction = ad->find("interaction");
                         // The key is the entry's position in the server's list, not among the ads
                         // kept: with a malformed second entry of three, the keys are "0" and "2".
                         ads.push_back(std::make_shared<NativeAd>(
                             self->m_adspaceId, std::to_string(i),
                             content != ad->end() && content->second.if_string() ? *content->second.if_string() : "",
                             interaction != ad->end() && interaction->second.if_dictionary()
                                 ? *interaction->second.if_dictionary()
                                 : foundation::Dictionary{}));
                       }
                       // An answer without usable ads arrives here as an empty list; only a
                       // missing answer counts as failure.
                       d->nativeAdLoaderDidReceive(*self, ads);
                     });
}

} // namespace platform::adsdk
