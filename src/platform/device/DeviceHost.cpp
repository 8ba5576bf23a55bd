#include "platform/device/DeviceHost.h"

#include "platform/RunLoop.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace platform::device {

namespace {

// Scripts are short; anything larger is a wrong file.
constexpr std::size_t kMaxScriptBytes = 1 << 20;

bool read_script(const std::string& path, std::string* text, std::string* error) {
  std::istream* in = &std::cin;
  std::ifstream file;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      *error = "cannot read script " + path;
      return false;
    }
    in = &file;
  }
  std::ostringstream out;
  char buf[4096];
  while (in->read(buf, sizeof buf) || in->gcount() > 0) {
    out.write(buf, in->gcount());
    if (static_cast<std::size_t>(out.tellp()) > kMaxScriptBytes) {
      *error = "script " + path + " is larger than 1 MiB";
      return false;
    }
  }
  *text = out.str();
  return true;
}

} // namespace

std::unique_ptr<DeviceHost> DeviceHost::start(const DeviceOptions& options, std::string* error) {
  std::unique_ptr<DeviceHost> host(new DeviceHost());
  auto print = options.print ? options.print : [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  std::vector<Step> steps;
  if (!options.script.empty()) {
    std::string text;
    if (!read_script(options.script, &text, error)) return nullptr;
    ParsedScript parsed = parse_script(text);
    if (!parsed.ok()) {
      *error = "script " + parsed.error;
      return nullptr;
    }
    steps = std::move(parsed.steps);
  }
  if (options.screen_port >= 0) {
    host->m_screen = ScreenServer::start(options.screen_port, error);
    if (!host->m_screen) return nullptr;
    print("device screen on " + host->m_screen->url());
  }
  if (!options.script.empty()) {
    DeviceHost* self = host.get(); // the host outlives the run loop it stops
    const bool keep_running = host->m_screen != nullptr;
    ScriptRunner::Options run;
    run.steps = std::move(steps);
    run.print = print;
    run.failure_dir = options.failure_dir;
    run.on_finish = [self, keep_running](int status, bool quit) {
      self->m_status = status;
      if (quit || !keep_running) runloop::RunLoop::main().stop();
    };
    host->m_runner = ScriptRunner::make(std::move(run));
    host->m_runner->start();
  }
  return host;
}

} // namespace platform::device
