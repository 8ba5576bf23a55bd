/*
 * Runs a sign-in inside a web view and recognises its outcome from the addresses and text of the
 * pages. Before a load, should_start_load looks for the account result address, saves what it
 * carries, leaves the screen and posts the success notification. After a load, did_finish_load
 * handles the account's login page, where a text without "ok" brings a prompt and a fresh start
 * from m_urlAddress.
 */
#include "app/UI/PersonCenter/EmbeddedWebViewController.h"

#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VelmorinLoginViewController.h"
#include "app/Utility/VMLoginUtility.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/NavigationController.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

std::string EmbeddedWebViewController::accountBase() {
  return "http://" + VmpNetworkRequestMap::hostForRole(VmpHostRole::kUser);
}

// Returned by reference, so a caller can replace the host for the whole process; an empty one
// turns the sideways scroll off.
std::string& EmbeddedWebViewController::scrolledLoginHost() {
  static std::string host = "open.microblog.invalid";
  return host;
}

void EmbeddedWebViewController::view_did_load() {
  VMRegLoginController::view_did_load();
  view()->set_identifier("EmbeddedWebViewController");
  const pui::Rect bounds = view()->bounds();
  // 67 points stay free above and 47 below, 114 together: a view 768 high gives a web view of 654.
  m_webView = std::make_shared<pui::WebView>(pui::Rect{0, 67, bounds.size.width, bounds.size.height - 114});
  m_webView->set_scales_page_to_fit(true);
  if (const auto& loader = VMUserCenterHooks::shared().webLoader) m_webView->set_loader(loader);
  m_webView->set_identifier("myWebView");
  auto self = std::static_pointer_cast<EmbeddedWebViewController>(shared_from_this());
  m_webView->set_delegate(std::shared_ptr<pui::WebViewDelegate>(self, self.get()));
  view()->add_subview(m_webView);
  // Loading comes after the loader and delegate are set, so that both take part in the very first
  // request.
  m_webView->load_url(m_urlAddress);
}

void EmbeddedWebViewController::backBtnCliecked() {
  if (m_webView) {
    m_webView->stop_loading();
    // Taking the focus from the page's input field dismisses the keyboard before the screen goes.
    m_webView->evaluate_script("document.activeElement.blur()");
  }
  if (auto nav = navigation_controller()) nav->pop(true);
}

bool EmbeddedWebViewController::should_start_load(pui::WebView&, const pui::URLRequest& request,
                                                  pui::WebNavigationType) {
  if (!VMLoginIsResultAddress(request.url, accountBase() + "/v5/user/information?")) return true;
  // Saving precedes the notification, so its observers find the account stored. If saving fails,
  // the load is refused, the screen stays and nothing is posted.
  if (!VMLoginUtility::saveThirdPartyInfo(request.url)) return false;
  if (auto nav = navigation_controller()) {
    std::shared_ptr<pui::ViewController> target;
    // A sign-in begun for a comment returns to the first media screen in the stack; without one,
    // it ends at the root like the others.
    if (m_isLoginForComment) {
      for (const auto& vc : nav->view_controllers()) {
        if (vc->class_name() == "VMViewControllerMedia") {
          target = vc;
          break;
        }
      }
    }
    if (target) {
      nav->pop_to(target, true);
    } else {
      nav->pop_to_root(true);
    }
  }
  pf::NotificationCenter::default_center().post(VelmorinLoginViewController::kLoginSuccessNotification);
  return true;
}

void EmbeddedWebViewController::did_finish_load(pui::WebView& web) {
  const std::string loginPage = accountBase() + "/v5/user/login";
  if (web.url().find(loginPage) == std::string::npos) {
    const std::string& host = scrolledLoginHost();
    if (!host.empty() && web.url().find(host) != std::string::npos) web.evaluate_script("window.scrollBy(165,0.0);");
    return;
  }
  // The script runs synchronously because its result decides here whether the sign-in starts over.
  if (web.evaluate_script_sync("document.body.innerText").find("ok") != std::string::npos) return;
  VMUserCenterHooks::prompt(3);
  web.load_url(m_urlAddress);
}
