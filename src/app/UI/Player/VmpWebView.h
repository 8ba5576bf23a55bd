#pragma once
// The in-app page an ad inside the player opens: it fills its host view,
// slides up over the player in 0.32 s while the link loads, shows the
// page's title in its bar, and on its close button slides down, removes
// itself and tells its delegate (the player then resumes). Going to the
// background removes it at once without telling anyone. Main thread.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

#include <memory>
#include <optional>
#include <string>

class VmpWebView;

class VmpWebViewDelegate {
public:
  virtual ~VmpWebViewDelegate() = default;
  virtual void webViewClosed(VmpWebView& /*page*/) {}
};

class VmpWebView : public platform::ui::View, public platform::ui::WebViewDelegate {
public:
  static constexpr const char* kIdentifier = "advtWebPage";
  static constexpr double kSlideSeconds = 0.32;

  static std::shared_ptr<VmpWebView> make();
  VmpWebView() : View(platform::ui::Rect{}) {}
  ~VmpWebView() override;
  std::string class_name() const override { return "VmpWebView"; }

  // "http://" put in front of a link without a scheme; a scheme other than
  // http or https, or an empty link, gives none.
  static std::optional<std::string> stringToURL(const std::optional<std::string>& text);

  // Gives `web` the ad pages' own loader unless the application installed one.
  static void useAdPageLoader(platform::ui::WebView& web);

  void setUrl(const std::string& text) { m_webUrl = stringToURL(text); }
  const std::optional<std::string>& webUrl() const { return m_webUrl; }
  void setIsShowSmall(bool small) { m_isShowSmall = small; }
  void setDelegate(std::weak_ptr<VmpWebViewDelegate> d) { m_delegate = std::move(d); }
  // Builds the page in its host view (its superview) and starts loading.
  void show();
  void closePage();
  void hideAdvertEmbeddedPage() { hideAdvertEmbeddedPageWithAnimation(false); }
  void hideAdvertEmbeddedPageWithAnimation(bool animated);

  const std::shared_ptr<platform::ui::WebView>& webView() const { return m_webView; }
  const std::shared_ptr<platform::ui::Label>& titleLabel() const { return m_title; }

  // platform::ui::WebViewDelegate
  void did_start_load(platform::ui::WebView&) override;
  void did_finish_load(platform::ui::WebView& web) override;
  void did_fail_load(platform::ui::WebView&, const std::string&) override;

private:
  std::shared_ptr<VmpWebView> self();
  void loadUI();

  std::optional<std::string> m_webUrl;
  bool m_isShowSmall = false;
  bool m_closing = false;
  std::weak_ptr<VmpWebViewDelegate> m_delegate;
  std::shared_ptr<platform::ui::WebView> m_webView;
  std::shared_ptr<platform::ui::Label> m_title;
  std::shared_ptr<platform::ui::Button> m_closeBtn;
  std::shared_ptr<platform::ui::View> m_indicator;
};
