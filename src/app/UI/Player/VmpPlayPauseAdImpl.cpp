/*
 * Asks for an ad on pause, shows what arrives and reports on it. Each play call gets the shared
 * controller through controllerForRequest, which refuses while the UI wants no ad; the answer
 * comes back through reqPauseMovieInfoFinshed, whose kind picks the UI call and the reporter.
 * Later view and click reports use the ad set there.
 */
#include "app/UI/Player/VmpPlayPauseAdImpl.h"

std::shared_ptr<VmpPauseMovieAdController> VmpPlayPauseAdImpl::controllerForRequest() {
  auto u = ui();
  if (!u || !u->isRequestPauseAdvt()) return nullptr;
  // The controller is kept for later pauses. It gets a weak pointer to this object, which must
  // therefore be owned by a shared_ptr.
  if (!m_pauseAd)
    m_pauseAd = VmpPauseMovieAdController::initWithDelegate(
        std::weak_ptr<VMPauseMovieAdvtControllerDelegate>(shared_from_this()));
  return m_pauseAd;
}

void VmpPlayPauseAdImpl::playAdWithChannelId(const std::string& channelId, const std::string& mediaId,
                                             bool isLocalMedia) {
  auto c = controllerForRequest();
  if (c && c->shouldRequestDeliver(isLocalMedia)) c->requestDeliverWithMtype(channelId, mediaId, isLocalMedia);
}

void VmpPlayPauseAdImpl::playAdWithVideoChannelId(const std::string& videoChannelId, const std::string& videoId,
                                                  const std::string& mediaChannelId, const std::string& mediaId) {
  auto c = controllerForRequest();
  if (c && c->shouldRequestDeliver(false))
    c->requestDeliverWithVideotype(videoChannelId, videoId, mediaChannelId, mediaId, false);
}

void VmpPlayPauseAdImpl::playAdWithLiveChannelId(const std::string& channelId, const std::string& liveId) {
  auto c = controllerForRequest();
  if (c && c->shouldRequestDeliver(false)) c->requestDeliverWithLivetype(channelId, liveId);
}

void VmpPlayPauseAdImpl::reqPauseMovieInfoFinshed(int kind) {
  // Both reporters are emptied before the new ad is known, so that a view or click cannot be
  // counted for the ad of an earlier pause.
  m_commonPauseAdReporter.reset();
  m_tbPauseAdReporter.reset();
  auto u = ui();
  if (!u || !m_pauseAd) return;
  switch (kind) {
  case 5:
    if (u->isRequestPauseAdvt()) u->showTencentPauseAdvt(m_pauseAd->tencentAdInfo());
    break;
  case 3:
    m_tbPauseAdReporter.setAdInfo(m_pauseAd->taobaoSDKAdInfo());
    u->showTBPauseAdvt(m_pauseAd->taobaoSDKAdInfo());
    break;
  case 1:
    m_commonPauseAdReporter.setAdInfo(m_pauseAd->adInfo());
    u->showPauseAdvt(m_pauseAd->adInfo());
    break;
  default: break;
  }
}

void VmpPlayPauseAdImpl::stopPlay() {
  // The request is cancelled before the ad is hidden, and the null ad tells the UI to show none.
  if (m_pauseAd) m_pauseAd->cancelDeliverRequest();
  if (auto u = ui()) u->showPauseAdvt(nullptr);
}

bool VmpPlayPauseAdImpl::openWeb(const std::string& url, std::uint64_t type) {
  auto u = ui();
  return u && u->openWeb(url, type);
}

void VmpPlayPauseAdImpl::clickCommonAd() {
  auto ad = m_commonPauseAdReporter.adInfo();
  if (ad) openWeb(ad->click_link.value_or(""), ad->adOpenType());
  // The click is reported whether or not the page opened.
  m_commonPauseAdReporter.clickReport();
}
