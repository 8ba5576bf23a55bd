/*
 * Supplies the small pieces the player's screens are put together from: a view that lets touches
 * through, a row or column that places its children, a picture button, a blurred or plain
 * backdrop, a looping strip of light, a picture dismissed by a tap and a lock layer whose button
 * hides itself. The box gets its look from the backdrop helper, and the lock layer uses the
 * picture button. Views that register callbacks while being built do so in a static make(),
 * because the callbacks need a weak reference to a view that already has a shared owner. Timers
 * and animation completions also go through weak references, so a pending one does not keep its
 * view alive.
 */
#include "app/UI/Player/VmpPlayerSmallWidgets.h"

#include "app/UI/Player/VmpPlayerPictures.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/BlurView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace pui = platform::ui;
namespace pf = platform::foundation;
namespace prl = platform::runloop;

// ---- VmpThroughView

std::shared_ptr<pui::View> VmpThroughView::hit_test(pui::Point p) {
  auto hit = View::hit_test(p);
  // Only a hit on this view itself is given up, so the touch can reach what lies behind; a hit on
  // a subview still counts.
  if (enableThrough && hit.get() == this) return nullptr;
  return hit;
}

// ---- VmpStackLayout

void VmpStackLayout::setFrame(const pui::Rect& frame) {
  set_frame(frame);
  refreshLayout();
}

void VmpStackLayout::refreshLayout() {
  // The frame comes first because refreshChildren() places the children from the resulting bounds.
  refreshFrame();
  refreshChildren();
}

long VmpStackLayout::indexOf(const pui::View* view) const {
  for (size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i].get() == view) return static_cast<long>(i);
  return -1;
}

// Takes the view out of both the hierarchy and m_children but runs no layout, so callers do that
// once their own change is complete. A view that is not a child is ignored.
void VmpStackLayout::detach(const pui::View* view) {
  const long i = indexOf(view);
  if (i < 0) return;
  m_children[static_cast<size_t>(i)]->remove_from_superview();
  m_children.erase(m_children.begin() + i);
}

void VmpStackLayout::addChild(const std::shared_ptr<pui::View>& view) {
  if (!view) return;
  // Adding a view that is already a child moves it to the end instead of listing it twice.
  detach(view.get());
  add_subview(view);
  m_children.push_back(view);
  refreshLayout();
}

void VmpStackLayout::insertChild(const std::shared_ptr<pui::View>& view, long index) {
  if (!view) return;
  detach(view.get());
  // Clamped after the detach, which may have shortened the list. With children a, b, c, inserting
  // a at 3 leaves b, c, clamps the index to 2 and gives b, c, a.
  index = std::clamp<long>(index, 0, static_cast<long>(m_children.size()));
  add_subview(view);
  m_children.insert(m_children.begin() + index, view);
  refreshLayout();
}

void VmpStackLayout::insertChildBefore(const std::shared_ptr<pui::View>& view,
                                       const pui::View* ref) {
  insertChildNextTo(view, ref, 0);
}

void VmpStackLayout::insertChildAfter(const std::shared_ptr<pui::View>& view,
                                      const pui::View* ref) {
  insertChildNextTo(view, ref, 1);
}

void VmpStackLayout::insertChildNextTo(const std::shared_ptr<pui::View>& view, const pui::View* ref,
                                       long offset) {
  if (!view) return;
  detach(view.get());
  // Looked up after the detach, since removing an earlier child shifts the reference. Moving a
  // after c in a, b, c finds c at 1 in b, c and inserts at 2.
  const long i = indexOf(ref);
  if (i < 0) return;
  add_subview(view);
  m_children.insert(m_children.begin() + i + offset, view);
  refreshLayout();
}

void VmpStackLayout::removeChild(const pui::View* view) {
  detach(view);
  refreshLayout();
}

void VmpStackLayout::removeObjectAtIndex(long index) {
  if (index < 0 || index >= static_cast<long>(m_children.size())) return;
  detach(m_children[static_cast<size_t>(index)].get());
  refreshLayout();
}

void VmpStackLayout::removeAllChildren() {
  for (auto& c : m_children)
    c->remove_from_superview();
  m_children.clear();
}

// Fits the length along the stacking axis to the children: a margin at both ends and a gap between
// neighbours. Widths 40 and 60 with margin 5 and gap 10 give 5 + 50 + 70 - 10 + 5 = 120. A
// vertical stack aligned to its tail keeps the frame it was given.
void VmpStackLayout::refreshFrame() {
  if (!isAutoResize || (isVertical && isAlignTail)) return;
  double total = margin;
  for (auto& c : m_children)
    total += (isVertical ? c->frame().size.height : c->frame().size.width) + gap;
  // The loop adds a gap after the last child too; without children there is none to take back and
  // the length is two margins.
  if (!m_children.empty()) total -= gap;
  total += margin;
  pui::Rect f = frame();
  if (isVertical) {
    f.size.height = total;
  } else {
    // Keeps the right edge in place: a frame at x 100 and 200 wide that shrinks to 120 moves to x
    // 180, still ending at 300.
    if (isAlignTail) f.origin.x += f.size.width - total;
    f.size.width = total;
  }
  set_frame(f);
}

void VmpStackLayout::refreshChildren() {
  const pui::Size size = bounds().size;
  // p is the edge where the next child begins, moving backwards when aligned to the tail, so the
  // first child ends up nearest the tail. At width 120, margin 5 and gap 10, widths 40 and 60 land
  // at x 75 and x 5.
  double p = isAlignTail ? (isVertical ? size.height : size.width) - margin : margin;
  for (auto& c : m_children) {
    pui::Rect f = c->frame();
    if (isVertical) {
      f.origin.x = (size.width - f.size.width) / 2;
      f.origin.y = isAlignTail ? p - f.size.height : p;
      p += isAlignTail ? -(f.size.height + gap) : f.size.height + gap;
    } else {
      f.origin.y = (size.height - f.size.height) / 2;
      f.origin.x = isAlignTail ? p - f.size.width : p;
      p += isAlignTail ? -(f.size.width + gap) : f.size.width + gap;
    }
    c->set_frame(f);
  }
}

// ---- VmpCenterButton

VmpCenterButton::VmpCenterButton(const pui::Rect& frame) { set_frame(frame); }

void VmpCenterButton::setImages(const std::vector<std::string>& names) {
  // The position of a name in the list decides its state, in this order; names after the fourth
  // are ignored.
  const pui::ControlState states[] = {pui::ControlState::kNormal, pui::ControlState::kHighlighted,
                                      pui::ControlState::kDisabled, pui::ControlState::kSelected};
  for (size_t i = 0; i < names.size() && i < 4; ++i) {
    // "" leaves the state without a picture of its own: it shows the normal one.
    if (names[i].empty()) continue;
    auto image = VmpPlayerPictures::named(names[i]);
    set_image(image, states[i]);
    // The insets come from the normal picture alone and centre it at its own size, so the frame
    // has to be set before this call. A 20 wide picture in a 44 wide button gets 12 on each side.
    if (i == 0 && image) {
      const double dy = (frame().size.height - image->height()) / 2;
      const double dx = (frame().size.width - image->width()) / 2;
      set_image_edge_insets({dy, dx, dy, dx});
    }
  }
}

// ---- VmpBoxView

std::shared_ptr<VmpBoxView> VmpBoxView::make(const pui::Rect& frame) {
  auto box = std::make_shared<VmpBoxView>(frame);
  VmpBlurView::setBlurBackground(VmpBlurView::grey(), *box);
  box->set_border_width(1);
  box->set_border_color(pui::Color::rgba(64 / 255.0, 67 / 255.0, 70 / 255.0, 1));
  box->set_corner_radius(6);
  return box;
}

// ---- VmpBlurView

namespace {
// An unset value means the question has not been answered yet, which a plain bool could not tell
// from "no".
std::optional<bool>& cachedNeedBlur() {
  static std::optional<bool> s_answer;
  return s_answer;
}

std::shared_ptr<pui::BlurView> blurMaterial(const pui::Rect& frame) {
  auto blur = std::make_shared<pui::BlurView>(frame);
  blur->set_identifier("blurBackground");
  return blur;
}
} // namespace

// Works out once whether the device gets real blur, then keeps answering from the cache.
bool VmpBlurView::needBlur() {
  auto& answer = cachedNeedBlur();
  if (!answer) {
    const auto type = VMUtility_SystemInfo::devicePlatformType();
    const auto number = [&](std::size_t i) {
      return i < type.size() ? std::atoi(type[i].c_str()) : 0;
    };
    // Compares the model number in two steps: "ipad", 3, 4 and "ipad", 4, 1 pass, while "ipad", 3,
    // 3 does not. Missing parts count as 0 and so fail.
    const bool model =
        !type.empty() && type[0] == "ipad" && (number(1) > 3 || (number(1) == 3 && number(2) > 3));
    const double version = std::atof(pf::Device::current().system_version().c_str());
    answer = model && version >= 7;
  }
  return *answer;
}

// The next needBlur() asks the device again; backdrops already built keep the look they have.
void VmpBlurView::forgetCachedAnswer() { cachedNeedBlur().reset(); }

// The colour is used only where there is no blur. With blur, each call inserts one more material
// view, so call it once per view.
void VmpBlurView::setBlurBackground(const pui::Color& color, pui::View& view) {
  view.set_clips_to_bounds(true);
  if (!needBlur()) {
    view.set_background_color(color);
    return;
  }
  auto blur = blurMaterial(view.bounds());
  blur->set_autoresizing_mask(pui::Autoresizing::kFlexibleWidth |
                              pui::Autoresizing::kFlexibleHeight);
  // Behind whatever the view already holds.
  view.insert_subview(blur, 0);
}

std::shared_ptr<pui::View> VmpBlurView::createBlurViewWithFrame(const pui::Rect& frame) {
  return createBlurViewWithFrame(frame, true, false);
}

std::shared_ptr<pui::View> VmpBlurView::createBlurViewWithFrame(const pui::Rect& frame,
                                                                bool upside) {
  return createBlurViewWithFrame(frame, upside, true);
}

// The upside argument is unnamed and has no effect. With an edge, a blurring device gets the bare
// material; otherwise a clipping container is returned, filled with grey when there is no blur.
std::shared_ptr<pui::View> VmpBlurView::createBlurViewWithFrame(const pui::Rect& frame, bool,
                                                                bool withEdge) {
  if (needBlur() && withEdge) return blurMaterial(frame);
  auto container = std::make_shared<pui::View>(frame);
  container->set_clips_to_bounds(true);
  if (!needBlur()) {
    container->set_background_color(grey());
    return container;
  }
  // The material overhangs the container by 10 at each side and 3 at top and bottom, so its border
  // is clipped away: a 100 by 40 frame holds a 120 by 46 material at -10, -3.
  container->add_subview(blurMaterial({-10, -3, frame.size.width + 20, frame.size.height + 6}));
  return container;
}

// ---- VmpLineAnimationView

std::shared_ptr<VmpLineAnimationView> VmpLineAnimationView::make(const pui::Rect& frame) {
  auto v = std::make_shared<VmpLineAnimationView>(frame);
  const double w = frame.size.width, h = frame.size.height;
  auto container = std::make_shared<pui::View>(pui::Rect{0, 0, w, h});
  container->set_user_interaction_enabled(false);
  container->set_clips_to_bounds(true);
  container->set_background_color(pui::Color::rgba(247 / 255.0, 110 / 255.0, 0));
  v->add_subview(container);
  // The light is as long as the line and starts wholly left of it.
  v->m_light =
      std::make_shared<pui::ImageView>(VmpPlayerPictures::named("pui_animation_light.png"));
  v->m_light->set_content_mode(pui::ContentMode::kScaleToFill);
  v->m_light->set_frame({-w, 0, w, h});
  container->add_subview(v->m_light);
  v->m_mask = std::make_shared<pui::ImageView>(VmpPlayerPictures::named("pui_animation_mask.png"));
  v->m_mask->set_content_mode(pui::ContentMode::kScaleToFill);
  v->m_mask->set_frame({0, 0, w, h});
  // Added after the light so that the mask lies over it as it passes.
  container->add_subview(v->m_mask);
  // The view keeps this observation in m_foreground, so a strong capture would make the view own
  // itself.
  std::weak_ptr<VmpLineAnimationView> weak = v;
  v->m_foreground = pf::NotificationCenter::default_center().observe(
      pf::Application::kWillEnterForegroundNotification, [weak](const pf::Notification&) {
        auto me = weak.lock();
        if (me && me->window()) me->startAnimation();
      });
  return v;
}

void VmpLineAnimationView::startAnimation() {
  m_running = true;
  // The new number makes the completion of any sweep already under way stop there, so two loops
  // never run side by side.
  sweep(++m_generation);
}

void VmpLineAnimationView::sweep(unsigned long generation) {
  const double w = bounds().size.width, h = bounds().size.height;
  // Puts the light back at its start as a jump, so only the pass from left to right is seen. On a
  // 300 wide line it then travels from -300 to 300 in two seconds.
  pui::Animator::perform_without_animation([&] { m_light->set_frame({-w, 0, w, h}); });
  std::weak_ptr<pui::View> weak = self<pui::View>();
  pui::Animator::animate(
      2.0,
      [&] {
        m_light->set_frame({w, 0, w, h});
      },
      [weak, generation](bool) {
        // The sweep repeats while the line is on a screen; a restart ends this one.
        auto me = std::static_pointer_cast<VmpLineAnimationView>(weak.lock());
        // Tested before the window check so that an outdated sweep cannot clear m_running while a
        // newer one is going.
        if (!me || me->m_generation != generation) return;
        if (!me->window() || me->hidden()) {
          me->m_running = false;
          return;
        }
        me->sweep(generation);
      });
}

// ---- VmpGuidanceView

VmpGuidanceView::VmpGuidanceView(const pui::Rect& frame)
    : ImageView(VmpPlayerPictures::named("pui_guidepic")) {
  set_frame(frame);
  set_background_color(pui::Color::rgba(0, 0, 0, 0.7));
  set_content_mode(pui::ContentMode::kScaleAspectFit);
  set_identifier("guidance");
}

// Adds the tap that removes the picture; a view built through the constructor alone has none.
std::shared_ptr<VmpGuidanceView> VmpGuidanceView::make(const pui::Rect& frame) {
  auto view = std::make_shared<VmpGuidanceView>(frame);
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  std::weak_ptr<VmpGuidanceView> weak = view;
  tap->add_action([weak](pui::GestureRecognizer& g) {
    if (g.state() != pui::GestureState::kEnded) return;
    if (auto v = weak.lock()) v->remove_from_superview();
  });
  view->add_gesture_recognizer(tap);
  return view;
}

// ---- VmpLockScreenView

VmpLockScreenView::VmpLockScreenView(const pui::Rect& frame) : Control(frame) {}

VmpLockScreenView::~VmpLockScreenView() {
  // Stops a pending countdown from outliving the view.
  if (m_timer) m_timer->invalidate();
}

std::shared_ptr<VmpLockScreenView> VmpLockScreenView::make(const pui::Rect& frame,
                                                           pui::Size buttonSize) {
  auto view = std::make_shared<VmpLockScreenView>(frame);
  const pui::Size screen = VmpPlayerUITool::landscapeSize();
  // Placed in the bottom right corner of the landscape screen size, not of the frame passed in: 60
  // by 60 on 1024 by 768 starts at 964, 708.
  view->m_lockBtn = std::make_shared<VmpCenterButton>(
      pui::Rect{screen.width - buttonSize.width, screen.height - buttonSize.height,
                buttonSize.width, buttonSize.height});
  view->m_lockBtn->setImages({"pui_unlockscreenbtn.png"});
  view->m_lockBtn->set_background_color(pui::Color::rgba(0, 0, 0, 0.7));
  view->m_lockBtn->set_identifier("unlockBtn");
  view->add_subview(view->m_lockBtn);
  std::weak_ptr<VmpLockScreenView> weak = view;
  // A touch on the layer outside the button toggles the button; the button's own touches go to the
  // actions from addLockTarget().
  view->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto v = weak.lock()) v->screenClicked();
  });
  return view;
}

// Actions add up rather than replace each other, and each is called without a check, so it must
// not be empty.
void VmpLockScreenView::addLockTarget(std::function<void()> action) {
  m_lockBtn->add_action(pui::ControlEvent::kTouchUpInside, [action](pui::Control&) { action(); });
}

void VmpLockScreenView::setLockHidden(bool hidden) {
  // Repeating the current state does nothing, so it does not restart the countdown either.
  if (hidden == this->hidden()) return;
  set_hidden(hidden);
  if (hidden) {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
  } else {
    showLockBtn();
  }
}

void VmpLockScreenView::screenClicked() { m_lockBtn->hidden() ? showLockBtn() : hideLockBtn(); }

void VmpLockScreenView::showLockBtn() {
  m_lockBtn->set_hidden(false);
  // Drops the earlier countdown so that the button gets a full five seconds from this showing.
  if (m_timer) m_timer->invalidate();
  std::weak_ptr<VmpLockScreenView> weak = self<VmpLockScreenView>();
  m_timer = prl::Timer::scheduled_seconds(5.0, prl::Repeat::kOnce, [weak](prl::Timer&) {
    if (auto v = weak.lock()) v->hideLockBtn();
  });
}

void VmpLockScreenView::hideLockBtn() {
  std::weak_ptr<VmpCenterButton> weak = m_lockBtn;
  pui::Animator::animate(
      0.3, [&] { m_lockBtn->set_alpha(0); },
      [weak](bool) {
        if (auto b = weak.lock()) {
          b->set_hidden(true);
          // Restored once the button is hidden, because showLockBtn() clears only the hidden flag
          // and the button would otherwise come back fully transparent.
          b->set_alpha(1);
        }
      });
}
