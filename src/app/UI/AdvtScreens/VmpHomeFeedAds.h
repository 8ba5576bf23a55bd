#pragma once
// The home page's feed ads: the feeds delivery (VmpAdFrontPageFeedsController,
// one entry per position, each naming an ad slot of the e-commerce partner)
// and, for each entry, the partner SDK's native ad of that slot, placed as an
// ad tile among the home blocks' tiles.
//
// Position n is the n-th tile of the page, counted over the blocks that draw
// tiles, in order; a position past the last tile puts the ad last. The ad
// takes its place in the block and the block's last catalogue tile yields
// its place, so rows stay whole (it comes back when the ads are placed
// again). An entry whose slot has no ad (no fill, SDK failure) is left out.
// A new delivery replaces the ads only once each of its slots has answered.
//
// A tile drawn on screen reports its view once per showing (the entry's
// view monitors at second 0, and the SDK's showing); a tap needs the network
// (else the no-network prompt), opens the ad's landing (the in-app ad page,
// or the system browser when the SDK says so) and then reports the click
// (the entry's click monitors and the SDK's click).
//
// The page owns the source; the source holds the page weakly. Main thread.

#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/CommonService/Advt/VmpHomeListAdControllers.h"
#include "app/UI/Home/VmpHomeFeedAdSource.h"
#include "platform/partnerads/PartnerNativeAd.h"

#include <cstdint>
#include <memory>
#include <vector>

class VmpHomePageViewController;

class VmpHomeFeedAds : public VmpHomeFeedAdSource,
                       public VmpFrontPageFeedsControllerDelegate,
                       public std::enable_shared_from_this<VmpHomeFeedAds> {
public:
  static constexpr const char* kAdMark = "广告";

  // Makes the source and gives it to `page` (may be null in tests).
  static std::shared_ptr<VmpHomeFeedAds>
  attach(const std::shared_ptr<VmpHomePageViewController>& page);

  bool shouldRequestDeliver() override { return m_controller->shouldRequestDeliver(); }
  void requestDeliver() override { m_controller->requestDeliver(); }
  void placeAds(const std::vector<std::shared_ptr<VMHomePageBlockEntity>>& blocks) override;
  void tileShown(const VmpHomePageContentEntity& tile) override;
  bool openTile(const VmpHomePageContentEntity& tile) override;
  void requestFrontPageFeedsDeliverFinished() override;

  // Called instead of the page's requestFeedAdsFinished() when set (tests).
  std::function<void()> onAdsChanged;

  struct Ad {
    std::int64_t location = 0;
    std::shared_ptr<VmpFrontPageFeedsAdInfo> entry;
    std::shared_ptr<platform::partnerads::PartnerNativeAd> native;
    std::shared_ptr<VmpFrontPageFeedsAdReportManager> reports;
    std::shared_ptr<VmpHomePageContentEntity> tile;
  };
  const std::vector<Ad>& ads() const { return m_ads; }
  const std::shared_ptr<VmpAdFrontPageFeedsController>& controller() const { return m_controller; }

private:
  struct Yielded {
    std::weak_ptr<VMHomePageBlockEntity> block;
    std::shared_ptr<VmpHomePageContentEntity> tile;
  };
  void unplace();
  const Ad* adOf(const VmpHomePageContentEntity& tile) const;

  std::weak_ptr<VmpHomePageViewController> m_page;
  std::shared_ptr<VmpAdFrontPageFeedsController> m_controller;
  std::vector<Ad> m_ads; // by location
  std::vector<Yielded> m_yielded;
  std::uint64_t m_generation = 0;
};
