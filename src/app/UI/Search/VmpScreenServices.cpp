/*
 * Supplies the default callables behind the shared service table. A request goes to the network
 * interface and its answer is passed to the main queue before the caller sees it. The finer prompt
 * calls all end in showPrompt, which does nothing until it is replaced.
 */
#include "app/UI/Search/VmpScreenServices.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/UI/Widgets/VMPageNavigation.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

namespace pf = platform::foundation;

namespace {

VmpScreenServices defaults() {
  VmpScreenServices s;
  s.request = [](std::uint64_t key, std::optional<pf::Dictionary> query,
                 std::optional<pf::Dictionary> other, VmpScreenServices::Completion done) {
    VmpNetworkInterface::sharedInstance()->asynRequestData(
        key, std::move(query), std::nullopt, std::move(other),
        [done = std::move(done)](const VMDisToUIDelegateEntity& result) {
          // The result is captured by value, since the reference may no longer be valid when the
          // queued block runs.
          platform::dispatch::main_queue()->async([done, result] { done(result); });
        });
  };
  s.showPrompt = [](std::int32_t, const std::string&, std::shared_ptr<platform::ui::View>) {};
  s.hidePrompt = [](std::int32_t) {};
  s.showWaitingPromptFor = [](std::shared_ptr<platform::ui::View> on, double, float) {
    // Looks showPrompt up at the time of the call, so one installed later is used here too. The
    // test guards against an empty std::function, which would throw when called.
    if (const auto& show = VmpScreenServices::shared().showPrompt) show(0, {}, std::move(on));
  };
  s.showPromptWithOffset = [](std::int32_t type, platform::ui::Point) {
    if (const auto& show = VmpScreenServices::shared().showPrompt) show(type, {}, nullptr);
  };
  s.showPromptOnView = [](std::int32_t type, std::shared_ptr<platform::ui::View> on, float) {
    if (const auto& show = VmpScreenServices::shared().showPrompt) show(type, {}, std::move(on));
  };
  s.playSystemSound = [](int soundId) {
    platform::PlatformLog::diagnostic("sound: system sound " + std::to_string(soundId));
  };
  s.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
  s.pushPage = [](const VmpScreenServices::PagePtr& page) {
    // Without an installed push function the page is dropped silently.
    if (auto& push = VMPageNavigation::shared().pushModlePage) push(page, true);
  };
  // makeMediaPage stays empty here, so callers must test it before calling.
  return s;
}

} // namespace

VmpScreenServices& VmpScreenServices::shared() {
  static VmpScreenServices s = defaults();
  return s;
}

// Assigns into the same object, so references from shared() stay valid while installed callables
// are replaced.
void VmpScreenServices::reset() { shared() = defaults(); }
