#pragma once
// The device's touch screen and display for a host process: one call after
// the application has launched starts what the command line asked for, a
// scripted session and/or the device screen, and says when the run loop
// should stop and with which status.
//
//   auto device = DeviceHost::start(options, &error);  // after launch
//   loop.run();
//   status = device->exit_status();
//
// With a script and no screen, the run loop stops when the script ends
// (status 0, or 1 after a failed step). With the screen as well, a script
// that ends without `quit` leaves the application running for the person
// at the screen. Main thread.

#include "platform/device/ScreenServer.h"
#include "platform/device/ScriptRunner.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::device {

struct DeviceOptions {
  // A script file, "-" for standard input, "" for none.
  std::string script;
  // The device screen's port (0: any free one), -1 for none.
  int screen_port = -1;
  // With screen_port 0: a JSON file of ports kept from one run to the next
  // ({"name#n": port}, shared with the stand-ins). The screen asks for the
  // port remembered there under kScreenPortKey, takes a free one (and says
  // so) when another program holds it or none is remembered, and remembers
  // the port it got. A fresh port lies below the system's range for outgoing
  // connections when one is free there.
  std::string port_keep_file;
  // Called once on the main queue when someone first opens the screen.
  std::function<void()> on_first_look;
  // Where a failed step's picture and dump go ("" = the current folder).
  std::string failure_dir;
  // Lines for the host's output (standard output by default).
  std::function<void(const std::string&)> print;
};

class DeviceHost {
public:
  static constexpr const char* kScreenPortKey = "device screen#0";

  // Reads and checks the script, opens the screen's port and starts both.
  // Null with `error` set ("script line 3: ..."), nothing started, when
  // either fails. Prints "device screen on http://127.0.0.1:N/" when up.
  static std::unique_ptr<DeviceHost> start(const DeviceOptions& options, std::string* error);

  int exit_status() const { return m_status; }
  ScreenServer* screen() const { return m_screen.get(); }

private:
  DeviceHost() = default;
  std::unique_ptr<ScreenServer> m_screen;
  std::shared_ptr<ScriptRunner> m_runner;
  int m_status = 0;
};

} // namespace platform::device
