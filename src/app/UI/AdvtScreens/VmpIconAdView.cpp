/*
 * Builds the icon from a delivered entry and leads it through loading, showing and tapping. The
 * base class owns the picture, the badge and the two flags, and calls p_iconLoaded() once and
 * p_iconClicked() at each accepted tap. The subclass fills these hooks with the reports and the
 * opening of the link. Setup runs in a factory, after construction, because it needs
 * shared_from_this() and may call a hook at once.
 */
#include "app/UI/AdvtScreens/VmpIconAdView.h"

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"
#include "app/UI/AdvtScreens/VmpAdScreenHooks.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/ui/ImageView.h"

namespace pui = platform::ui;

namespace {
const pui::Rect kBadge{32, 11, 5, 5};
}

VmpIconAdView::VmpIconAdView() {
  set_hidden(true);
  set_background_color(pui::Color::clear());
  set_user_interaction_enabled(true);
  set_identifier("iconAd");
}

std::shared_ptr<VmpIconAdView> VmpIconAdView::iconAdViewWithAdInfo(const std::shared_ptr<VmpAdInfoBase>& info) {
  // The cast also turns a null entry into null, so callers need no check of their own.
  auto icon = std::dynamic_pointer_cast<VmpIconAdInfo>(info);
  if (!icon) return nullptr;
  return VmpCommonIconAdView::initWithAdInfo(std::move(icon));
}

void VmpIconAdView::p_initIconImageWithURL(const std::string& url) {
  m_iconImage = std::make_shared<VmpIVOImageView>(bounds());
  // Picture and badge take no touches, so a tap on either is left to this view's handle_tap().
  m_iconImage->set_user_interaction_enabled(false);
  add_subview(m_iconImage);
  m_freshPoint = std::make_shared<pui::ImageView>(kBadge, VmpImageNamed("advt_icon_point"));
  m_freshPoint->set_user_interaction_enabled(false);
  add_subview(m_freshPoint);
  m_iconImage->setDelegate(std::dynamic_pointer_cast<VmpIVOImageDelegate>(shared_from_this()));
  m_iconImage->setImageURL(url);
  // If the image view has also told its delegate by then, m_iconLoaded makes the second call do
  // nothing, so the view is reported once.
  if (m_iconImage->image()) imageViewLoadedImage(*m_iconImage); // already in the picture cache
}

void VmpIconAdView::layout_subviews() {
  if (m_iconImage) m_iconImage->set_frame(bounds());
}

void VmpIconAdView::imageViewLoadedImage(pui::View&) {
  if (m_iconLoaded) return;
  set_hidden(false);
  m_iconLoaded = true;
  p_iconLoaded();
}

bool VmpIconAdView::handle_tap(pui::Point) {
  // A tap before the picture is in is used up without effect.
  if (!m_iconLoaded) return true;
  const auto& hooks = VmpAdScreenHooks::shared();
  if (!hooks.netAvailable()) {
    if (hooks.showNoNetworkPrompt) hooks.showNoNetworkPrompt();
    return true;
  }
  // Set only past the network check, so a tap without network leaves the badge and touched() as
  // they were.
  m_touched = true;
  if (m_freshPoint) m_freshPoint->set_hidden(true);
  p_iconClicked();
  return true;
}

std::shared_ptr<VmpCommonIconAdView> VmpCommonIconAdView::initWithAdInfo(std::shared_ptr<VmpIconAdInfo> info) {
  std::shared_ptr<VmpCommonIconAdView> view(new VmpCommonIconAdView());
  // The entry must be in place before the picture is asked for: a cached picture runs
  // p_iconLoaded() inside the next call, and that reads the entry.
  view->m_commonIconAdInfo = std::move(info);
  view->p_initIconImageWithURL(view->m_commonIconAdInfo->material.value_or(""));
  return view;
}

void VmpCommonIconAdView::p_iconLoaded() {
  m_commonReportManager.setAdInfo(m_commonIconAdInfo);
  m_commonReportManager.viewReport();
}

bool VmpCommonIconAdView::p_showInInnerWeb(const std::string& link) {
  if (link.empty() || VmpAdDeliverRoad::noNetwork()) return false;
  const auto& open = VmpAdScreenHooks::shared().openInnerWeb;
  return open && open(link, true);
}

void VmpCommonIconAdView::p_iconClicked() {
  const std::string link = m_commonIconAdInfo->click_link.value_or("");
  bool opened = false;
  switch (m_commonIconAdInfo->openType()) {
  case VmpAdOpenType::kInnerWeb:
    opened = p_showInInnerWeb(link);
    break;
  case VmpAdOpenType::kOuterWeb: {
    const auto& safari = VmpAdScreenHooks::shared().showInSafari;
    opened = safari && safari(link);
    break;
  }
  default:
    break;
  }
  // An open type without a case above, an unset hook or a hook that returns false leaves `opened`
  // false, and no click is reported.
  if (opened) m_commonReportManager.clickReport();
}
