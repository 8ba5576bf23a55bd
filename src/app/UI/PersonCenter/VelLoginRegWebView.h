#pragma once
// One shared full-screen web panel with its own bar, title and close
// button, laid over a host view: the password login's password-recovery
// page. The panel slides up from the host's foot in 0.32 s and back down
// when closed. A second show while the panel is up changes nothing; each
// showing builds its views anew and each closing drops them. Only http and
// https addresses are loaded (a text without a scheme gets "http://"); a
// page that is not HTML is read as UTF-8 text into a text view laid over
// the web view. Main thread.

#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VelLoginRegWebView : public std::enable_shared_from_this<VelLoginRegWebView>,
                           public platform::ui::WebViewDelegate {
public:
  static std::shared_ptr<VelLoginRegWebView> sharedInstance();
  // The account web site's page at `path` (http, the user-account host).
  static std::string accountPageAddress(const std::string& path);
  // The address a text names, or nullopt (empty, or a scheme other than
  // http and https).
  static std::optional<std::string> stringToURL(const std::string& text);

  void setTitle(const std::string& title) { m_title = title; }
  void setEmbeddedPageUrl(const std::string& text) { m_url = stringToURL(text); }
  // Always true.
  bool showEmbeddedPage(const std::shared_ptr<platform::ui::View>& host, bool isHtml);
  void shutDownButtonPressed();
  bool isHidden() const { return m_isHidden; }
  const std::shared_ptr<platform::ui::WebView>& webView() const { return m_webView; }
  // The panel (the sliding part) and the text view of a non-HTML page.
  const std::shared_ptr<platform::ui::View>& panel() const { return m_panel; }
  const std::shared_ptr<platform::ui::Label>& textView() const { return m_textView; }
  const std::shared_ptr<platform::ui::View>& activityIndicatorView() const { return m_spinner; }

  // The spinner turns while a page loads.
  void did_start_load(platform::ui::WebView&) override;
  void did_finish_load(platform::ui::WebView&) override;
  void did_fail_load(platform::ui::WebView&, const std::string& error) override;

  static constexpr double kSlideSeconds = 0.32;

private:
  void openLinkUrl(bool isHtml);

  bool m_isHidden = true;
  std::optional<std::string> m_url;
  std::string m_title;
  std::shared_ptr<platform::ui::View> m_panelView;
  std::shared_ptr<platform::ui::View> m_panel;
  std::shared_ptr<platform::ui::WebView> m_webView;
  std::shared_ptr<platform::ui::Label> m_textView;
  std::shared_ptr<platform::ui::View> m_spinner;
  std::uint64_t m_textLoad = 0; // of the showing whose text may still arrive
};
