/*
 * Keeps one process-wide record of the status bar's window, touch handler, hidden flag and style,
 * which the static functions read and write. The first install() builds the window and its one
 * view; later calls swap the handler and apply the stored hidden flag again.
 */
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
  bool hidden = false;
  int style = 0;
};

// Allocated once and never deleted, so the state also exists before install() and is not torn down
// at exit.
Installed& installed() {
  static auto* state = new Installed();
  return *state;
}

}  // namespace

void StatusBar::install(TouchesBegan handler) {
  auto& state = installed();
  state.handler = std::move(handler);
  if (state.window) {
    state.window->set_hidden(state.hidden);
    return;
  }
  const Rect frame{0, 0, Window::screen_bounds().size.width, kHeight};
  state.window = Window::make(frame);
  state.window->set_window_level(Window::kLevelStatusBar);
  state.window->set_background_color(Color::clear());
  auto bar = std::make_shared<StatusBarView>(Rect{0, 0, frame.size.width, kHeight});
  bar->set_identifier("statusBar");
  bar->add_action(ControlEvent::kTouchDown, [](Control& view) {
    // The handler is looked up at the touch, so a later install() redirects a bar that already
    // exists; an empty handler ignores the touch.
    if (const auto& handler = installed().handler) handler(1, Window::kLevelStatusBar, view.frame());
  });
  state.window->add_subview(bar);
  // Applies a set_hidden() made before the window existed.
  state.window->set_hidden(state.hidden);
}

std::shared_ptr<Window> StatusBar::window() { return installed().window; }

void StatusBar::set_hidden(bool hidden) {
  auto& state = installed();
  state.hidden = hidden;
  if (state.window) state.window->set_hidden(hidden);
}

bool StatusBar::hidden() { return installed().hidden; }
void StatusBar::set_style(int style) { installed().style = style; }
int StatusBar::style() { return installed().style; }

}  // namespace platform::ui
