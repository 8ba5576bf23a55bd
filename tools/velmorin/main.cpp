// velmorin: runs the application headless on the main run loop.
//
//   velmorin [--home DIR] [--settings FILE] [--run-for SECONDS]
//            [--dump] [--png FILE] [--seen-guide] [--seen-player-guide]
//            [--script FILE|-] [--screen-port N] [--port-keep-file FILE]
//            [--launch-when-seen] [--diagnostics]
//
// --home DIR        the application's home (Documents, Library, tmp); the
//                   in-process kernel keeps its files in DIR/Documents too
// --settings FILE   endpoint settings ("name=value" lines, as vmtestbed
//                   writes them)
// --run-for SECONDS stop after that long (real time); otherwise run until
//                   SIGINT or SIGTERM
// --dump            at the end, print the window's view tree between the
//                   lines "--- screen ---" and "--- end ---"
// --png FILE        at the end, draw the window into FILE
// --seen-guide      count the first-run guide of this version as seen
// --seen-player-guide
//                   count the player's one-time full-screen guidance as seen
//                   (it shows only while the film plays, and a stall takes
//                   it away for the run: a session about something else
//                   would depend on playback staying smooth)
// --script FILE     run a scripted session (steps: wait, tap, swipe, type,
//                   expect, png, dump, quit, ...; "-" reads standard input);
//                   the application stops when it ends, with status 1 when a
//                   step failed
// --screen-port N   serve the device screen on http://127.0.0.1:N/ (0: any
//                   free port; the address is printed)
// --port-keep-file FILE
//                   with --screen-port 0: the screen listens on the port it
//                   had in the last run with this file (the stand-ins' ports
//                   file) when it is free, and remembers the one it gets
// --launch-when-seen
//                   with the screen: the application launches when someone
//                   first opens the screen's page, as a device is switched on
//                   when someone looks at it (so the launch ad is seen)
// --diagnostics     also write the application's diagnostic lines (a play's
//                   steps, reports answered, network changes) that tests and
//                   scripted sessions wait for; off, the application writes
//                   none of them, nor the kernel's line every 5 s
// VELMORIN_MACHINE  in the environment: the tablet model to report (default
//                   "iPad2,5")
// VELMORIN_OUTPUT_ROUTES  in the environment: wireless receivers the route
//                   picker offers, comma-separated (default none)
//
// Prints "velmorin: stage NAME" before each start-up step, "velmorin:
// launched" once start-up has returned and, as soon as the in-process kernel
// is up, its ports ("velmorin: kernel ui_socket_port=N web_port=M") so that
// vmkctl can reach the running application, then, with --diagnostics, every
// 5 s "velmorin: kernel tasks=N downloading=N down=NKiB/s up=NKiB/s". Exits
// with status 0 after the application's termination handler (the kernel gets
// no stop call).

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include "app/UI/Player/VmpPlayerUIController.h"
#include "app/UI/Shell/VMAppDelegate.h"
#include "app/UI/Shell/VMNewerGuideController.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "foundation/VmSettings.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/start/VmKernel.h"
#include "platform/AppHome.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/PlatformLog.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "platform/device/DeviceHost.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TreeDump.h"

namespace pf = platform::foundation;
namespace prl = platform::runloop;

namespace {

int usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "velmorin: %s\n", why);
  std::fprintf(
      stderr,
      "usage: velmorin [--home DIR] [--settings FILE] [--run-for SECONDS] [--dump] [--png FILE] "
      "[--seen-guide] [--seen-player-guide] [--script FILE|-] [--screen-port N] "
      "[--port-keep-file FILE] [--launch-when-seen] [--diagnostics]\n");
  return 2;
}

void say(const std::string& line) {
  std::printf("velmorin: %s\n", line.c_str());
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  // The user's login, cookies, peer id and downloads were left readable by
  // every local account (files 0644, folders 0755 under the usual mask):
  // whatever this process creates is the user's alone.
  ::umask(077);
  std::string home;
  std::string settings;
  std::string png;
  double run_for = -1;
  bool dump = false;
  bool seen_guide = false;
  bool seen_player_guide = false;
  bool launch_when_seen = false;
  platform::device::DeviceOptions device_options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takes_value = arg == "--home" || arg == "--settings" || arg == "--png" ||
                             arg == "--run-for" || arg == "--script" || arg == "--screen-port" ||
                             arg == "--port-keep-file";
    if (takes_value && i + 1 >= argc) return usage("option needs a value");
    if (arg == "--help" || arg == "-h") {
      usage(nullptr);
      return 0;
    } else if (arg == "--home") {
      home = argv[++i];
    } else if (arg == "--settings") {
      settings = argv[++i];
    } else if (arg == "--png") {
      png = argv[++i];
    } else if (arg == "--run-for") {
      char* end = nullptr;
      run_for = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(run_for >= 0) || run_for > 1e6)
        return usage("bad --run-for");
    } else if (arg == "--dump") {
      dump = true;
    } else if (arg == "--seen-guide") {
      seen_guide = true;
    } else if (arg == "--seen-player-guide") {
      seen_player_guide = true;
    } else if (arg == "--port-keep-file") {
      device_options.port_keep_file = argv[++i];
    } else if (arg == "--launch-when-seen") {
      launch_when_seen = true;
    } else if (arg == "--diagnostics") {
      platform::PlatformLog::set_diagnostics(true);
    } else if (arg == "--script") {
      device_options.script = argv[++i];
    } else if (arg == "--screen-port") {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || port < 0 || port > 65535)
        return usage("bad --screen-port");
      device_options.screen_port = static_cast<int>(port);
    } else {
      return usage("unknown argument");
    }
  }

  if (launch_when_seen && device_options.screen_port < 0)
    return usage("--launch-when-seen needs --screen-port");

  if (!home.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    const auto absolute = std::filesystem::absolute(home, ec);
    if (ec) return usage("cannot use --home");
    // The kernel keeps its files under $HOME/Documents, the application
    // under its home root: one folder, as on the device.
    setenv("HOME", absolute.c_str(), 1);
    pf::AppHome::set_root(absolute.string());
  }
  if (!settings.empty() && !VM::settings_load_file(settings)) {
    std::fprintf(stderr, "velmorin: cannot read settings file %s\n", settings.c_str());
    return 1;
  }
  // Another tablet model for a demo, e.g. VELMORIN_MACHINE=iPad4,1: later
  // models draw the player's panels over a blur of the film.
  if (const char* machine = std::getenv("VELMORIN_MACHINE"); machine && *machine) {
    pf::Device::current().set_machine(machine);
  }
  // Wireless receivers the route picker offers for a demo, comma-separated
  // (none on this machine otherwise).
  if (const char* routes = std::getenv("VELMORIN_OUTPUT_ROUTES"); routes && *routes) {
    std::vector<std::string> names;
    std::string_view rest = routes;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      if (comma != 0) names.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    platform::media::AudioSession::shared().set_other_output_routes(std::move(names));
  }
  if (seen_guide) {
    pf::UserDefaults::standard().set(kNewerGuideVersionKey,
                                     pf::Value(VMUtility_SystemInfo::appVersion()));
    pf::UserDefaults::standard().synchronize();
  }
  if (seen_player_guide) {
    pf::UserDefaults::standard().set(
        VmpPlayerUIController::kGuidanceKey,
        pf::Value(std::string(VmpPlayerUIController::kGuidanceVersion)));
    pf::UserDefaults::standard().synchronize();
  }

  // Signals reach only the waiting thread below, which stops the run loop.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([stop_signals] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    prl::RunLoop::main().stop();
  }).detach();

  auto& loop = prl::RunLoop::main();
  loop.bind_to_current_thread();

  // The device's push service: registration answers a 32-byte token that
  // stays the same for one home folder, as a device's token stays the same
  // for one installation.
  pf::Application::shared().set_remote_registrar([](pf::Application::RegistrationResult done) {
    pf::Data token;
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : pf::AppHome::root() + "|push")
      h = (h ^ c) * 1099511628211ull;
    while (token.size() < 32) {
      h = (h ^ token.size()) * 1099511628211ull;
      token.push_back(static_cast<std::uint8_t>(h >> 56));
    }
    done(std::move(token), "");
  });

  auto delegate = VMAppDelegate::create(VMAppServices::standard());
  VMAppDelegate::setDefaultAppDelegate(delegate);
  pf::Application::shared().set_delegate(delegate);
  delegate->setStageObserver([](const std::string& name) { say("stage " + name); });
  const auto launch = [delegate] {
    try {
      delegate->didFinishLaunchingWithOptions({});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velmorin: start-up failed: %s\n", e.what());
      std::_Exit(1);
    }
    say("launched");
  };
  if (launch_when_seen) {
    device_options.on_first_look = launch;
  } else {
    launch();
  }
  std::string device_error;
  auto device = platform::device::DeviceHost::start(device_options, &device_error);
  if (!device) {
    std::fprintf(stderr, "velmorin: %s\n", device_error.c_str());
    std::_Exit(2);
  }
  if (launch_when_seen) say("waiting for the screen to be opened to launch");

  // The device's display: a window is laid out before each frame, which is
  // when tables make their cells and pictures are asked for. Headless, a
  // pass every 50 ms stands in for it (nothing is done while nothing
  // changed).
  const auto display = prl::Timer::scheduled_seconds(0.05, prl::Repeat::kRepeating,
                                                     [weak = std::weak_ptr(delegate)](prl::Timer&) {
                                                       auto app = weak.lock();
                                                       if (app && app->window())
                                                         app->window()->layout_if_needed();
                                                     });

  // The bridge starts the kernel on the task queue; its ports are announced
  // once both servers listen, then, with --diagnostics only, every 5 s one
  // line of its tasks and rates (without it the line filled a plain run's
  // output, scripts/run's velmorin.out, with a line every 5 s).
  const auto kernel_ports =
      prl::Timer::scheduled_seconds(0.1, prl::Repeat::kRepeating, [](prl::Timer& timer) {
        const unsigned ui_port = get_ui_socket_port();
        const unsigned web_port = ntohs(global_info().web_server_port());
        if (ui_port == 0 || web_port == 0) return;
        say("kernel ui_socket_port=" + std::to_string(ui_port) +
            " web_port=" + std::to_string(web_port));
        timer.invalidate();
      });
  const auto kernel_progress =
      prl::Timer::scheduled_seconds(5, prl::Repeat::kRepeating, [kernel_ports](prl::Timer&) {
        if (kernel_ports->is_valid() || !platform::PlatformLog::diagnostics()) return;
        auto& tasks = CVmTaskContainer::instance();
        say("kernel tasks=" + std::to_string(tasks.list_tasks().size()) +
            " downloading=" + std::to_string(tasks.count_active_unfinished()) +
            " down=" + std::to_string(global_info().download_rate() / 1024) +
            "KiB/s up=" + std::to_string(global_info().upload_rate() / 1024) + "KiB/s");
      });

  std::shared_ptr<prl::Timer> stop_timer;
  if (run_for >= 0) {
    stop_timer = prl::Timer::scheduled_seconds(run_for, prl::Repeat::kOnce,
                                               [](prl::Timer&) { prl::RunLoop::main().stop(); });
  }
  loop.run();

  if (kernel_ports->is_valid()) say("kernel not up");

  auto window = delegate->window();
  int status = device->exit_status();
  if (window) {
    window->layout_if_needed();
    if (dump) {
      std::printf("--- screen ---\n%s--- controllers ---\n%s--- end ---\n",
                  platform::ui::dump_tree(*window).c_str(),
                  window->root_view_controller()
                      ? platform::ui::dump_controllers(*window->root_view_controller()).c_str()
                      : "");
    }
    if (!png.empty()) {
      std::string error;
      if (!platform::ui::Renderer::render_png(*window, png, &error)) {
        std::fprintf(stderr, "velmorin: cannot write %s: %s\n", png.c_str(), error.c_str());
        status = 1;
      } else {
        say("screen drawn to " + png);
      }
    }
  }
  pf::Application::shared().terminate();
  say("stopped");
  std::fflush(stdout);
  std::fflush(stderr);
  // Kernel and service threads have no stop; leaving without static
  // destructors keeps them from running on destroyed objects.
  std::_Exit(status);
}
