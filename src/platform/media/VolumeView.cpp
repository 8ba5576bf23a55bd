/*
 * Keeps one route button in step with the shared audio session and turns a tap on it into an
 * action sheet of output routes. create wires the button's action and the session notification,
 * then refresh reads the session once for the initial state; later notifications run refresh
 * again. A tap runs show_picker, whose entries change the route on the session itself, so the view
 * stores no route of its own.
 */
#include "platform/media/VolumeView.h"

#include "platform/media/AudioSession.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"

namespace platform::media {

std::shared_ptr<VolumeView> VolumeView::create(const ui::Rect& frame) {
  auto view = std::shared_ptr<VolumeView>(new VolumeView(frame));
  view->add_subview(view->m_route_button);
  // The view owns both the button and the observation, so a strong capture in their callbacks
  // would keep the view alive.
  std::weak_ptr<VolumeView> weak = view;
  view->m_route_button->add_action(ui::ControlEvent::kTouchUpInside, [weak](ui::Control&) {
    if (auto self = weak.lock()) self->show_picker();
  });
  view->m_observation = foundation::NotificationCenter::default_center().observe(
      AudioSession::kWirelessRoutesAvailableNotification, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->refresh();
      });
  view->refresh();
  return view;
}

VolumeView::VolumeView(const ui::Rect& frame) : ui::View(frame) {
  m_route_button = std::make_shared<ui::Button>(ui::Rect{0, 0, frame.size.width, frame.size.height}, "",
                                                ui::ButtonType::kCustom);
  m_route_button->set_identifier("routeButton");
}

void VolumeView::set_route_button_image(std::shared_ptr<const ui::Image> image, ui::ControlState state) {
  m_route_button->set_image(std::move(image), state);
}

bool VolumeView::wireless_routes_available() const { return !AudioSession::shared().other_output_routes().empty(); }

void VolumeView::refresh() { m_route_button->set_enabled(wireless_routes_available()); }

// The button can shrink but not grow here, since its own frame is one side of the min: 70 wide in
// bounds of 50 becomes 50, and stays 50 if the bounds return to 70.
void VolumeView::layout_subviews() {
  const ui::Rect b = bounds();
  const ui::Rect f = m_route_button->frame();
  m_route_button->set_frame({f.origin.x, f.origin.y, std::min(f.size.width, b.size.width), std::min(f.size.height, b.size.height)});
}

void VolumeView::show_picker() {
  if (!wireless_routes_available()) return;
  auto window = ui::Window::key_window();
  // The sheet is presented from the end of the presentation chain; without a key window or a root
  // controller the tap does nothing.
  std::shared_ptr<ui::ViewController> top = window ? window->root_view_controller() : nullptr;
  while (top && top->presented_view_controller()) top = top->presented_view_controller();
  if (!top) return;
  auto sheet = ui::AlertController::make(kPickerTitle, "", ui::AlertController::Style::kActionSheet);
  sheet->add_action(kThisDeviceRoute, ui::AlertController::ActionStyle::kDefault, [] {
    if (AudioSession::shared().route() == AudioRoute::kAirPlay)
      AudioSession::shared().change_route(AudioRoute::kSpeaker, RouteChangeReason::kOverride);
  });
  for (const std::string& name : AudioSession::shared().other_output_routes()) {
    sheet->add_action(name, ui::AlertController::ActionStyle::kDefault, [] {
      if (AudioSession::shared().route() != AudioRoute::kAirPlay)
        AudioSession::shared().change_route(AudioRoute::kAirPlay, RouteChangeReason::kOverride);
    });
  }
  sheet->add_action("取消", ui::AlertController::ActionStyle::kCancel, {});
  top->present(sheet, true);
}

} // namespace platform::media
