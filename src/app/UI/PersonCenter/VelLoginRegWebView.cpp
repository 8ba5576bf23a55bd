#include "app/UI/PersonCenter/VelLoginRegWebView.h"

#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"

#include <algorithm>
#include <cctype>

namespace pui = platform::ui;

std::shared_ptr<VelLoginRegWebView> VelLoginRegWebView::sharedInstance() {
  static const auto shared = std::make_shared<VelLoginRegWebView>();
  return shared;
}

std::string VelLoginRegWebView::accountPageAddress(const std::string& path) {
  return "http://" + VmpNetworkRequestMap::hostForRole(VmpHostRole::kUser) + path;
}

std::optional<std::string> VelLoginRegWebView::stringToURL(const std::string& text) {
  const std::string trimmed = VMTrimWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t at = trimmed.find("://");
  if (at == std::string::npos) return "http://" + trimmed;
  std::string scheme = trimmed.substr(0, at);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return trimmed;
}

bool VelLoginRegWebView::showEmbeddedPage(const std::shared_ptr<pui::View>& host, bool isHtml) {
  if (!m_isHidden || !host) return true;
  m_isHidden = false;
  m_panelView = std::make_shared<pui::View>(host->bounds());
  m_panelView->set_identifier("VelLogin_RegWebView");
  host->add_subview(m_panelView);
  auto panel = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  panel->set_background_color(pui::Color::white());
  m_panelView->add_subview(panel);
  auto bar = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 66});
  bar->set_background_color(pui::Color::white(0.961));
  panel->add_subview(bar);
  std::weak_ptr<VelLoginRegWebView> weak = weak_from_this();
  bar->add_subview(vmuc::button({0, 0, 62, 45}, "关闭", "shutDownButton", [weak] {
    if (auto self = weak.lock()) self->shutDownButtonPressed();
  }));
  bar->add_subview(vmuc::label({64, 0, 896, 46}, m_title, pui::Font("HelveticaNeue", 20), pui::Color::black(),
                               pui::TextAlignment::kCenter));
  m_webView = std::make_shared<pui::WebView>(pui::Rect{0, 66, 1024, 702});
  m_webView->set_scales_page_to_fit(true);
  if (const auto& loader = VMUserCenterHooks::shared().webLoader) m_webView->set_loader(loader);
  panel->add_subview(m_webView);
  if (m_url && VMUserCenterHooks::netAvailable() && isHtml) m_webView->load_url(*m_url);
  return true;
}

void VelLoginRegWebView::shutDownButtonPressed() {
  if (m_isHidden) return;
  m_isHidden = true;
  if (m_webView) m_webView->stop_loading();
  m_webView.reset();
  if (m_panelView) m_panelView->remove_from_superview();
  m_panelView.reset();
}
