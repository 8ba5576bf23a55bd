#pragma once
// Device facts that statistics and crash reports carry (the device object's
// identifier additions): MAC address, device string, screen resolution and
// the retina answer. Reads platform/Device.h; the retina answer is computed
// once and kept for the run.

#include "app/Utility/VmpFoundation.h"

#include <optional>
#include <string>

class IdentifierAddition {
public:
  // "%02X:%02X:%02X:%02X:%02X:%02X" of the configured interface; nullopt
  // (and a console message) when the interface has no link-level address.
  static std::optional<std::string> macaddress();
  // Model, system version and machine joined by "_", "," in the machine
  // name replaced by ".": "iPad_8.4_iPad2.5".
  static std::string dev();
  static VmpSize screenResolutionForSize();
  // "%d*%d": height times scale, then width times scale.
  static std::string screenResolution();
  // NO for "480*320" and "1024*768", YES otherwise; kept after the first call.
  static bool getIsRetina();
};
