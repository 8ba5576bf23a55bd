/*
 * Turns facts read from the current device into the strings and sizes that callers report. The
 * resolution text is built from the pixel size, and the retina answer is a comparison against that
 * text, so a change to the text's format changes the answer too. Only the retina answer is kept
 * between calls, in a shared state used under its mutex.
 */
#include "app/Utility/IdentifierAddition.h"

#include "app/Utility/VmpUtilityRunState.h"
#include "platform/Device.h"
#include "platform/PlatformLog.h"

#include <cmath>
#include <mutex>

// Allocated once and not deleted, so it outlives the static objects destroyed at exit.
vmp_utility_state::RetinaState& vmp_utility_state::retina_state() {
  static auto* s = new RetinaState();
  return *s;
}

using vmp_utility_state::retina_state;

std::optional<std::string> IdentifierAddition::macaddress() {
  // Each failing step prints its own message: the interface looked up, its
  // entry read, the buffer for it, the link-level address taken from it.
  pf::Device::MacFailure why = pf::Device::MacFailure::kNone;
  std::optional<std::array<std::uint8_t, 6>> mac;
  try {
    mac = pf::Device::current().mac_address_bytes(&why);
  } catch (const std::bad_alloc&) {
    platform::PlatformLog::write("Could not allocate memory. error!");
    return std::nullopt;
  }
  if (!mac) {
    platform::PlatformLog::write(why == pf::Device::MacFailure::kNoInterface  ? "Error: if_nametoindex error"
                                 : why == pf::Device::MacFailure::kUnreadable ? "Error: sysctl, take 1"
                                                                              : "Error: sysctl, take 2");
    return std::nullopt;
  }
  // Six pairs of hex digits and five colons make 17 characters, and the terminating null makes 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", (*mac)[0], (*mac)[1], (*mac)[2], (*mac)[3],
                (*mac)[4], (*mac)[5]);
  return std::string(text);
}

std::string IdentifierAddition::dev() {
  const auto& device = pf::Device::current();
  std::string machine = device.machine();
  for (auto& c : machine)
    if (c == ',') c = '.';
  return device.model() + "_" + device.system_version() + "_" + machine;
}

VmpSize IdentifierAddition::screenResolutionForSize() {
  const auto screen = pf::Device::current().screen();
  return VmpSize{screen.width * screen.scale, screen.height * screen.scale};
}

std::string IdentifierAddition::screenResolution() {
  const VmpSize size = screenResolutionForSize();
  return std::to_string(static_cast<long long>(size.height)) + "*" + std::to_string(static_cast<long long>(size.width));
}

bool IdentifierAddition::getIsRetina() {
  auto& s = retina_state();
  // Held while the answer is computed, so concurrent first calls compute it once.
  std::lock_guard lock(s.mutex);
  if (!s.answer) {
    const std::string resolution = screenResolution();
    // Height comes first: 320 by 480 at scale 1 gives "480*320" and false, at scale 2 "960*640"
    // and true.
    s.answer = !(resolution == "480*320" || resolution == "1024*768");
  }
  return *s.answer;
}
