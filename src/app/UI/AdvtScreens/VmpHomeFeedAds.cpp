/*
 * Joins two sources into home page tiles: the feeds delivery says where ads go, and the partner
 * SDK says what each one shows. A finished delivery starts one load per entry, and the last answer
 * builds the sorted ad list and notifies the page or the test callback. Placing is a separate step
 * that first undoes the previous placing, so it can be repeated on the same blocks. Shown and
 * tapped tiles are matched back to their ad by address, and reports go to both the entry's
 * monitors and the SDK.
 */
#include "app/UI/AdvtScreens/VmpHomeFeedAds.h"

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/UI/AdvtScreens/VmpAdScreenHooks.h"
#include "app/UI/Home/VmpHomePageViewController.h"

#include <algorithm>

namespace partner = platform::partnerads;

namespace {

// Only blocks of these templates draw their tiles (see VmpHomePageDataSource).
std::size_t columnsOf(const VMHomePageBlockEntity& block) {
  const std::string templ = block.block_template.value_or("");
  if (templ == "still") return 4;
  if (templ == "poster") return 6;
  // Zero marks a block that takes no ads. placeAds() skips such blocks, which also keeps its
  // remainder by the column count from dividing by zero.
  return 0;
}

std::shared_ptr<VmpHomePageContentEntity> makeTile(const VmpFrontPageFeedsAdInfo& entry,
                                                   const partner::PartnerNativeAd& native) {
  auto tile = std::make_shared<VmpHomePageContentEntity>();
  tile->isAd = true;
  tile->itemTemplate = "ad";
  tile->mid = native.slotId();
  tile->name = !native.title.empty() ? native.title : entry.title.value_or("");
  tile->aword = VmpHomeFeedAds::kAdMark;
  tile->poster = native.imageUrl;
  tile->still = native.imageUrl;
  tile->url = native.clickUrl;
  return tile;
}

} // namespace

std::shared_ptr<VmpHomeFeedAds>
VmpHomeFeedAds::attach(const std::shared_ptr<VmpHomePageViewController>& page) {
  auto source = std::make_shared<VmpHomeFeedAds>();
  source->m_page = page;
  // The controller takes the source as a shared pointer, so it can only be made once the source is
  // already owned by one, not in a constructor.
  source->m_controller = VmpAdFrontPageFeedsController::initWithDelegate(source);
  if (page) page->setFeedAdSource(source);
  return source;
}

void VmpHomeFeedAds::requestFrontPageFeedsDeliverFinished() {
  // Raising the number first makes any older round still waiting for slots fail the check in
  // finish(), so its late answers cannot replace newer ads.
  const std::uint64_t generation = ++m_generation;
  const auto entries = m_controller->adInfos();
  struct Round {
    std::vector<std::shared_ptr<partner::PartnerNativeAdLoader>> loaders;
    std::vector<std::shared_ptr<partner::PartnerNativeAd>> natives;
    std::size_t pending = 0;
  };
  auto round = std::make_shared<Round>();
  // One place per entry, so answers arriving in any order stay paired with their entry. A place
  // left null means the slot had no ad.
  round->natives.resize(entries.size());
  // The full count is set before any load starts. If a loader answers inside load(), the first of
  // three takes it from 3 to 2 instead of ending the round early.
  round->pending = entries.size();
  std::weak_ptr<VmpHomeFeedAds> weak = weak_from_this();
  auto finish = [weak, generation, entries, round] {
    auto self = weak.lock();
    if (!self || generation != self->m_generation) return;
    std::vector<Ad> ads;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!round->natives[i]) continue;
      Ad ad;
      ad.location = VmpAdDeliverRoad::integerValue(entries[i]->location);
      ad.entry = entries[i];
      ad.native = round->natives[i];
      ad.reports = std::make_shared<VmpFrontPageFeedsAdReportManager>();
      ad.reports->setAdInfo(entries[i]);
      ad.tile = makeTile(*entries[i], *round->natives[i]);
      ads.push_back(std::move(ad));
    }
    // placeAds() relies on ascending locations, since each position is counted with the ads before
    // it already in place. Entries with equal locations keep the delivery's order.
    std::stable_sort(ads.begin(), ads.end(),
                     [](const Ad& a, const Ad& b) { return a.location < b.location; });
    self->m_ads = std::move(ads);
    if (self->onAdsChanged) {
      self->onAdsChanged();
    } else if (auto page = self->m_page.lock()) {
      page->requestFeedAdsFinished();
    }
  };
  // With no entries no loader would ever answer, so the round ends here. The list becomes empty
  // and the page is still told, which lets old ads go.
  if (entries.empty()) {
    finish();
    return;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto loader = std::make_shared<partner::PartnerNativeAdLoader>(entries[i]->slotId.value_or(""));
    // The round holds each loader until the last slot has answered; the local pointer is gone
    // after this pass.
    round->loaders.push_back(loader);
    loader->load(
        1, [round, i, finish](std::vector<std::shared_ptr<partner::PartnerNativeAd>> ads, int) {
          if (!ads.empty()) round->natives[i] = ads.front();
          if (--round->pending == 0) {
            round->loaders.clear(); // the round's callbacks are done: let the loaders go
            finish();
          }
        });
  }
}

void VmpHomeFeedAds::unplace() {
  // Last yielded first: each went from the end of its block.
  for (auto it = m_yielded.rbegin(); it != m_yielded.rend(); ++it) {
    if (auto block = it->block.lock(); block && block->contents)
      block->contents->push_back(it->tile);
  }
  m_yielded.clear();
}

void VmpHomeFeedAds::placeAds(const std::vector<std::shared_ptr<VMHomePageBlockEntity>>& blocks) {
  // Out with every ad tile of an earlier placing, back with the tiles they displaced.
  for (const auto& block : blocks) {
    if (block && block->contents)
      std::erase_if(*block->contents, [](const auto& t) { return t && t->isAd; });
  }
  unplace();
  for (const auto& ad : m_ads) {
    // Locations count from 1, so zero and below name no tile.
    if (ad.location <= 0) continue;
    std::size_t before = 0;
    std::shared_ptr<VMHomePageBlockEntity> target;
    std::size_t index = 0;
    for (const auto& block : blocks) {
      if (!block || !block->contents || columnsOf(*block) == 0 || block->contents->empty())
        continue;
      const std::size_t size = block->contents->size();
      target = block;
      index = size; // past the end so far: last of the last block
      // For location 9 with blocks of 6 and 4 tiles, the first gives 9 > 6 and before becomes 6.
      // The second gives 9 <= 10, so the index is 9 - 6 - 1 = 2, its third tile.
      if (std::size_t(ad.location) <= before + size) {
        index = std::size_t(ad.location) - before - 1;
        break;
      }
      before += size;
    }
    // No block can take an ad, and that holds for the remaining ads too.
    if (!target) return;
    auto& contents = *target->contents;
    // Must be read before the insertion. Six tiles in a six-column block are whole, so one yields;
    // seven are not, so the block simply grows to eight.
    const bool wasWhole = contents.size() % columnsOf(*target) == 0;
    contents.insert(contents.begin() + std::ptrdiff_t(index), ad.tile);
    if (!wasWhole) continue;
    // The block's last catalogue tile yields its place.
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
      if (*it && !(*it)->isAd) {
        m_yielded.push_back({target, *it});
        // Turns the reverse iterator into a forward one on the same tile. The erase invalidates
        // the loop's iterator, so the loop must stop right after.
        contents.erase(std::next(it).base());
        break;
      }
    }
  }
}

const VmpHomeFeedAds::Ad* VmpHomeFeedAds::adOf(const VmpHomePageContentEntity& tile) const {
  for (const auto& ad : m_ads)
    if (ad.tile.get() == &tile) return &ad;
  return nullptr;
}

// There is no once-only check here: every call goes on to both reporters, and the tests expect a
// single report from two calls.
void VmpHomeFeedAds::tileShown(const VmpHomePageContentEntity& tile) {
  const Ad* ad = adOf(tile);
  if (!ad) return;
  ad->reports->viewReport();
  ad->native->reportShow();
}

// The result says whether the tile belongs to this source, not whether a page opened. A tap
// without network, or one whose opener refused, still returns true.
bool VmpHomeFeedAds::openTile(const VmpHomePageContentEntity& tile) {
  const Ad* ad = adOf(tile);
  if (!ad) return false;
  auto& hooks = VmpAdScreenHooks::shared();
  if (!hooks.netAvailable()) {
    if (hooks.showNoNetworkPrompt) hooks.showNoNetworkPrompt();
    return true;
  }
  const std::string& link = ad->native->clickUrl;
  bool opened = false;
  if (ad->native->landing == partner::PartnerNativeAd::Landing::kBrowser) {
    opened = hooks.showInSafari && hooks.showInSafari(link);
  } else {
    opened = hooks.openInnerWeb && hooks.openInnerWeb(link, false);
  }
  if (opened) {
    ad->native->reportClick();
    ad->reports->clickReport();
  }
  return true;
}
