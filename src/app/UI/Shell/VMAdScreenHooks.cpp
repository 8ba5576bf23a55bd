#include "app/UI/Shell/VMAdScreenHooks.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/UI/AdvtScreens/VmpAdScreenHooks.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "platform/Application.h"
#include "platform/ui/Window.h"

namespace pui = platform::ui;

void VMInstallAdScreenHooks() {
  auto& h = VmpAdScreenHooks::shared();
  h.isNetAvailable = [] { return VMNetworkMonitor::sharedInstance()->isNetAvailible(); };
  h.showNoNetworkPrompt = [] { VMVelPrompt::sharedInstance()->showPromptWithType(2); };
  h.openInnerWeb = [](const std::string& link, bool, const std::shared_ptr<pui::ViewController>& presenter) {
    auto from = presenter;
    if (!from) {
      auto window = pui::Window::key_window();
      from = window ? window->root_view_controller() : nullptr;
    }
    return from && from->present(std::make_shared<VMPlaceholderPage>("VMAdvtWebViewController", link), true);
  };
  h.showInSafari = [](const std::string& link) { return platform::foundation::Application::shared().open_url(link); };
}
