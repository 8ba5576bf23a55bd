#pragma once
// The login through another platform's web pages. The page loads the
// platform's login address and watches every navigation: the account
// server's result address (user-account host, "/v5/user/information?",
// matched by scheme, host and path) carries the login, which is saved
// (VMLoginUtility::saveThirdPartyInfo); without a token the navigation is
// refused and the page stays. On success the stack pops to its root (to the
// lowest media page when the login was for a comment) and
// "User_Login_Success_Notify" is posted. When the account server's login
// page loads without "ok" in its text, "无法获取数据，请稍后再试" shows and
// the platform's login starts over. A loaded page of the microblogging
// platform's login host is scrolled 165 points to the right, where its form
// lies in the page. Main thread; std::make_shared.

#include "app/UI/PersonCenter/VMRegLoginController.h"
#include "platform/ui/WebView.h"

#include <memory>
#include <string>

class EmbeddedWebViewController : public VMRegLoginController, public platform::ui::WebViewDelegate {
public:
  std::string class_name() const override { return "EmbeddedWebViewController"; }
  std::string getTitleText() const override { return m_titleName; }
  void backBtnCliecked() override;

  void setUrlAddress(const std::string& url) { m_urlAddress = url; }
  const std::string& urlAddress() const { return m_urlAddress; }
  void setTitle_name(const std::string& title) { m_titleName = title; }
  void setIsLoginForComment(bool on) { m_isLoginForComment = on; }
  const std::shared_ptr<platform::ui::WebView>& myWebView() const { return m_webView; }

  // The user-account API's base ("http://<user host>").
  static std::string accountBase();
  // The microblogging platform's login host whose pages are scrolled
  // (deployment configuration; empty: none).
  static std::string& scrolledLoginHost();

  bool should_start_load(platform::ui::WebView&, const platform::ui::URLRequest&,
                         platform::ui::WebNavigationType) override;
  void did_finish_load(platform::ui::WebView&) override;

protected:
  void view_did_load() override;

private:
  std::string m_urlAddress;
  std::string m_titleName;
  bool m_isLoginForComment = false;
  std::shared_ptr<platform::ui::WebView> m_webView;
};
