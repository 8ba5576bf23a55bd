// The route button of the volume view: disabled while this device is the
// only output, enabled (and offering the picker) when another route appears.

#include "platform/media/VolumeView.h"

#include "platform/media/AudioSession.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

using platform::media::AudioRoute;
using platform::media::AudioSession;
using platform::media::VolumeView;
namespace ui = platform::ui;

TEST(VolumeView, RouteButtonFollowsTheOtherRoutesAndItsPickerSwitchesTheRoute) {
  // The session is shared by the process, so routes left by another test would change the first
  // expectations; it is reset again at the end.
  AudioSession::shared().reset();
  auto window = ui::Window::make(ui::Rect{0, 0, 1024, 768});
  auto root = std::make_shared<ui::ViewController>();
  window->set_root_view_controller(root);
  window->make_key_and_visible();
  auto view = VolumeView::create({0, 0, 70, 46});
  root->view()->add_subview(view);

  EXPECT_FALSE(view->route_button()->enabled()) << "only this device";
  // This tap must bring up no sheet; show_picker also tests the routes itself, apart from the
  // disabled button.
  view->route_button()->send_actions(ui::ControlEvent::kTouchUpInside);
  EXPECT_TRUE(ui::AlertController::visible().empty());

  // The view reads the routes at creation and on the session's notification, so an enabled button
  // shows that this setter posted it.
  AudioSession::shared().set_other_output_routes({"客厅电视"});
  EXPECT_TRUE(view->route_button()->enabled());
  view->route_button()->send_actions(ui::ControlEvent::kTouchUpInside);
  ASSERT_EQ(ui::AlertController::visible().size(), 1u);
  auto sheet = ui::AlertController::visible().front();
  // This device comes first, then the session's routes, then cancel, whose title is listed here
  // although a sheet draws no button for it.
  EXPECT_EQ(sheet->button_titles(), (std::vector<std::string>{VolumeView::kThisDeviceRoute, "客厅电视", "取消"}));
  ASSERT_TRUE(sheet->tap_action("客厅电视"));
  EXPECT_EQ(AudioSession::shared().route(), AudioRoute::kAirPlay);

  AudioSession::shared().set_other_output_routes({});
  EXPECT_FALSE(view->route_button()->enabled());
  AudioSession::shared().reset();
}

} // namespace
