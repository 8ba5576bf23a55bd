// vmkerneld: runs the streaming kernel in a process of its own.
//
//   vmkerneld [--home DIR] [--settings FILE]
//
// --home DIR      the kernel keeps its files in DIR/Documents (default: the
//                 user's home directory + "/Documents")
// --settings FILE endpoint settings ("name=value" lines) to load; its
//                 "device_mac" gives the device's MAC (see VmSettings.cpp)
//
// Prints the kernel's start line and then, once the stored tasks are loaded,
// "ui_socket_port=N web_port=N", and
// runs until SIGINT or SIGTERM, when it runs the kernel's stop sequence and
// exits with status 0. A kernel already running on the same home makes it
// refuse with a message and status 1.

#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include "HostRecord.h"
#include "foundation/VmSettings.h"
#include "kernel/CVmThreadPool.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/common/VmSanitizerExit.h"
#include "kernel/VmKernelFlags.h"
#include "kernel/start/VmKernel.h"

namespace {

constexpr const char* kVersion = "5.2.0";
constexpr const char* kBundleName = "com.velmorin.ipad";
// How long the ports line waits for the stored tasks to load (a bound
// against a stuck start only: loading takes well under a second).
constexpr int kTasksLoadedWaitMs = 30000;

int usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "vmkerneld: %s\n", why);
  std::fprintf(stderr, "usage: vmkerneld [--home DIR] [--settings FILE]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  // The user's login, cookies, peer id and downloads were left readable by
  // every local account (files 0644, folders 0755 under the usual mask):
  // whatever this process creates is the user's alone.
  ::umask(077);
  std::string home;
  std::string settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(nullptr);
      return 0;
    }
    if ((arg == "--home" || arg == "--settings") && i + 1 >= argc) {
      return usage("option needs a value");
    }
    if (arg == "--home") {
      home = argv[++i];
    } else if (arg == "--settings") {
      settings = argv[++i];
    } else {
      return usage("unknown argument");
    }
  }

  if (!home.empty()) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(home, ec);
    if (ec) return usage("cannot resolve --home");
    setenv("HOME", absolute.c_str(), 1);
  }
  if (!settings.empty() && !VM::settings_load_file(settings)) {
    std::fprintf(stderr, "vmkerneld: cannot read settings file %s\n", settings.c_str());
    return 1;
  }

  // Every kernel thread inherits this mask, so the signals reach only the
  // sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  CVmStartRecord record;
  fill_host_record(record, kVersion, kBundleName);
  const char* home_dir = std::getenv("HOME");
  if (!apply_device_mac(record, VM::setting_string("device_mac"),
                        home_dir != nullptr ? home_dir : "")) {
    std::fprintf(stderr, "vmkerneld: device_mac must be empty, \"home\" or 12 hex digits\n");
    return 1;
  }
  if (kernel_start(&record) != 0) {
    std::fprintf(stderr, "vmkerneld: the kernel did not start\n");
    return 1;
  }
  // The ports line says the kernel is ready: the stored tasks, which the
  // kernel loads on its pool a moment after the start returns, are there.
  // (A request the UI socket takes before that waits for the load.)
  for (int waited_ms = 0; !tasks_loaded() && waited_ms < kTasksLoadedWaitMs; waited_ms += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!tasks_loaded()) std::fprintf(stderr, "vmkerneld: the stored tasks are not loaded yet\n");
  // The flag goes up at the start of the step that loads and starts them,
  // which holds the pool: an empty step of our own ends after it.
  CVmThreadPool::instance().run_between_passes([] {});
  std::printf("ui_socket_port=%u web_port=%u\n", static_cast<unsigned>(get_ui_socket_port()),
              static_cast<unsigned>(ntohs(global_info().web_server_port())));
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  kernel_stop();
  std::fflush(stdout);
  std::fflush(stderr);
  // The configuration store, log and dump threads have no stop; leaving
  // without static destructors keeps them from running on destroyed objects.
  // A sanitizer report still shows in the exit code.
  std::_Exit(vm_sanitizer_exit_code(0));
}
