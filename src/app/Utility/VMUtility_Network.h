#pragma once
// The device's local IPv4 address, which the kernel start record, the play
// URL and the statistics carry. The interface is the platform device's
// configured one (Linux has no fixed interface name). Stateless.

#include <cstdint>
#include <string>
#include <string_view>

class VMUtility_Network {
public:
  static constexpr const char* kFallbackAddress = "127.0.0.1";
  // Dotted IPv4 of the interface (the last listed), else "127.0.0.1".
  static std::string getLocalIPAddress();
  // The address as inet_addr gives it (network byte order); 0 for an empty
  // or malformed text.
  static std::uint32_t localIPAddressStringToInt(std::string_view address);
};
