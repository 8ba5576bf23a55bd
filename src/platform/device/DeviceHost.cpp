#include "platform/device/DeviceHost.h"

#include "platform/RunLoop.h"

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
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

// The ports file as it is, or an empty object when it is missing or is not one.
Json::Value read_kept_ports(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Json::Value root;
  Json::CharReaderBuilder reader;
  std::string ignored;
  if (!in || !Json::parseFromStream(reader, in, &root, &ignored) || !root.isObject())
    return Json::Value(Json::objectValue);
  return root;
}

int kept_port(const Json::Value& ports) {
  const Json::Value& port = ports[DeviceHost::kScreenPortKey];
  return port.isInt() && port.asInt() >= 1024 && port.asInt() <= 65535 ? port.asInt() : 0;
}

// Rewritten whole through a temporary file, so a stop halfway leaves the
// ports of the last run, never half a file.
void remember_port(const std::string& path, Json::Value ports, int port) {
  ports[DeviceHost::kScreenPortKey] = port;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = " ";
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << Json::writeString(writer, ports) << "\n";
    if (!out) return;
  }
  std::rename(tmp.c_str(), path.c_str());
}

// The first port of the range the system hands out to outgoing connections.
int local_port_range_start() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  int high = 0;
  return in >> low >> high && low > 0 && low <= 65535 ? low : 32768;
}

// A fresh port for the screen to remember. Not "any free port": that lies in
// the range for outgoing connections, where another program's connection may
// hold it (open, or in TIME_WAIT for a minute after), and then the next run
// could not listen there and the screen's bookmarked address moved. A free
// port below that range instead, any free one when none is found there.
std::unique_ptr<ScreenServer> start_on_fresh_port(std::string* error) {
  const int below = local_port_range_start();
  if (below > 1025) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> port(1025, below - 1);
    for (int tries = 0; tries < 16; ++tries) {
      std::string ignored;
      if (auto screen = ScreenServer::start(port(random), &ignored)) return screen;
    }
  }
  return ScreenServer::start(0, error);
}

// The screen on the port kept from the last run when it is free; a taken one
// is said plainly, as the stand-ins say theirs.
std::unique_ptr<ScreenServer> start_screen(const DeviceOptions& options,
                                           const std::function<void(const std::string&)>& print,
                                           std::string* error) {
  if (options.screen_port != 0 || options.port_keep_file.empty())
    return ScreenServer::start(options.screen_port, error);
  const Json::Value ports = read_kept_ports(options.port_keep_file);
  const int wanted = kept_port(ports);
  std::unique_ptr<ScreenServer> screen;
  if (wanted != 0) {
    std::string ignored;
    screen = ScreenServer::start(wanted, &ignored);
  }
  if (!screen) {
    screen = start_on_fresh_port(error);
    if (!screen) return nullptr;
    if (wanted != 0)
      print("device screen: port " + std::to_string(wanted) +
            " is taken by another program: the device screen now on port " +
            std::to_string(screen->port()) + " (a page open at port " + std::to_string(wanted) +
            " does not answer)");
  }
  if (screen->port() != wanted) remember_port(options.port_keep_file, ports, screen->port());
  return screen;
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
    host->m_screen = start_screen(options, print, error);
    if (!host->m_screen) return nullptr;
    if (options.on_first_look) host->m_screen->set_on_first_look(options.on_first_look);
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
