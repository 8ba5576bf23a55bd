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
  // Below the navigation bar: the content height of the 1024 by 768 screen
  // is 704 points on every system (748 - 44 before 7.0, 768 - 64 after);
  // before 7.0 the page starts at the top and leaves 55 points at the foot,
  // from 7.0 it starts under the 64-point bar and reaches 10 points further.
  constexpr double kViewH = 704;
  const bool below7 =
      VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "7.0") < 0;
  const double top = below7 ? 0 : 64;
  m_webView = std::make_shared<ui::WebView>(ui::Rect(0, top, 1024, below7 ? kViewH - top - 55 : kViewH - top + 10));
  auto self = std::static_pointer_cast<VMChannelWebDetailController>(shared_from_this());
  m_webView->set_delegate(std::shared_ptr<ui::WebViewDelegate>(self, self.get()));
  m_webView->set_scales_page_to_fit(true);
  view()->add_subview(m_webView);
  auto spinner = std::make_shared<VmpSpinnerView>();
  spinner->set_frame(ui::Rect(1024 / 2 - 16, m_webView->frame().size.height / 2 - 16, 32, 32));
  m_activityIndicatorView = spinner;
  spinner->stopAnimating();
  view()->add_subview(spinner);
  loadWebUrl();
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
