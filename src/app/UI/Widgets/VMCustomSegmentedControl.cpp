/*
 * Lays out a row of buttons obtained from a delegate and marks one of them as selected on request.
 * The factory asks for the buttons one by one, positions them, wires their touches and finally
 * adds the decoration for the type in force by then. Selection by index and by touch share the
 * same dimming pass and move the mark line if there is one; the touch path then also reports the
 * button's position to the delegate.
 */
#include "app/UI/Widgets/VMCustomSegmentedControl.h"

#include "app/UI/Widgets/VmpColor.h"
#include "app/Utility/IdentifierAddition.h"
#include "platform/ui/Animator.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"

#include <algorithm>

using platform::ui::Button;
using platform::ui::Rect;

std::shared_ptr<VMCustomSegmentedControl>
VMCustomSegmentedControl::create(std::size_t count, platform::ui::Size segmentSize,
                                 std::shared_ptr<const platform::ui::Image> dividerImage, int tag,
                                 const std::shared_ptr<CustomSegmentedControlDelegate>& delegate) {
  auto control = std::make_shared<VMCustomSegmentedControl>();
  control->set_tag(tag);
  control->m_delegate = delegate;
  // The control owns its buttons and they own this action, so a strong pointer in the lambda would
  // form a cycle that keeps the control alive for good.
  std::weak_ptr<VMCustomSegmentedControl> weak = control;
  const double divider_w = dividerImage ? dividerImage->width() : 0;
  double offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // A null answer, or no delegate at all, leaves the slot blank; the offset below still advances
    // past it.
    std::shared_ptr<Button> button = delegate ? delegate->buttonFor(*control, i) : nullptr;
    if (button) {
      button->set_exclusive_touch(true);
      button->add_action(platform::ui::ControlEvent::kTouchUpInside,
                         [weak](platform::ui::Control& c) {
                           if (auto self = weak.lock())
                             self->touchUpInsideAction(static_cast<Button&>(c));
                         });
      const Rect f = button->frame();
      // Just the size of the delegate's frame is kept. With segments 80 wide and a divider of 2,
      // the buttons land at x = 0, 82 and 164.
      button->set_frame({offset, 0, f.size.width, f.size.height});
      control->m_buttons.push_back(button);
      control->add_subview(button);
    }
    if (i + 1 < count && dividerImage) {
      auto divider = std::make_shared<platform::ui::ImageView>(
          Rect{offset + segmentSize.width, 0, divider_w, double(dividerImage->height())},
          dividerImage);
      control->add_subview(divider);
    }
    offset += segmentSize.width + divider_w;
  }
  if (control->m_type == 2) {
    // The rounded orange frame, drawn by the view's own border and corners.
    control->set_border_width(1);
    control->set_border_color(VmpAccentOrange());
    control->set_corner_radius(5);
  } else if (control->m_type == 1) {
    const bool retina = IdentifierAddition::getIsRetina();
    const Rect f = control->frame();
    const double w = f.size.width, h = f.size.height;
    control->m_bottom_line = std::make_shared<platform::ui::Label>(retina ? Rect{0, h - 0.5, w, 0.5}
                                                                          : Rect{0, h - 1, w, 1});
    control->m_bottom_line->set_background_color(VmpRGB(178, 178, 178));
    // The mark is one segment wide, and later moves reuse that width. Its y is worked out again on
    // selection, from the height the control has then.
    control->m_mark_line = std::make_shared<platform::ui::Label>(
        retina ? Rect{0, h - 1, segmentSize.width, 1} : Rect{0, h - 2, segmentSize.width, 2});
    control->m_mark_line->set_background_color(VmpRGB(255, 132, 22));
    control->add_subview(control->m_bottom_line);
    control->add_subview(control->m_mark_line);
  }
  return control;
}

void VMCustomSegmentedControl::dimAllButtonsExcept(const Button* button) {
  for (const auto& b : m_buttons) {
    // Compares addresses, so a null or foreign pointer deselects all the buttons.
    b->set_selected(b.get() == button);
    b->set_highlighted(false);
  }
}

void VMCustomSegmentedControl::setSelectedIndex(std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(m_buttons.size())) return;
  dimAllButtonsExcept(m_buttons[static_cast<std::size_t>(index)].get());
  if (m_type == 1 && m_mark_line) {
    const bool retina = IdentifierAddition::getIsRetina();
    const double line_h = retina ? 1 : 2;
    const double w = m_mark_line->frame().size.width;
    // The y comes from the current bounds: in a control 30 high, the mark sits at 29 on retina and
    // at 28 otherwise.
    m_mark_line->set_frame({double(index) * w, bounds().size.height - line_h, w, line_h});
  }
}

void VMCustomSegmentedControl::touchUpInsideAction(Button& button) {
  dimAllButtonsExcept(&button);
  if (m_type == 1 && m_mark_line) {
    const Rect mark = m_mark_line->frame();
    const double x = button.frame().origin.x;
    const double h = bounds().size.height;
    auto line = m_mark_line;
    platform::ui::Animator::animate(0.2, [&] {
      line->set_frame({x, h - mark.size.height, mark.size.width, mark.size.height});
    });
  }
  const auto it = std::find_if(m_buttons.begin(), m_buttons.end(),
                               [&](const auto& b) { return b.get() == &button; });
  // A button that is not in the row has changed the selection by now but is not reported.
  if (it == m_buttons.end()) return;
  // The delegate is held weakly; once it is gone, touches still change the selection.
  if (auto d = delegate())
    d->touchUpInsideSegment(*this, static_cast<std::size_t>(it - m_buttons.begin()));
}

void VMCustomSegmentedControl::draw_rect(platform::ui::GraphicsContext& ctx, const Rect& rect) {
  View::draw_rect(ctx, rect);
}
