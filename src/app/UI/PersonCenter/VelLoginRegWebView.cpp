/*
 * Builds a web panel over a host view, fills it and takes it down again. The title and address are
 * set first, because showEmbeddedPage reads both while it builds the views and then hands over to
 * openLinkUrl. An HTML page goes through the web view, whose delegate calls drive the spinner.
 * Other content is fetched straight from the loader into a label. m_isHidden keeps show and close
 * from running twice, and m_textLoad ties a text answer to the showing that asked for it.
 */
#include "app/UI/PersonCenter/VelLoginRegWebView.h"

#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/UI/PersonCenter/VMUserCenterHooks.h"
#include "app/UI/PersonCenter/VMUserCenterText.h"
#include "app/UI/PersonCenter/VMUserCenterViews.h"
#include "app/UI/Widgets/VMNavigationView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpSpinnerView.h"
#include "app/Utility/VmpDataReceiver.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

#include <algorithm>
#include <cctype>

namespace pui = platform::ui;

std::shared_ptr<VelLoginRegWebView> VelLoginRegWebView::sharedInstance() {
  // The object has to be owned by a shared_ptr: showEmbeddedPage calls shared_from_this, which
  // throws on an object that no shared_ptr owns.
  static const auto shared = std::make_shared<VelLoginRegWebView>();
  return shared;
}

std::string VelLoginRegWebView::accountPageAddress(const std::string& path) {
  // The path is appended as it stands, so it must bring its own leading slash, as
  // "/account/password" does.
  return "http://" + VmpNetworkRequestMap::hostForRole(VmpHostRole::kUser) + path;
}

std::optional<std::string> VelLoginRegWebView::stringToURL(const std::string& text) {
  const std::string trimmed = VMTrimWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t at = trimmed.find("://");
  if (at == std::string::npos) return "http://" + trimmed;
  std::string scheme = trimmed.substr(0, at);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return trimmed;
}

bool VelLoginRegWebView::showEmbeddedPage(const std::shared_ptr<pui::View>& host, bool isHtml) {
  // A null host also returns true and leaves m_isHidden set, so a later call with a real host
  // still works.
  if (!m_isHidden || !host) return true;
  m_isHidden = false;
  m_panelView = std::make_shared<pui::View>(host->bounds());
  m_panelView->set_identifier("VelLogin_RegWebView");
  host->add_subview(m_panelView);
  // Off screen below the host first, then up.
  auto panel = std::make_shared<pui::View>(pui::Rect{0, 748, 1024, 748});
  panel->set_background_color(pui::Color::white());
  m_panelView->add_subview(panel);
  m_panel = panel;
  auto bar = VMNavigationView::create("advtWebBackImage.png");
  bar->changeFrame({0, 0, 1024, 66});
  bar->set_identifier("navigationBar");
  panel->add_subview(bar);
  std::weak_ptr<VelLoginRegWebView> weak = weak_from_this();
  auto close = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  close->set_frame({0, 0, 62, 45});
  close->set_identifier("shutDownButton");
  close->set_image(VmpImageNamed("shutdownbtn.png"), pui::ControlState::kNormal);
  close->set_image(VmpImageNamed("shutdownbtn-press.png"), pui::ControlState::kHighlighted);
  // The button belongs to the panel, which this object holds; a strong capture here would close an
  // ownership cycle.
  close->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto self = weak.lock()) self->shutDownButtonPressed();
  });
  bar->add_subview(close);
  auto separator =
      std::make_shared<pui::ImageView>(pui::Rect{62, 0, 2, 45}, VmpImageNamed("standlinebutton"));
  separator->set_identifier("standLineButton");
  bar->add_subview(separator);
  auto title = vmuc::label({64, 0, 896, 46}, m_title, pui::Font("HelveticaNeue", 20), pui::Color::black(),
                           pui::TextAlignment::kCenter);
  title->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  title->set_identifier("WebViewtitle");
  bar->add_subview(title);
  m_webView = std::make_shared<pui::WebView>(pui::Rect{0, 66, 1024, 722});
  m_webView->set_scales_page_to_fit(true);
  // The delegate, the loader and m_spinner must all be in place before openLinkUrl runs, or the
  // first did_start_load would find no spinner to turn.
  m_webView->set_delegate(shared_from_this());
  if (const auto& loader = VMUserCenterHooks::shared().webLoader) m_webView->set_loader(loader);
  panel->add_subview(m_webView);
  auto spinner = std::make_shared<VmpSpinnerView>(pui::Rect{512 - 16, 384 - 16, 32, 32});
  spinner->setColor(pui::Color::gray());
  spinner->set_identifier("activityIndicatorView");
  spinner->set_hidden(true);
  panel->add_subview(spinner);
  m_spinner = spinner;
  // The panel's frame takes its final value at once; only the drawn position moves during the
  // slide.
  pui::Animator::animate(kSlideSeconds, [panel] { panel->set_frame({0, 0, 1024, 768}); });
  openLinkUrl(isHtml);
  // openLinkUrl may have just added the text label on top of the panel's other views, so the
  // spinner is raised again afterwards.
  if (m_spinner && m_panel) m_panel->bring_subview_to_front(*m_spinner);
  return true;
}

void VelLoginRegWebView::openLinkUrl(bool isHtml) {
  // Without an address or a network the panel still opens, with its bar and an empty page.
  if (!m_url || !VMUserCenterHooks::netAvailable() || !m_webView) return;
  if (isHtml) {
    m_webView->load_url(*m_url);
    return;
  }
  // The page's bytes as UTF-8 text, over the web view.
  m_textView = std::make_shared<pui::Label>(m_webView->frame());
  m_textView->set_identifier("embeddedTextView");
  m_textView->set_font(pui::Font("HelveticaNeue", 14));
  m_textView->set_number_of_lines(0);
  m_textView->set_background_color(pui::Color::white());
  m_panel->add_subview(m_textView);
  auto loader = VMUserCenterHooks::shared().webLoader ? VMUserCenterHooks::shared().webLoader
                                                      : pui::WebView::default_loader();
  if (!loader) return;
  // The new number marks this request. If the first showing takes 1, closing moves the counter to
  // 2 and the next showing takes 3, so an answer still carrying 1 no longer matches.
  const std::uint64_t load = ++m_textLoad;
  std::weak_ptr<VelLoginRegWebView> weak = weak_from_this();
  loader->load(pui::URLRequest{*m_url}, [weak, load](pui::WebResponse response) {
    auto self = weak.lock();
    // A text arriving after its panel closed (or was shown anew) is dropped.
    if (!self || load != self->m_textLoad || !self->m_textView || !response.error.empty()) return;
    // Bytes that are not UTF-8 give no text, as a failed read does.
    if (vmpIsValidUtf8(response.body)) self->m_textView->set_text(response.body);
  });
}

void VelLoginRegWebView::did_start_load(pui::WebView&) {
  // Closing resets m_spinner, so the cast gives null and a delegate call that comes after the
  // close does nothing.
  if (auto spinner = std::dynamic_pointer_cast<VmpSpinnerView>(m_spinner)) {
    spinner->set_hidden(false);
    spinner->startAnimating();
  }
}

void VelLoginRegWebView::did_finish_load(pui::WebView&) {
  if (auto spinner = std::dynamic_pointer_cast<VmpSpinnerView>(m_spinner)) {
    spinner->stopAnimating();
    spinner->set_hidden(true);
  }
}

void VelLoginRegWebView::did_fail_load(pui::WebView& web, const std::string&) { did_finish_load(web); }

void VelLoginRegWebView::shutDownButtonPressed() {
  if (m_isHidden) return;
  m_isHidden = true;
  // Outdates a text request still under way, whose completion compares its own number with this
  // one.
  ++m_textLoad;
  if (m_webView) {
    m_webView->stop_loading();
    m_webView->remove_from_superview();
  }
  m_webView.reset();
  if (m_textView) m_textView->remove_from_superview();
  m_textView.reset();
  m_spinner.reset();
  // Down below the host, then gone with its cover.
  auto panel = std::move(m_panel);
  // Moving both pointers out leaves the members empty, so a new showing during the slide builds
  // its own views and the completion below removes only the old ones.
  auto cover = std::move(m_panelView);
  if (!panel) {
    if (cover) cover->remove_from_superview();
    return;
  }
  // The two lambdas hold the panel, and the second also the cover, which keeps them alive until
  // the slide has ended and they can be removed.
  pui::Animator::animate(kSlideSeconds, [panel] { panel->set_frame({0, 748, 1024, 748}); },
                         [panel, cover](bool) {
                           panel->remove_from_superview();
                           if (cover) cover->remove_from_superview();
                         });
}
