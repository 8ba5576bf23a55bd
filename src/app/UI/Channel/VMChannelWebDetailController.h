#pragma once
// The channel page that shows a web page (template "web" or code "agc"): the
// address, trimmed, with "http://" put in front when it names no scheme;
// only http and https load. Without network the no-network toast shows and
// nothing loads. Loaded once, when the view loads. Main thread.

#include "app/UI/Channel/VMChannelBaseDetailController.h"
#include "app/UI/Widgets/VmpSpinnerView.h"
#include "platform/ui/WebView.h"

#include <optional>

class VMChannelWebDetailController : public VMChannelBaseDetailController, public platform::ui::WebViewDelegate {
public:
  VMChannelWebDetailController(const std::string& title, std::string webUrl);
  std::string class_name() const override { return "VMChannelWebDetailController"; }

  // The address a text names, or nothing.
  static std::optional<std::string> stringToURL(const std::string& text);
  // The web view's frame for the running system version.
  static platform::ui::Rect webViewFrame();
  const std::shared_ptr<platform::ui::WebView>& webView() const { return m_webView; }
  const std::string& webUrl() const { return m_webUrl; }

  void did_start_load(platform::ui::WebView&) override;
  void did_finish_load(platform::ui::WebView&) override;
  void did_fail_load(platform::ui::WebView&, const std::string&) override;

protected:
  void view_did_load() override;

private:
  void loadWebUrl();
  std::string m_webUrl;
  std::shared_ptr<platform::ui::WebView> m_webView;
  std::shared_ptr<VmpSpinnerView> m_activityIndicatorView;
};
