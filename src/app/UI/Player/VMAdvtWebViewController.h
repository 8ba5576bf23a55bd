#pragma once
// The in-app page of an ad (or of any web link a screen shows) outside the
// player, in two kinds made by webViewControllerWithType: presented over
// the whole application by the window's root controller (0), or laid over
// the page on top of the root navigation (1), sliding up from the bottom of
// the screen in 0.32 s. A white page with a bar (close button, title) and
// the web view; the link loads when the page is about to appear and the
// network is there. Whoever shows it keeps no reference: the presented kind
// is held by its presenter, the laid-over kind while its view is on screen.
// Main thread.

#include "app/UI/Player/VmpWebView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class VMAdvtWebViewController;

class VMAdvtWebViewControllerDelegate {
public:
  virtual ~VMAdvtWebViewControllerDelegate() = default;
  virtual void advtWebView(VMAdvtWebViewController& page, bool willHidden) = 0;
};

class VMAdvtWebViewController : public platform::ui::ViewController, public platform::ui::WebViewDelegate {
public:
  static constexpr double kSlideSeconds = 0.32;
  // 0 presented, 1 laid over the top page, anything else none.
  static std::shared_ptr<VMAdvtWebViewController> webViewControllerWithType(std::uint64_t type);
  ~VMAdvtWebViewController() override;
  std::string class_name() const override { return "VMAdvtWebViewController"; }

  void setAdvtUrl(const std::string& text) { m_url = VmpWebView::stringToURL(text); }
  void setUrl(std::optional<std::string> url) { m_url = std::move(url); }
  const std::optional<std::string>& url() const { return m_url; }
  void setDelegate(std::weak_ptr<VMAdvtWebViewControllerDelegate> d) { m_delegate = std::move(d); }
  bool hiddenWhenEnterBackground() const { return m_hiddenWhenEnterBackground; }
  void setHiddenWhenEnterBackground(bool hidden);

  // Shows the page; false when this kind shows nothing.
  virtual bool showAdvtWebView() { return false; }
  // Hides it, then tells the delegate.
  virtual void hideAdvtWebView(bool willHidden, bool animated);
  void shutDownButtonPressed() { hideAdvtWebView(true, true); }
  void appEnterBackground() { hideAdvtWebView(true, false); }

  const std::shared_ptr<platform::ui::WebView>& webView() const { return m_webView; }
  const std::shared_ptr<platform::ui::View>& panel() const { return m_panel; }

  // platform::ui::WebViewDelegate
  void did_start_load(platform::ui::WebView&) override;
  void did_finish_load(platform::ui::WebView& web) override;
  void did_fail_load(platform::ui::WebView&, const std::string&) override;

protected:
  VMAdvtWebViewController() = default;
  void load_view() override;
  void view_will_appear(bool animated) override;
  std::shared_ptr<VMAdvtWebViewController> self();

  std::shared_ptr<platform::ui::View> m_panel;

private:
  std::optional<std::string> m_url;
  bool m_hiddenWhenEnterBackground = false;
  std::weak_ptr<VMAdvtWebViewControllerDelegate> m_delegate;
  std::shared_ptr<platform::ui::WebView> m_webView;
  std::shared_ptr<platform::ui::Label> m_title;
  std::shared_ptr<platform::ui::View> m_indicator;
};

class VMPresentAdvtWebViewController : public VMAdvtWebViewController {
public:
  bool showAdvtWebView() override;
  void hideAdvtWebView(bool willHidden, bool animated) override;
};

class VMPushAdvtWebViewController : public VMAdvtWebViewController {
public:
  bool showAdvtWebView() override;
  void hideAdvtWebView(bool willHidden, bool animated) override;
};
