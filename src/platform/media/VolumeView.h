#pragma once
// The platform's volume view, as the player uses it: a route button that
// opens the output-route picker (this device, and any other route the audio
// session offers). The button is disabled, showing its disabled picture,
// while no other route is available, and follows the session's
// availability notification. The volume slider part is not drawn
// (set_shows_volume_slider only records the wish). Main thread.

#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform::media {

class VolumeView : public ui::View {
public:
  // The picker's own entry for this device.
  static constexpr const char* kThisDeviceRoute = "本机";
  static constexpr const char* kPickerTitle = "输出设备";

  static std::shared_ptr<VolumeView> create(const ui::Rect& frame);
  std::string class_name() const override { return "VolumeView"; }

  bool shows_volume_slider() const { return m_shows_slider; }
  void set_shows_volume_slider(bool shows) { m_shows_slider = shows; }
  bool shows_route_button() const { return !m_route_button->hidden(); }
  void set_shows_route_button(bool shows) { m_route_button->set_hidden(!shows); }
  void set_route_button_image(std::shared_ptr<const ui::Image> image, ui::ControlState state);
  const std::shared_ptr<ui::Button>& route_button() const { return m_route_button; }
  // Whether a route other than this device is offered (the button's enabled state).
  bool wireless_routes_available() const;

  void layout_subviews() override;

private:
  explicit VolumeView(const ui::Rect& frame);
  void refresh();
  void show_picker();

  std::shared_ptr<ui::Button> m_route_button;
  bool m_shows_slider = true;
  foundation::Observation m_observation;
};

} // namespace platform::media
