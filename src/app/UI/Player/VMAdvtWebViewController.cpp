/*
 * Puts a web page over the application in one of two ways, both using the view hierarchy that
 * load_view builds. A caller gets a page from the factory, sets its link and delegate, then calls
 * showAdvtWebView; the load starts in view_will_appear, so the link has to be set by then. The web
 * view's callbacks drive the title and the loading mark. The close button and the background
 * notification both lead to the virtual hideAdvtWebView, where the subclass takes the view away
 * and the base class tells the delegate. A static set owns laid-over pages between show and
 * removal.
 */
#include "app/UI/Player/VMAdvtWebViewController.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/UI/Widgets/VMNavigationView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <set>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

constexpr double kScreenWidth = 1024;
constexpr double kScreenHeight = 768;
constexpr double kStatusBar = 20;
constexpr double kBarHeight = 46;

bool fromSystem7() {
  return VMUtility_SystemInfo::compareNumerically(pf::Device::current().system_version(), "7") >= 0;
}

// Where the panel rests: below the status bar from system 7 on; before, the
// status bar lies outside the application's screen and the panel at its top.
double panelTop() { return fromSystem7() ? kStatusBar : 0; }

// The laid-over pages on screen: held while their view is shown.
std::set<std::shared_ptr<VMAdvtWebViewController>>& shownPages() {
  // These are owning references, so a page left in the set is never destroyed. Showing the same
  // page twice adds one entry, and one erase releases it.
  static std::set<std::shared_ptr<VMAdvtWebViewController>> s_pages;
  return s_pages;
}

// The controller whose view the laid-over page covers: the top page of the
// root navigation, or what that page presents.
std::shared_ptr<pui::ViewController> topController() {
  auto window = pui::Window::key_window();
  if (!window) return nullptr;
  std::shared_ptr<pui::ViewController> top = window->root_view_controller();
  if (auto nav = std::dynamic_pointer_cast<pui::NavigationController>(top))
    if (auto t = nav->top_view_controller()) top = t;
  // Looks one level deep: a page presented by the presented one is not followed. The result is
  // null only without a key window or a root controller.
  if (top)
    if (auto presented = top->presented_view_controller()) top = presented;
  return top;
}

} // namespace

std::shared_ptr<VMAdvtWebViewController> VMAdvtWebViewController::webViewControllerWithType(std::uint64_t type) {
  if (type == 1) return std::make_shared<VMPushAdvtWebViewController>();
  if (type == 0) return std::make_shared<VMPresentAdvtWebViewController>();
  return nullptr;
}

VMAdvtWebViewController::~VMAdvtWebViewController() {
  // Removes by raw pointer because self() cannot work here: shared_from_this throws once the last
  // owner is gone.
  pf::NotificationCenter::default_center().remove_observer(this);
  if (m_webView) m_webView->stop_loading();
}

std::shared_ptr<VMAdvtWebViewController> VMAdvtWebViewController::self() {
  // Needs a shared_ptr that already owns the page, so it must not be called from a constructor.
  return std::static_pointer_cast<VMAdvtWebViewController>(shared_from_this());
}

void VMAdvtWebViewController::setHiddenWhenEnterBackground(bool hidden) {
  // Setting the same value again must not register a second observer, or one notification would
  // hide the page twice and tell the delegate twice.
  if (hidden == m_hiddenWhenEnterBackground) return;
  m_hiddenWhenEnterBackground = hidden;
  auto& center = pf::NotificationCenter::default_center();
  if (!hidden) {
    center.remove_observer(this, pf::Application::kDidEnterBackgroundNotification);
    return;
  }
  // The observer outlives this call, so it holds the page weakly; a strong capture would keep the
  // page alive until the switch was turned off.
  std::weak_ptr<VMAdvtWebViewController> weak = self();
  center.add_observer(std::weak_ptr<const void>(std::static_pointer_cast<const void>(self())),
                      pf::Application::kDidEnterBackgroundNotification, [weak](const pf::Notification&) {
                        if (auto me = weak.lock()) me->appEnterBackground();
                      });
}

void VMAdvtWebViewController::hideAdvtWebView(bool willHidden, bool) {
  if (auto d = m_delegate.lock()) d->advtWebView(*this, willHidden);
}

void VMAdvtWebViewController::load_view() {
  auto root = std::make_shared<pui::View>(pui::Rect{0, 0, kScreenWidth, kScreenHeight});
  root->set_identifier("VMAdvtWebViewController");
  // A white page: nothing of the screen below shows in the status bar's strip.
  root->set_background_color(pui::Color::white());
  set_view(root);
  const double top = panelTop();
  // From system 7 on this gives y 20 and height 748, before it y 0 and height 768; the bottom edge
  // is 768 either way.
  m_panel = std::make_shared<pui::View>(pui::Rect{0, top, kScreenWidth, kScreenHeight - top});
  m_panel->set_background_color(pui::Color::white());
  root->add_subview(m_panel);
  auto bar = VMNavigationView::create("advtWebBackImage.png");
  bar->changeFrame({0, 0, kScreenWidth, kBarHeight});
  bar->set_identifier("advtWebBar");
  auto close = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  close->set_frame({0, 0, 62, 45});
  close->set_identifier("shutdownbtn");
  close->set_image(VmpImageNamed("shutdownbtn.png"), pui::ControlState::kNormal);
  close->set_image(VmpImageNamed("shutdownbtn-press.png"), pui::ControlState::kHighlighted);
  // The button belongs to the page's own view tree, so a strong capture would form a cycle.
  std::weak_ptr<VMAdvtWebViewController> weak = self();
  close->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->shutDownButtonPressed();
  });
  bar->add_subview(close);
  auto separator = std::make_shared<pui::ImageView>(pui::Rect{62, 0, 2, kBarHeight}, VmpImageNamed("standlinebutton"));
  bar->add_subview(separator);
  // The bar's own title, kept clear of the close button on both sides so it
  // stays centred on the page.
  m_title = bar->labelTitle();
  // 80 + 864 / 2 = 512, the middle of the 1024-point bar.
  m_title->set_frame({80, 0, kScreenWidth - 160, kBarHeight});
  m_title->set_identifier("advtWebTitle");
  m_title->set_font(pui::Font("HelveticaNeue", 20));
  m_title->set_text_color(pui::Color::black());
  m_title->set_text_alignment(pui::TextAlignment::kCenter);
  m_title->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  m_panel->add_subview(bar);
  // Fills the panel under the bar: 768 - 20 - 46 = 702 points high from system 7 on, 722 before.
  m_webView = std::make_shared<pui::WebView>(
      pui::Rect{0, kBarHeight, kScreenWidth, kScreenHeight - top - kBarHeight});
  m_webView->set_scales_page_to_fit(true);
  m_webView->set_delegate(std::static_pointer_cast<pui::WebViewDelegate>(self()));
  VmpWebView::useAdPageLoader(*m_webView);
  m_panel->add_subview(m_webView);
  m_indicator = std::make_shared<pui::View>(pui::Rect{(kScreenWidth - 32) / 2, (kScreenHeight - 32) / 2, 32, 32});
  m_indicator->set_identifier("advtWebLoading");
  m_indicator->set_background_color(pui::Color::gray());
  m_indicator->set_hidden(true);
  // Added last, so it is drawn over the web view.
  m_panel->add_subview(m_indicator);
}

void VMAdvtWebViewController::view_will_appear(bool) {
  // Without a network or a link nothing is requested, and the page stays as it is until it next
  // appears.
  if (m_url && VMNetworkMonitor::sharedInstance()->isNetAvailible()) m_webView->load_url(*m_url);
}

void VMAdvtWebViewController::did_start_load(pui::WebView&) { m_indicator->set_hidden(false); }

void VMAdvtWebViewController::did_finish_load(pui::WebView& web) {
  // The title is read only on success, so a failed load leaves the previous one standing.
  m_title->set_text(web.title());
  m_indicator->set_hidden(true);
}

void VMAdvtWebViewController::did_fail_load(pui::WebView&, const std::string&) { m_indicator->set_hidden(true); }

// ---- presented over the application

bool VMPresentAdvtWebViewController::showAdvtWebView() {
  auto window = pui::Window::key_window();
  auto root = window ? window->root_view_controller() : nullptr;
  // Presented, it covers the application whole: the strip above the panel
  // is the page's, not the page below's.
  view()->set_background_color(pui::Color::white());
  return root && root->present(self(), true);
}

void VMPresentAdvtWebViewController::hideAdvtWebView(bool willHidden, bool animated) {
  // Dismissing can drop the presenter's reference, perhaps the last one; the base call below still
  // needs the object.
  auto keep = self();
  // A page that was never presented skips the dismissal, but its delegate is still told.
  if (presenting_view_controller()) dismiss(animated);
  VMAdvtWebViewController::hideAdvtWebView(willHidden, animated);
}

// ---- laid over the top page

bool VMPushAdvtWebViewController::showAdvtWebView() {
  auto top = topController();
  if (!top) return false;
  auto page = view();
  top->view()->add_subview(page);
  shownPages().insert(self());
  // Called by hand because this kind is neither presented nor pushed; it starts the load. view()
  // above has already built the web view it uses.
  view_will_appear(true);
  const double y = panelTop();
  // Starts the panel just below the screen, at y 768, for the animation to raise it to y. The
  // white root view does not move.
  m_panel->set_frame({0, kScreenHeight, kScreenWidth, kScreenHeight - y});
  std::weak_ptr<VMAdvtWebViewController> weak = self();
  pui::Animator::animate(kSlideSeconds, [weak, y] {
    if (auto me = weak.lock()) {
      auto f = me->panel()->frame();
      f.origin.y = y;
      me->panel()->set_frame(f);
    }
  });
  return true;
}

void VMPushAdvtWebViewController::hideAdvtWebView(bool willHidden, bool animated) {
  auto keep = self();
  // Shared by both branches below. Erasing drops the set's reference, so in the immediate case
  // `keep` is what carries the page to the base call at the end.
  auto remove = [weak = std::weak_ptr<VMAdvtWebViewController>(keep)] {
    auto me = weak.lock();
    if (!me) return;
    me->view()->remove_from_superview();
    shownPages().erase(me);
  };
  if (animated) {
    std::weak_ptr<VMAdvtWebViewController> weak = keep;
    // Down to the screen's bottom edge: 748 before system 7, whose screen
    // for the application ends 20 points short (the status bar).
    const double bottom = fromSystem7() ? kScreenHeight : kScreenHeight - kStatusBar;
    pui::Animator::animate(
        kSlideSeconds,
        [weak, bottom] {
          if (auto me = weak.lock()) {
            auto f = me->panel()->frame();
            f.origin.y = bottom;
            me->panel()->set_frame(f);
          }
        },
        [remove](bool) { remove(); });
  } else {
    remove();
  }
  // In the animated case the delegate hears this while the panel is still sliding and the view is
  // still in place.
  VMAdvtWebViewController::hideAdvtWebView(willHidden, animated);
}
