/*
 * Reads the device's IPv4 text and converts such text to its 32-bit form.
 */
#include "app/Utility/VMUtility_Network.h"

#include "app/Utility/VmpFoundation.h"
#include "platform/Device.h"

#include <arpa/inet.h>

std::string VMUtility_Network::getLocalIPAddress() {
  return pf::Device::current().ipv4_address().value_or(kFallbackAddress);
}

std::uint32_t VMUtility_Network::localIPAddressStringToInt(std::string_view address) {
  if (address.empty()) return 0;
  in_addr out{};
  // Anything but 1 means the text was not parsed; the string copy supplies the terminating zero a
  // view may lack.
  if (::inet_pton(AF_INET, std::string(address).c_str(), &out) != 1) return 0;
  return out.s_addr;
}
