#include "app/UI/Media/VmpMediaTabHooks.h"

#include "app/CommonService/VMNetworkMonitor.h"

namespace {

VmpMediaTabHooks defaults() {
  VmpMediaTabHooks h;
  h.showPrompt = [](std::int32_t, const std::shared_ptr<platform::ui::View>&) {};
  h.hidePrompt = [](std::int32_t) {};
  h.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
  h.makeLoginPage = [](bool) { return std::shared_ptr<platform::ui::ViewController>(); };
  h.topViewController = [] { return std::shared_ptr<platform::ui::ViewController>(); };
  return h;
}

} // namespace

VmpMediaTabHooks& VmpMediaTabHooks::shared() {
  static VmpMediaTabHooks hooks = defaults();
  return hooks;
}

void VmpMediaTabHooks::reset() { shared() = defaults(); }
