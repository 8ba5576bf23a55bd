/*
 * Decides whether the first-run guide is due, shows it as three swiped pages and records that it
 * was seen. VMNewerGuideController adds the guide screen to the root controller and fades it in.
 * The screen reports back through its weak delegate, either from the enter button or after a swipe
 * past the last page. Both ways end in showGuideFinished, which stores the application version and
 * then runs the finish action. That action has to be set before the user can leave, since without
 * it nothing is stored.
 */
#include "app/UI/Shell/VMNewerGuideController.h"

#include <cmath>

#include "app/UI/Shell/VMUIPositionAndSize.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

// A round dot of `color` on a transparent square.
std::shared_ptr<const pui::Image> dotImage(const pui::Color& color) {
  // Each pixel is tested at its centre against a circle of radius 3.5, so r * r is 12.25. In the
  // top row, x = 1 gives 4 + 9 = 13 and stays clear, while x = 2 gives 1 + 9 = 10 and is coloured;
  // the row thus has three coloured pixels, 2 to 4.
  constexpr int kSide = 7;
  auto dot = std::make_shared<pui::Image>(kSide, kSide);
  const auto filled = pui::Image::filled(kSide, kSide, color);
  const double r = kSide / 2.0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if ((x + 0.5 - r) * (x + 0.5 - r) + (y + 0.5 - r) * (y + 0.5 - r) <= r * r)
        dot->set_pixel(x, y, filled.pixel(x, y));
    }
  }
  return dot;
}

} // namespace

bool VMNewerGuideIsDue() {
  const auto stored = pf::UserDefaults::standard().string_for_key(kNewerGuideVersionKey);
  if (!stored) return true;
  // Numeric order makes a stored "1.9" older than "1.10". An equal or newer stored version gives
  // false, so going back to an older application does not show the guide again.
  return VMUtility_SystemInfo::compareNumerically(*stored, VMUtility_SystemInfo::appVersion()) < 0;
}

void VMNewerGuideViewController::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, 1024, 768});
  const pui::Rect screen = VMUIPositionAndSize::defaultManager().screenRect();
  m_contentView = std::make_shared<pui::ScrollView>(screen);
  m_contentView->set_identifier("guidePages");
  m_contentView->set_paging_enabled(true);
  m_contentView->set_shows_horizontal_scroll_indicator(false);
  m_contentView->set_shows_vertical_scroll_indicator(false);
  auto self = std::static_pointer_cast<VMNewerGuideViewController>(shared_from_this());
  m_contentView->set_delegate(self);
  const double w = m_contentView->bounds().size.width;
  const double h = m_contentView->bounds().size.height;
  // The content is as wide as all pages together: at a width of 1024 it is 3072, with pages
  // starting at 0, 1024 and 2048.
  m_contentView->set_content_size(pui::Size{w * kPages, h});
  static const char* kPictures[kPages] = {"home_guide1.png", "home_guide2.png", "home_guide3.png"};
  static const char* kNames[kPages] = {"VMNewerGuideOperatorView", "VMNewerGuideWatchView",
                                       "VMNewerGuideEnterView"};
  for (int i = 0; i < kPages; ++i) {
    auto page = std::make_shared<pui::View>(pui::Rect{i * w, 0, w, h});
    page->set_identifier(kNames[i]);
    auto picture =
        std::make_shared<pui::ImageView>(pui::Rect{0, 0, w, h}, VmpImageNamed(kPictures[i]));
    picture->set_user_interaction_enabled(false);
    page->add_subview(picture);
    if (i == kPages - 1) {
      const bool before6 =
          VMUtility_SystemInfo::compareNumerically(pf::Device::current().system_version(), "6.0") < 0;
      const double grey = (before6 ? 240 : 245) / 255.0;
      page->set_background_color(pui::Color::rgba(grey, grey, grey));
      auto enter = VmpImageNamed("home_guide_enter.png");
      // Without the picture the button has no size and cannot be tapped, which leaves the swipe as
      // the way out.
      const pui::Size size =
          enter ? pui::Size{double(enter->width()), double(enter->height())} : pui::Size{};
      m_closeBtn = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
      m_closeBtn->set_frame(pui::Rect{385, 633, size.width, size.height});
      m_closeBtn->set_identifier("closeBtn");
      m_closeBtn->set_background_image(enter);
      m_closeBtn->set_background_image(enter, pui::ControlState::kHighlighted);
      // The controller owns the button and the button owns this action, so a strong pointer here
      // would keep both alive for good.
      std::weak_ptr<VMNewerGuideViewController> weak = self;
      m_closeBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
        if (auto self = weak.lock()) self->closeBtnClicked();
      });
      page->add_subview(m_closeBtn);
    }
    m_contentView->add_subview(page);
  }
  view->add_subview(m_contentView);
  // Older systems keep the dots higher, clear of their taller bottom edge.
  const bool below7 =
      VMUtility_SystemInfo::compareNumerically(pf::Device::current().system_version(), "7.0") < 0;
  // On a screen 768 high the dots' frame starts at y 713 below version 7.0 and at 733 otherwise.
  m_pageControl = VmpPageControl::create(
      pui::Rect{30, screen.size.height - (below7 ? 55 : 35), screen.size.width, 30});
  m_pageControl->set_identifier("pageControl");
  m_pageControl->setNumberOfPages(kPages);
  m_pageControl->setCurrentPage(0);
  m_pageControl->setDotImages(dotImage(pui::Color::light_gray()),
                              dotImage(pui::Color::rgba(241 / 255.0, 87 / 255.0, 6 / 255.0)));
  m_pageControl->set_user_interaction_enabled(false);
  view->add_subview(m_pageControl);
  set_view(view);
}

void VMNewerGuideViewController::setupCurrentPage() {
  const double w = m_contentView->bounds().size.width;
  // The division is cut, not rounded: at a width of 1024, offset 1000 is still page 0 and 1024 is
  // page 1. A small pull left of the first page gives 0 as well. A width of zero gives page 0 and
  // avoids the division.
  const int page = w > 0 ? static_cast<int>(m_contentView->content_offset().x / w) : 0;
  if (page != m_currentPage) {
    m_currentPage = page;
    m_pageControl->setCurrentPage(page);
  }
}

void VMNewerGuideViewController::scrollViewDidEndDragging(bool /*decelerate*/) {
  const double w = m_contentView->bounds().size.width;
  const double overshoot = m_contentView->content_offset().x - w * (kPages - 1);
  // With pages 1024 wide the last one starts at 2048, so letting go at 2054 marks the guide for
  // leaving and 2053 does not. Only the flag is set here; scrollViewDidEndDecelerating acts on it.
  // It is not cleared again, so dragging back afterwards does not cancel the leaving.
  if (overshoot > 5) m_shouldDismiss = true;
  setupCurrentPage();
}

void VMNewerGuideViewController::scrollViewDidEndDecelerating() {
  if (m_shouldDismiss) {
    if (auto d = m_delegate.lock()) d->showGuideFinished();
    return;
  }
  setupCurrentPage();
}

void VMNewerGuideViewController::closeBtnClicked() {
  if (auto d = m_delegate.lock()) d->showGuideFinished();
}

void VMNewerGuideController::showGuide(const std::shared_ptr<pui::ViewController>& root) {
  if (!root) return;
  m_guide = std::make_shared<VMNewerGuideViewController>();
  // Needs this controller to be owned by a shared_ptr; otherwise the weak pointer is empty and the
  // screen's reports go nowhere.
  m_guide->setDelegate(weak_from_this());
  if (auto window = root->view()->window()) window->set_background_color(pui::Color::white());
  // Taken before the guide is added, because under an empty root the guide itself would become the
  // first child and be faded out.
  const auto from = root->children().empty() ? nullptr : root->children().front();
  root->add_child(m_guide);
  auto guideView = m_guide->view();
  // Made clear before it enters the window, so the guide does not flash up ahead of the fade.
  guideView->set_alpha(0);
  root->view()->add_subview(guideView);
  m_guide->did_move_to_parent(root.get());
  root->view()->set_clips_to_bounds(false);
  if (!from) {
    guideView->set_alpha(1);
    return;
  }
  // The guide fades in over the launch picture, which leaves when the fade is over.
  auto fromView = from->view();
  std::weak_ptr<pui::ViewController> weakFrom = from;
  // The first closure borrows local variables and must therefore run before showGuide returns. The
  // completion runs later and holds the old controller only weakly.
  pui::Animator::animate(
      kGuideFade,
      [&] {
        fromView->set_alpha(0);
        guideView->set_alpha(1);
      },
      [weakFrom](bool) {
        auto old = weakFrom.lock();
        // The old controller may have been destroyed or detached by other code during the fade;
        // there is nothing left to remove then.
        if (!old || !old->parent()) return;
        old->will_move_to_parent(nullptr);
        old->view()->remove_from_superview();
        old->remove_from_parent();
      });
}

void VMNewerGuideController::showGuideFinished() {
  if (!m_finish) return; // left twice (enter tapped while an over-swipe settles)
  auto& defaults = pf::UserDefaults::standard();
  // Stored and written out before the finish action runs, so the guide counts as seen whatever
  // that action does.
  defaults.set(kNewerGuideVersionKey, pf::Value(VMUtility_SystemInfo::appVersion()));
  defaults.synchronize();
  // The action is taken out of the member before the call, so a second report arriving while it
  // runs finds m_finish empty and returns. The explicit null is needed because a moved-from
  // std::function has no specified state.
  auto finish = std::move(m_finish);
  m_finish = nullptr;
  finish();
}
