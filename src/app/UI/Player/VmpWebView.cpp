/*
 * Puts a web page with its own bar over a host view, slides it in and takes it down again. show()
 * sizes the page, builds its views, slides it up and starts the load; after that the web view's
 * callbacks drive the title and the loading mark. The page leaves through closePage(), which
 * slides and then tells the delegate, or through the unanimated hide, which does neither. Both set
 * m_closing, so a later closePage() does nothing.
 */
#include "app/UI/Player/VmpWebView.h"

#include "app/UI/Player/VmpAdPictures.h"
#include "app/Utility/UI/VmpWebPageLoader.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Animator.h"

#include <algorithm>
#include <cctype>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

constexpr double kWebViewBarHeight = 44;

} // namespace

void VmpWebView::useAdPageLoader(pui::WebView& web) {
  // The application installs no page loader of its own; an ad page fetches
  // itself unless one is installed.
  if (!pui::WebView::default_loader()) web.set_loader(VmpWebPageLoader());
}

std::shared_ptr<VmpWebView> VmpWebView::make() { return std::make_shared<VmpWebView>(); }

VmpWebView::~VmpWebView() {
  pf::NotificationCenter::default_center().remove_observer(this);
  if (m_webView) m_webView->stop_loading();
}

// Needs the page to be owned by a shared_ptr already, as make() arranges, so it can't be used in
// the constructor or the destructor.
std::shared_ptr<VmpWebView> VmpWebView::self() { return std::static_pointer_cast<VmpWebView>(shared_from_this()); }

std::optional<std::string> VmpWebView::stringToURL(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto first = text->find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text->find_last_not_of(" \t");
  std::string trimmed = text->substr(first, last - first + 1);
  const auto sep = trimmed.find("://");
  if (sep == std::string::npos) return "http://" + trimmed;
  std::string scheme = trimmed.substr(0, sep);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme == "http" || scheme == "https") return trimmed;
  return std::nullopt;
}

// Lays everything out from bounds(), so the frame must have its final size before the call.
void VmpWebView::loadUI() {
  set_identifier(kIdentifier);
  set_background_color(pui::Color::rgba(27 / 255.0, 27 / 255.0, 27 / 255.0));
  set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth | pui::Autoresizing::kFlexibleHeight);
  const double w = bounds().size.width, h = bounds().size.height;
  // The bar sits 10 points down from system 7 on, at the top before.
  const double delta =
      VMUtility_SystemInfo::compareNumerically(pf::Device::current().system_version(), "7") >= 0
          ? 10
          : 0;

  auto bar = std::make_shared<pui::View>(pui::Rect{0, delta, w, kWebViewBarHeight});
  bar->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth);
  m_closeBtn = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  m_closeBtn->set_frame({0, 0, 50, kWebViewBarHeight});
  m_closeBtn->set_identifier("innerWebCloseBtn");
  m_closeBtn->set_image(VmpAdPictures::named("pui_innerweb_close"));
  // The page owns the button, so a strong reference in the button's action would form a cycle that
  // keeps both alive.
  std::weak_ptr<VmpWebView> weak = self();
  m_closeBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->closePage();
  });
  bar->add_subview(m_closeBtn);
  auto separator = std::make_shared<pui::View>(pui::Rect{50, 8, 1, kWebViewBarHeight - 16});
  separator->set_background_color(pui::Color::white(0.35));
  bar->add_subview(separator);
  // 60 points are kept free at both sides, so the text clears the close button and stays centred
  // in the page: 904 wide in a page of 1024.
  m_title = std::make_shared<pui::Label>(pui::Rect{60, 0, w - 120, kWebViewBarHeight});
  m_title->set_identifier("innerWebTitle");
  m_title->set_text_color(pui::Color::white());
  m_title->set_font(pui::Font::system(13));
  m_title->set_text_alignment(pui::TextAlignment::kCenter);
  m_title->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth);
  bar->add_subview(m_title);
  add_subview(bar);

  // With the bar 10 down this is 54, which leaves the web view 714 of a page 768 high; max() below
  // keeps the height from going negative in a very low host.
  const double top = delta + kWebViewBarHeight;
  m_webView = std::make_shared<pui::WebView>(pui::Rect{0, top, w, std::max(0.0, h - top)});
  m_webView->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth | pui::Autoresizing::kFlexibleHeight);
  m_webView->set_scales_page_to_fit(true);
  useAdPageLoader(*m_webView);
  m_webView->set_delegate(std::static_pointer_cast<pui::WebViewDelegate>(self()));
  add_subview(m_webView);

  m_indicator = std::make_shared<pui::View>(pui::Rect{(w - 40) / 2, (h - 40) / 2, 40, 40});
  m_indicator->set_identifier("innerWebLoading");
  m_indicator->set_background_color(pui::Color::gray());
  m_indicator->set_hidden(true);
  add_subview(m_indicator);
}

void VmpWebView::show() {
  auto host = superview();
  if (!host) return;
  const pui::Rect frame{0, 0, host->bounds().size.width, host->bounds().size.height};
  set_frame(frame);
  loadUI();
  std::weak_ptr<VmpWebView> weak = self();
  pf::NotificationCenter::default_center().add_observer(
      std::weak_ptr<const void>(std::static_pointer_cast<const void>(self())),
      pf::Application::kDidEnterBackgroundNotification, [weak](const pf::Notification&) {
        if (auto me = weak.lock()) me->hideAdvertEmbeddedPage();
      });
  // Laid out at full size above, the page is now moved one height down, out of the host, for the
  // slide back to frame.
  set_frame({0, frame.size.height, frame.size.width, frame.size.height});
  pui::Animator::animate(kSlideSeconds, [weak, frame] {
    if (auto me = weak.lock()) me->set_frame(frame);
  });
  if (m_webUrl) m_webView->load_url(*m_webUrl);
}

void VmpWebView::closePage() {
  // A second tap during the slide would otherwise start another slide and report the close twice.
  if (m_closing) return;
  m_closing = true;
  m_webView->stop_loading();
  std::weak_ptr<VmpWebView> weak = self();
  const double h = frame().size.height;
  pui::Animator::animate(
      kSlideSeconds,
      [weak, h] {
        if (auto me = weak.lock()) {
          auto f = me->frame();
          f.origin.y += h;
          me->set_frame(f);
        }
      },
      [weak](bool) {
        // Holding the page here keeps it alive through the delegate call, even if the host had the
        // last reference.
        auto me = weak.lock();
        if (!me) return;
        me->remove_from_superview();
        if (auto d = me->m_delegate.lock()) d->webViewClosed(*me);
      });
}

void VmpWebView::hideAdvertEmbeddedPageWithAnimation(bool animated) {
  if (animated) {
    closePage();
    return;
  }
  m_closing = true;
  if (m_webView) m_webView->stop_loading();
  pf::NotificationCenter::default_center().remove_observer(this);
  // Done last, because the host may hold the only remaining reference to the page.
  remove_from_superview();
}

void VmpWebView::did_start_load(pui::WebView&) { m_indicator->set_hidden(false); }

void VmpWebView::did_finish_load(pui::WebView& web) {
  m_title->set_text(web.title());
  m_indicator->set_hidden(true);
}

void VmpWebView::did_fail_load(pui::WebView&, const std::string&) { m_indicator->set_hidden(true); }
