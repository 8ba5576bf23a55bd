#pragma once
// What the home page uses of the feed ads (the ad tiles among the blocks'
// tiles): the feed-ad code of the advertising screens implements it and
// calls the page's requestFeedAdsFinished() on the main queue when its ads
// changed. The page asks for ads on every load, lets the source place its
// tiles after each good answer of its own, tells it when a tile row is on
// screen and hands it the taps on ad tiles.

#include "app/CommonService/VMHomePageBlockEntity.h"

#include <memory>
#include <vector>

class VmpHomeFeedAdSource {
public:
  virtual ~VmpHomeFeedAdSource() = default;
  virtual bool shouldRequestDeliver() = 0;
  virtual void requestDeliver() = 0;
  // Takes the ad tiles of an earlier placing out of `blocks`, then puts the
  // current ones in (tiles with isAd set).
  virtual void placeAds(const std::vector<std::shared_ptr<VMHomePageBlockEntity>>& blocks) = 0;
  // A tile of this source was drawn on screen.
  virtual void tileShown(const VmpHomePageContentEntity& tile) = 0;
  // A tap on a tile: false when the tile is not one of this source's ads.
  virtual bool openTile(const VmpHomePageContentEntity& tile) = 0;
};
