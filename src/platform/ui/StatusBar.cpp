#include "platform/ui/StatusBar.h"

#include "platform/ui/Control.h"

namespace platform::ui {

namespace {

// The bar's one view: it answers every touch inside the bar.
class StatusBarView : public Control {
public:
  using Control::Control;
  std::string class_name() const override { return "StatusBarView"; }
};

struct Installed {
  std::shared_ptr<Window> window;
  StatusBar::TouchesBegan handler;
};

Installed& installed() {
  static auto* state = new Installed();
  return *state;
}

}  // namespace

void StatusBar::install(TouchesBegan handler) {
  auto& state = installed();
  state.handler = std::move(handler);
  if (state.window) {
    state.window->set_hidden(false);
    return;
  }
  const Rect frame{0, 0, Window::screen_bounds().size.width, kHeight};
  state.window = Window::make(frame);
  state.window->set_window_level(Window::kLevelStatusBar);
  state.window->set_background_color(Color::clear());
  auto bar = std::make_shared<StatusBarView>(Rect{0, 0, frame.size.width, kHeight});
  bar->set_identifier("statusBar");
  bar->add_action(ControlEvent::kTouchDown, [](Control& view) {
    if (const auto& handler = installed().handler) handler(1, Window::kLevelStatusBar, view.frame());
  });
  state.window->add_subview(bar);
  state.window->set_hidden(false);
}

std::shared_ptr<Window> StatusBar::window() { return installed().window; }

}  // namespace platform::ui
