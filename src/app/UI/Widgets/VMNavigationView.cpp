/*
 * Assembles the bar from subviews: create() adds the background and then the title, and
 * initBackButton() adds the button on top when a screen wants one. Use create() rather than the
 * constructor, because changeFrame() and setTitle() rely on the title it makes. The back button
 * must exist before an action is added to it.
 */
#include "app/UI/Widgets/VMNavigationView.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/Device.h"

#include <cstdlib>

using platform::ui::Rect;

std::shared_ptr<VMNavigationView> VMNavigationView::create(const std::string& bkImage) {
  auto bar = std::make_shared<VMNavigationView>();
  // The picture covers the bar itself (at the bar's frame inside the bar it
  // would hang 20 points below it and leave its top bare).
  auto picture = VmpImageNamed(bkImage);
  // A picture that was not found stays null and skips the stretching; the image view is made
  // either way.
  if (picture) picture = std::make_shared<const platform::ui::Image>(picture->stretchable(1, 15));
  bar->m_background = std::make_shared<platform::ui::ImageView>(bar->bounds(), picture);
  bar->add_subview(bar->m_background);
  bar->initTitle();
  return bar;
}

void VMNavigationView::initTitle() {
  // strtod stops at the second dot, so "6.1.3" reads as 6.1, and text without a leading number
  // gives 0.
  m_system_version = std::strtod(platform::foundation::Device::current().system_version().c_str(), nullptr);
  const Rect f = frame();
  // Keeps 100 points free at either side, 1024 - 200 = 824 wide, so the title stays centred.
  m_title = std::make_shared<platform::ui::Label>(Rect{100, f.origin.y - 2, f.size.width - 200, f.size.height});
  m_title->set_text_alignment(platform::ui::TextAlignment::kCenter);
  m_title->set_font(platform::ui::Font("HelveticaNeue", 20));
  if (m_system_version < 7) m_title->set_background_color(platform::ui::Color::clear());
  add_subview(m_title);
}

void VMNavigationView::changeFrame(const Rect& rect) {
  set_frame(rect);
  // The background lives in the bar's own coordinates, so it takes the bounds, read after the new
  // frame is set.
  if (m_background) m_background->set_frame(bounds());
  m_title->set_frame({rect.origin.x, rect.origin.y - 2, rect.size.width, rect.size.height});
}

void VMNavigationView::initBackButton(const Rect& rect, const std::string& btnImg, const std::string& btnPressImg) {
  m_back = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::kCustom);
  m_back->set_frame(rect);
  m_back->set_background_image(VmpImageNamed(btnImg), platform::ui::ControlState::kNormal);
  m_back->set_background_image(VmpImageNamed(btnPressImg), platform::ui::ControlState::kHighlighted);
  m_back->set_exclusive_touch(true);
  add_subview(m_back);
}

void VMNavigationView::addBackBtnAction(std::function<void()> action) {
  // Without a back button the action is dropped, not kept for a later one.
  if (!m_back) return;
  m_back->add_action(platform::ui::ControlEvent::kTouchUpInside,
                     [action = std::move(action)](platform::ui::Control&) { action(); });
}

void VMNavigationView::setTitle(const std::string& text, const platform::ui::Color& color) {
  m_title->set_text(text);
  m_title->set_text_color(color);
}
