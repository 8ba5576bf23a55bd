#pragma once
// Stand-in of the e-commerce partner's ad SDK, native side: a loader asks
// the partner's server for the ads of an ad slot and hands them over; the
// application draws each ad itself (picture, title) and tells the ad when it
// is on screen and when it was tapped. The SDK counts one showing per ad
// object and every click, reporting both to its server; the ad's landing is
// a page inside the application ("in") or the system browser ("out"), which
// the application opens.
//
// Server (the shared ad-network transport, platform/adsdk/AdNetwork.h):
//   GET <server>/sdk/partner/slot/<slot>?count=N answers
//   {"ads": [{"id", "img", "title", "desc", "click_url", "landing", "width", "height"}]};
//   reports are GETs of <server>/sdk/report/partner/{show,click}/<slot>?ad=<id>.
// Main thread; callbacks run on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::partnerads {

class PartnerNativeAd {
public:
  enum class Landing { kInApp, kBrowser };

  PartnerNativeAd(std::string slotId, std::string id)
      : m_slotId(std::move(slotId)), m_id(std::move(id)) {}

  const std::string& slotId() const { return m_slotId; }
  const std::string& id() const { return m_id; }
  std::string imageUrl;
  std::string title;
  std::string desc;
  std::string clickUrl;
  Landing landing = Landing::kInApp;
  std::int64_t width = 0;
  std::int64_t height = 0;

  // The ad is on screen: the first call reports the showing, later ones nothing.
  void reportShow();
  bool showReported() const { return m_showReported; }
  // The ad was tapped: reported every time.
  void reportClick();

private:
  const std::string m_slotId;
  const std::string m_id;
  bool m_showReported = false;
};

class PartnerNativeAdLoader : public std::enable_shared_from_this<PartnerNativeAdLoader> {
public:
  // The ads of the answer (empty on no fill), or an error code of
  // platform/adsdk/AdNetwork.h (kNoServer, kNetwork, kNoFill) with none.
  using Done = std::function<void(std::vector<std::shared_ptr<PartnerNativeAd>> ads, int error)>;

  explicit PartnerNativeAdLoader(std::string slotId) : m_slotId(std::move(slotId)) {}
  const std::string& slotId() const { return m_slotId; }
  // Asks for up to `count` ads. A loader released before the answer calls nothing.
  void load(int count, Done done);

  // At most this many ads are taken of one answer.
  static constexpr int kMaxAds = 10;

private:
  const std::string m_slotId;
};

} // namespace platform::partnerads
