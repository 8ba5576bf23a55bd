/*
 * Builds the top bar of the media page: a back button, a centred title and a separator line along
 * the bottom. create() wires the back button to the caller's action. The favourite and download
 * buttons are not made here; enalbeButton() and hiddenButton() find them by tag among the bar's
 * views.
 */
#include "app/UI/Media/VMUIViewMediaTop.h"

#include "app/UI/Media/VmpMediaPageComon.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace pui = platform::ui;

// The longer side of the screen in either case: a screen reported as 768 by 1024 gives 1024.
double VMUIViewMediaTop::landscapeWidth() {
  const auto screen = platform::foundation::Device::current().screen();
  // Before system 8 the screen reports its portrait bounds.
  return VMUtility_SystemInfo::currentSystemType() < 8 ? screen.height : screen.width;
}

std::shared_ptr<VMUIViewMediaTop> VMUIViewMediaTop::create(const pui::Rect& frame, Action action) {
  auto bar = std::shared_ptr<VMUIViewMediaTop>(new VMUIViewMediaTop(frame));
  bar->set_background_color(pui::Color::clear());

  auto back = std::make_shared<pui::Button>(pui::ButtonType::kCustom);
  back->set_frame({0, 0, 50, 44});
  back->set_tag(kTagBack);
  back->set_exclusive_touch(true);
  back->set_identifier("back");
  back->set_background_image(VmpImageNamed("mediapage_bar_back_press"), pui::ControlState::kNormal);
  back->set_background_image(VmpImageNamed("mediapage_bar_back"), pui::ControlState::kHighlighted);
  back->set_background_image(VmpImageNamed("mediapage_bar_back"), pui::ControlState::kSelected);
  back->set_content_horizontal_alignment(pui::ContentHorizontalAlignment::kLeft);
  // The handler keeps its own copy of the action, and an empty one makes the tap do nothing. The
  // cast holds because the handler is added to a Button.
  back->add_action(pui::ControlEvent::kTouchUpInside, [action](pui::Control& c) {
    if (action) action(static_cast<pui::Button&>(c));
  });
  bar->add_subview(back);

  // The title is centred on the screen's width, not the frame's: at 1024 it runs from x 256 to
  // 768.
  const double w = landscapeWidth();
  bar->m_title = std::make_shared<pui::Label>(pui::Rect{w / 4, 9, w / 2, 26});
  bar->m_title->set_tag(kTagTitle);
  bar->m_title->set_text_color(pui::Color::white(85.0 / 255));
  bar->m_title->set_font(pui::Font("HelveticaNeue", 20));
  bar->m_title->set_text_alignment(pui::TextAlignment::kCenter);
  bar->add_subview(bar->m_title);

  VmpMediaPageComon::createLineViewWithFrame({0, frame.size.height - 1, frame.size.width, 1}, bar, false);
  return bar;
}

void VMUIViewMediaTop::setTitle(const std::string& title) { m_title->set_text(title); }
const std::string& VMUIViewMediaTop::title() const { return m_title->text(); }

void VMUIViewMediaTop::enalbeButton(bool on) {
  // A button that has not been added yet is skipped and the state is not remembered, so this has
  // to be called after the buttons are in the bar.
  for (int tag : {kTagFavourite, kTagDownload})
    if (auto b = std::dynamic_pointer_cast<pui::Control>(view_with_tag(tag))) b->set_enabled(on);
}

void VMUIViewMediaTop::hiddenButton(bool hidden) {
  for (int tag : {kTagFavourite, kTagDownload})
    if (auto v = view_with_tag(tag)) v->set_hidden(hidden);
}
