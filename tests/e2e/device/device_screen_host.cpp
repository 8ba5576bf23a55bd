// device_screen_host PORT: one window with a text field ("Name"), a
// button ("Greet") that writes "Hello, <text>" into a label and a pad that
// two fingers pinch (its label "pinched" says by how much), served as the
// device screen on 127.0.0.1:PORT (0: any free port; the address is
// printed). Runs until SIGTERM. For the browser's keyboard and touch test.
#include "platform/RunLoop.h"
#include "platform/device/DeviceHost.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ui = platform::ui;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: device_screen_host PORT\n");
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::thread([stop_signals] {
    int n = 0;
    sigwait(&stop_signals, &n);
    platform::runloop::RunLoop::main().stop();
  }).detach();

  auto& loop = platform::runloop::RunLoop::main();
  loop.bind_to_current_thread();
  auto window = ui::Window::make();
  window->set_background_color(ui::Color::hex(0xf0f0f0));
  auto field = std::make_shared<ui::TextField>(ui::Rect{100, 100, 400, 40});
  field->set_placeholder("Name");
  field->set_identifier("name");
  auto greeting = std::make_shared<ui::Label>(ui::Rect{100, 220, 600, 30}, "");
  greeting->set_identifier("greeting");
  auto button = std::make_shared<ui::Button>(ui::Rect{100, 160, 120, 40}, "Greet");
  std::weak_ptr<ui::TextField> weak_field = field;
  std::weak_ptr<ui::Label> weak_label = greeting;
  button->add_action(ui::ControlEvent::kTouchUpInside, [weak_field, weak_label](ui::Control&) {
    auto f = weak_field.lock();
    auto l = weak_label.lock();
    if (f && l) l->set_text("Hello, " + f->text());
  });
  // Two fingers on the pad pinch it: the label says by how much.
  auto pad = std::make_shared<ui::View>(ui::Rect{560, 300, 400, 300});
  pad->set_background_color(ui::Color::hex(0xd8e4f0));
  pad->set_identifier("pad");
  auto pinched = std::make_shared<ui::Label>(ui::Rect{560, 620, 400, 30}, "");
  pinched->set_identifier("pinched");
  auto pinch = std::make_shared<ui::PinchGestureRecognizer>();
  std::weak_ptr<ui::PinchGestureRecognizer> weak_pinch = pinch;
  std::weak_ptr<ui::Label> weak_pinched = pinched;
  pinch->add_action([weak_pinch, weak_pinched](ui::GestureRecognizer&) {
    auto p = weak_pinch.lock();
    auto l = weak_pinched.lock();
    if (!p || !l) return;
    char text[32];
    std::snprintf(text, sizeof text, "pinch %.1f", p->scale());
    l->set_text(text);
  });
  pad->add_gesture_recognizer(pinch);
  window->add_subview(field);
  window->add_subview(button);
  window->add_subview(greeting);
  window->add_subview(pad);
  window->add_subview(pinched);
  window->make_key_and_visible();

  platform::device::DeviceOptions options;
  options.screen_port = std::atoi(argv[1]);
  std::string error;
  auto device = platform::device::DeviceHost::start(options, &error);
  if (!device) {
    std::fprintf(stderr, "device_screen_host: %s\n", error.c_str());
    return 1;
  }
  loop.run();
  std::fflush(stdout);
  std::_Exit(0);
}
