#include "app/Utility/IdentifierAddition.h"

#include "platform/Device.h"
#include "platform/PlatformLog.h"

#include <cmath>
#include <mutex>

namespace {

struct RetinaState {
  std::mutex mutex;
  std::optional<bool> answer; // guarded by mutex
};

RetinaState& retina() {
  static auto* s = new RetinaState();
  return *s;
}

} // namespace

std::optional<std::string> IdentifierAddition::macaddress() {
  auto mac = pf::Device::current().mac_address();
  if (!mac) platform::PlatformLog::write("Error: no link-level address for the network interface");
  return mac;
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
  auto& s = retina();
  std::lock_guard lock(s.mutex);
  if (!s.answer) {
    const std::string resolution = screenResolution();
    s.answer = !(resolution == "480*320" || resolution == "1024*768");
  }
  return *s.answer;
}

void IdentifierAddition::resetForTesting() {
  auto& s = retina();
  std::lock_guard lock(s.mutex);
  s.answer.reset();
}
