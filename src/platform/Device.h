#pragma once
// What the application asks of the device it runs on. On Linux the device is
// this machine, described as the tablet the application expects:
//  - model "iPad", machine "iPad2,5", system version "8.4" (the application
//    branches on major versions 6, 7 and 8 and mishandles 9 and later, so the
//    stand-in stays on 8.x), screen 1024 x 768 points at scale 1; all can be
//    changed by setters (tests, demo);
//  - MAC and IPv4 address of one network interface: the configured one, else
//    the first non-loopback interface that has an IPv4 address;
//  - battery level from the first battery under /sys/class/power_supply, or
//    -1 when there is none (as the platform reports "unknown");
//  - identifiers: fresh UUIDs, and an advertising identifier generated once
//    and kept in the shared root (it outlives the application's folder).
// Thread-safe.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

struct ScreenInfo {
  double width = 1024;
  double height = 768;
  double scale = 1;
};

class Device {
public:
  static Device& current();

  std::string model() const;
  std::string machine() const;
  std::string system_version() const;
  ScreenInfo screen() const;
  void set_model(std::string model);
  void set_machine(std::string machine);
  void set_system_version(std::string version);
  void set_screen(ScreenInfo screen);

  // A new random (version 4) UUID in its upper-case text form.
  static std::string make_uuid();

  // The interface whose addresses are reported; empty: choose as above.
  void set_network_interface(std::string name);
  std::string network_interface() const;
  // Why no link-level address came: the interface is not there, its address
  // cannot be read, or what was read is no link-level address.
  enum class MacFailure { kNone, kNoInterface, kUnreadable, kNotLinkLevel };
  std::optional<std::array<std::uint8_t, 6>> mac_address_bytes(MacFailure* why = nullptr) const;
  // "%02X:%02X:%02X:%02X:%02X:%02X", or nullopt when unknown.
  std::optional<std::string> mac_address() const;
  // The last IPv4 address listed for the interface, dotted; nullopt when none.
  std::optional<std::string> ipv4_address() const;

  // 0.0 to 1.0, or -1.0 when the machine has no battery.
  float battery_level() const;

  // Generated on first use, then read back from the shared root.
  std::string advertising_identifier() const;

  // Where /sys is (tests point it at a fixture tree).
  void set_sys_root(std::string root);

private:
  Device() = default;

  mutable std::mutex m_mutex;
  std::string m_model = "iPad";           // guarded by m_mutex
  std::string m_machine = "iPad2,5";      // guarded by m_mutex
  std::string m_system_version = "8.4";   // guarded by m_mutex
  ScreenInfo m_screen;                    // guarded by m_mutex
  std::string m_interface;                // guarded by m_mutex
  std::string m_sys_root = "/sys";        // guarded by m_mutex
};

} // namespace platform::foundation
