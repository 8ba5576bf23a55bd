// device_screen_host PORT: one window with a text field ("Name") and a
// button ("Greet") that writes "Hello, <text>" into a label, served as the
// device screen on 127.0.0.1:PORT (0: any free port; the address is
// printed). Runs until SIGTERM. For the browser's keyboard test.
#include "platform/RunLoop.h"
#include "platform/device/DeviceHost.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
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
  window->add_subview(field);
  window->add_subview(button);
  window->add_subview(greeting);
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
