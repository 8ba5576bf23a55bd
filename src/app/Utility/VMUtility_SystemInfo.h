#pragma once
// What the application asks about the device and system: application type
// (1 iPad, 0 iPhone), machine name and its parts, the major system version
// the screens lay out by, screen bounds, and the addresses of the network
// interface. Reads the platform's device (platform/Device.h). Run-long
// answers (platform type array, portrait bounds, provider) are kept once
// computed; the application calls these on the main thread.

#include "app/Utility/VmpFoundation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Answers the application type; the iPad build installs the iPad provider.
class IAppInfoProvider {
public:
  virtual ~IAppInfoProvider() = default;
  virtual int currentAppType() const = 0;
};

class VmpAppInfoProviderForIPad : public IAppInfoProvider {
public:
  int currentAppType() const override { return 1; }
};

class VmpAppInfoProviderForIPhone : public IAppInfoProvider {
public:
  int currentAppType() const override { return 0; }
};

class VMUtility_SystemInfo {
public:
  // Non-zero installs the iPad provider, 0 the iPhone provider.
  static void setAppInfoProvider(int type);
  // The provider's answer; without one, 1 when the machine is an iPad.
  static int currentAppType();
  static std::string devicePlatform();
  // The lower-cased machine name as [family, major, minor] for the families
  // "ipod", "ipad", "iphone"; empty for any other.
  static std::vector<std::string> devicePlatformType();
  static int currentPlatformType();
  // Major system version 4..8; any other gives 3.
  static int currentSystemType();
  static VmpRect iphoneScreenBounds();
  static VmpRect ios8StyleScreenBound();
  static bool isJailbroken();
  static bool checkIfAppInstalled(const std::string& bundle_id, const std::string& version);
  static std::optional<std::string> macAddress();
  static std::string strLocalIPAddress();
  static std::uint32_t localIpAddressInt();

  // Numeric comparison of version texts ("8.10" > "8.9"): runs of digits
  // compare as numbers, other characters as they are. -1, 0 or 1.
  static int compareNumerically(const std::string& a, const std::string& b);
  // The application's version text (the bundle's short version string).
  static std::string appVersion();
};

class VMUtility_AppInfo {
public:
  static std::string getAppName();
  static std::string getAppVersion() { return {}; }
};
