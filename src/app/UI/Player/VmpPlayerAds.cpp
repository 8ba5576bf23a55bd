/*
 * Registers three ad factories, two in the shared play-task dependencies and one in the play
 * manager; no ad is created until a factory is called.
 */
#include "app/UI/Player/VmpPlayerAds.h"

#include "app/UI/Player/VmpPlayAdVideo.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Player/VmpPlayPauseAdImpl.h"
#include "app/UI/Player/VmpPlayPreAdImpl.h"
#include "app/UI/Player/VmpPlayTaskDeps.h"

void VmpInstallPlayerAds() {
  auto& deps = VmpPlayTaskDeps::current();
  deps.makePreAd = []() -> std::shared_ptr<VmpPlayPreAd> {
    // The UI delegate is read at creation time, so a later pre-roll gets whichever one the manager
    // then holds.
    return VmpPlayPreAdImpl::initWithPlayerUIdelegate(VmpPlayManager::sharedInstance()->playerUIdelegate());
  };
  deps.makePauseAd = []() -> std::shared_ptr<VmpPlayPauseAd> { return VmpPlayPauseAdImpl::create(); };
  VmpPlayManager::sharedInstance()->setPlayAdFactory(
      [](std::weak_ptr<PlayUIOperations> ui) -> std::shared_ptr<VmpPlayAd> {
        return VmpPlayAdVideo::initWithPlayerUIdelegate(std::move(ui));
      });
}
