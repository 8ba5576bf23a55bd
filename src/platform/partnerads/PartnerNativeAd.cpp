/*
 * Turns a slot's JSON answer into ad objects and sends their show and click reports over the
 * shared ad network. The loader builds the slot path, reads the answer leniently through text and
 * number, and passes the caller either ads with error 0 or an empty list with an error code. An ad
 * keeps its slot id, from which its reports later build their paths.
 */
#include "platform/partnerads/PartnerNativeAd.h"

#include "platform/adsdk/AdNetwork.h"

namespace platform::partnerads {

using adsdk::AdNetwork;

namespace {

std::string text(const foundation::Dictionary& d, const char* key) {
  const auto it = d.find(key);
  const std::string* s = it == d.end() ? nullptr : it->second.if_string();
  return s ? *s : std::string();
}

// A missing or non-numeric value gives 0, the same as a size that was not set; a double is cut
// toward zero, so 400.7 gives 400.
std::int64_t number(const foundation::Dictionary& d, const char* key) {
  const auto it = d.find(key);
  if (it == d.end()) return 0;
  if (const auto* i = it->second.if_int()) return *i;
  if (const auto* f = it->second.if_double()) return static_cast<std::int64_t>(*f);
  return 0;
}

std::string reportPath(const char* kind, const std::string& slot, const std::string& id) {
  return std::string("/sdk/report/partner/") + kind + "/" + AdNetwork::escape(slot) +
         "?ad=" + AdNetwork::escape(id);
}

} // namespace

void PartnerNativeAd::reportShow() {
  if (m_showReported) return;
  m_showReported = true;
  AdNetwork::report(reportPath("show", m_slotId, m_id));
}

void PartnerNativeAd::reportClick() { AdNetwork::report(reportPath("click", m_slotId, m_id)); }

void PartnerNativeAdLoader::load(int count, Done done) {
  if (!done) return;
  // The count is forced into the range 1 to kMaxAds: 0 asks for 1, and 25 asks for 10.
  count = count < 1 ? 1 : (count > kMaxAds ? kMaxAds : count);
  std::weak_ptr<PartnerNativeAdLoader> weak = weak_from_this();
  AdNetwork::getJson(
      "/sdk/partner/slot/" + AdNetwork::escape(m_slotId) + "?count=" + std::to_string(count),
      [weak, count, done](std::optional<foundation::Dictionary> answer, int error) {
        auto self = weak.lock();
        if (!self) return;
        if (!answer) {
          done({}, error != 0 ? error : adsdk::kNoFill);
          return;
        }
        std::vector<std::shared_ptr<PartnerNativeAd>> ads;
        const auto it = answer->find("ads");
        const auto* list = it == answer->end() ? nullptr : it->second.if_array();
        for (std::size_t i = 0; list && i < list->size() && ads.size() < std::size_t(count); ++i) {
          const auto* item = (*list)[i].if_dictionary();
          if (!item) continue;
          std::string id = text(*item, "id");
          // The position in the answer replaces a missing id, and skipped items count too: an ad
          // without an id at index 2 becomes "2".
          if (id.empty()) id = std::to_string(i);
          auto ad = std::make_shared<PartnerNativeAd>(self->m_slotId, std::move(id));
          ad->imageUrl = text(*item, "img");
          // An ad without a picture or a landing cannot be shown: skipped.
          ad->clickUrl = text(*item, "click_url");
          if (ad->imageUrl.empty() || ad->clickUrl.empty()) continue;
          ad->title = text(*item, "title");
          ad->desc = text(*item, "desc");
          ad->landing = text(*item, "landing") == "out" ? PartnerNativeAd::Landing::kBrowser
                                                        : PartnerNativeAd::Landing::kInApp;
          ad->width = number(*item, "width");
          ad->height = number(*item, "height");
          ads.push_back(std::move(ad));
        }
        // Computed before the call, because ads is moved from in the argument list and the order
        // of evaluating arguments is not fixed.
        const int fill = ads.empty() ? adsdk::kNoFill : 0;
        done(std::move(ads), fill);
      });
}

} // namespace platform::partnerads
