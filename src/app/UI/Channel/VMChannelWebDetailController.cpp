#include "app/UI/Channel/VMChannelWebDetailController.h"

#include "app/UI/Channel/VMChannelHooks.h"
#include "app/UI/Widgets/VmpSpinnerView.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"

#include <algorithm>
#include <cctype>

namespace ui = platform::ui;

VMChannelWebDetailController::VMChannelWebDetailController(const std::string& title, std::string webUrl)
    : VMChannelBaseDetailController("web", "web", "", title), m_webUrl(std::move(webUrl)) {}

std::optional<std::string> VMChannelWebDetailController::stringToURL(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  const auto at = trimmed.find("://");
  if (at == std::string::npos) return "http://" + trimmed;
  std::string scheme = trimmed.substr(0, at);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (scheme == "http" || scheme == "https") return trimmed;
  return std::nullopt;
}

void VMChannelWebDetailController::view_did_load() {
  VMChannelBaseDetailController::view_did_load();
  m_webView = std::make_shared<ui::WebView>(webViewFrame());
  auto self = std::static_pointer_cast<VMChannelWebDetailController>(shared_from_this());
  m_webView->set_delegate(std::shared_ptr<ui::WebViewDelegate>(self, self.get()));
  m_webView->set_scales_page_to_fit(true);
  // Without a loader of its own the view had nowhere to fetch from: the
  // channel's page was never asked for and its tab stayed blank.
  if (!ui::WebView::default_loader() && VMChannelHooks::shared().webLoader)
    m_webView->set_loader(VMChannelHooks::shared().webLoader);
  view()->add_subview(m_webView);
  auto spinner = std::make_shared<VmpSpinnerView>();
  spinner->set_frame(ui::Rect(1024 / 2 - 16, m_webView->frame().size.height / 2 - 16, 32, 32));
  m_activityIndicatorView = spinner;
  spinner->stopAnimating();
  view()->add_subview(spinner);
  loadWebUrl();
}

ui::Rect VMChannelWebDetailController::webViewFrame() {
  // From 7.0 the page runs under the 64-point navigation bar, so the web view
  // starts below it and reaches 10 points past the content height; before 7.0
  // the 44-point bar and the status bar are outside the page and the tab
  // bar's 55 points are kept clear. The content height is the landscape
  // screen's less the bar, as the shell's screen metrics count it.
  const auto screen = platform::foundation::Device::current().screen();
  const double screenH = std::min(screen.width, screen.height);
  if (VMUtility_SystemInfo::compareNumerically(
          platform::foundation::Device::current().system_version(), "7.0") < 0)
    return ui::Rect(0, 0, 1024, screenH - 20 - 44 - 55);
  constexpr double kNavigationBarH = 64;
  return ui::Rect(0, kNavigationBarH, 1024, screenH - kNavigationBarH - kNavigationBarH + 10);
}

void VMChannelWebDetailController::loadWebUrl() {
  if (m_webUrl.empty()) return;
  if (!VMChannelHooks::shared().isNetAvailable()) {
    VMChannelHooks::shared().showPrompt(2, nullptr);
    return;
  }
  if (auto url = stringToURL(m_webUrl)) m_webView->load_url(*url);
}

void VMChannelWebDetailController::did_start_load(ui::WebView&) { m_activityIndicatorView->startAnimating(); }
void VMChannelWebDetailController::did_finish_load(ui::WebView&) { m_activityIndicatorView->stopAnimating(); }
void VMChannelWebDetailController::did_fail_load(ui::WebView&, const std::string&) {
  m_activityIndicatorView->stopAnimating();
}
