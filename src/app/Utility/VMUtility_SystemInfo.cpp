/*
 * Answers questions about the machine, system version, screen and address from pf::Device, and
 * looks up installed bundle versions in a property list. One shared state object holds the
 * provider, the split machine name and the portrait bounds, and the methods here touch it only
 * under its mutex. The split name and the portrait bounds are computed on first use and then stay
 * as they are, even if the device description changes. The application type comes from the
 * provider if one is installed, otherwise from the split machine name.
 */
#include "app/Utility/VMUtility_SystemInfo.h"

#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMUtility_Network.h"
#include "app/Utility/VmpUtilityRunState.h"
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>

vmp_utility_state::UtilitySystemInfoState& vmp_utility_state::utility_system_info_state() {
  // Allocated once and never deleted, so the state remains usable while other static objects are
  // destroyed at exit.
  static auto* s = new UtilitySystemInfoState();
  return *s;
}

using vmp_utility_state::utility_system_info_state;

namespace {

std::string trim(std::string text) {
  // The parameter is unsigned char because isspace is undefined for negative char values.
  const auto not_space = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
  // base() turns the reverse iterator into the position just after the last non-space character,
  // so only trailing space is erased.
  text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
  return text;
}

VmpRect main_bounds() {
  const auto screen = pf::Device::current().screen();
  return VmpRect{{0, 0}, {screen.width, screen.height}};
}

} // namespace

void VMUtility_SystemInfo::setAppInfoProvider(int type) {
  auto& s = utility_system_info_state();
  std::lock_guard lock(s.mutex);
  if (type != 0) {
    s.provider = std::make_shared<VmpAppInfoProviderForIPad>();
  } else {
    s.provider = std::make_shared<VmpAppInfoProviderForIPhone>();
  }
}

int VMUtility_SystemInfo::currentAppType() {
  {
    auto& s = utility_system_info_state();
    std::lock_guard lock(s.mutex);
    if (s.provider) return s.provider->currentAppType();
  }
  // devicePlatformType locks the same mutex, so the block above has to end and release it before
  // this call.
  const auto type = devicePlatformType();
  return !type.empty() && type[0] == "ipad" ? 1 : 0;
}

std::string VMUtility_SystemInfo::devicePlatform() { return pf::Device::current().machine(); }

std::vector<std::string> VMUtility_SystemInfo::devicePlatformType() {
  auto& s = utility_system_info_state();
  std::lock_guard lock(s.mutex);
  if (s.platform_type) return *s.platform_type;
  std::string machine = devicePlatform();
  // Lower-casing first lets the family prefixes below match whatever the case of the machine name.
  std::transform(machine.begin(), machine.end(), machine.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::vector<std::string> parts;
  for (const std::string family : {"iphone", "ipod", "ipad"}) {
    if (machine.compare(0, family.size(), family) != 0) continue;
    parts.push_back(family);
    const std::string rest = trim(machine.substr(family.size()));
    size_t start = 0;
    // Splits the rest at commas: "ipad2,5" gives "ipad", "2", "5". A bare family name still adds
    // one empty part, because the text after the last comma is pushed before the loop ends.
    while (true) {
      const size_t comma = rest.find(',', start);
      parts.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    break;
  }
  // An unknown machine stores an empty list, which also counts as computed and is not worked out
  // again.
  s.platform_type = parts;
  return parts;
}

int VMUtility_SystemInfo::currentPlatformType() {
  static const std::map<std::string, int> kModels = {
      {"iPhone1,1", 0}, {"iPhone1,2", 1}, {"iPhone2,1", 2}, {"iPod1,1", 3},  {"iPod2,1", 4}, {"iPhone3,1", 6},
      {"iPhone3,3", 6}, {"iPhone4,1", 7}, {"iPod4,1", 8},   {"iPad1,1", 9},  {"iPad2,1", 10}, {"iPad3,1", 11}};
  // The lookup uses the machine name in its original case and needs an exact match; an unlisted
  // model shares the answer 2 with "iPhone2,1".
  const auto it = kModels.find(devicePlatform());
  return it == kModels.end() ? 2 : it->second;
}

int VMUtility_SystemInfo::currentSystemType() {
  const std::string version = pf::Device::current().system_version();
  const std::string major = version.substr(0, version.find('.'));
  // The length test keeps "10.1" from being judged by its first digit; it falls through to 3, as
  // an empty version does.
  if (major.size() == 1 && major[0] >= '4' && major[0] <= '8') return major[0] - '0';
  return 3;
}

VmpRect VMUtility_SystemInfo::iphoneScreenBounds() {
  VmpRect portrait;
  {
    auto& s = utility_system_info_state();
    std::lock_guard lock(s.mutex);
    if (!s.portrait) {
      const VmpRect bounds = main_bounds();
      // The shorter side becomes the width, so a 1024x768 screen is kept as 768x1024.
      s.portrait = VmpRect{{0, 0},
                           {std::min(bounds.size.width, bounds.size.height),
                            std::max(bounds.size.width, bounds.size.height)}};
    }
    portrait = *s.portrait;
  }
  // Types below 8 get the current screen bounds, not the kept ones. This includes version "9.0",
  // which currentSystemType reports as 3.
  return currentSystemType() < 8 ? main_bounds() : portrait;
}

VmpRect VMUtility_SystemInfo::ios8StyleScreenBound() {
  // The stand-in platform has no status-bar orientation: the screen's own
  // bounds already say which way round it is.
  return main_bounds();
}

bool VMUtility_SystemInfo::isJailbroken() { return false; }

bool VMUtility_SystemInfo::checkIfAppInstalled(const std::string& bundle_id, const std::string& version) {
  const std::string home = pf::AppHome::root();
  const std::string name = "Library/Caches/com.apple.mobile.installation.plist";
  // The candidates are tried in order, and the first file that holds a dictionary decides; later
  // ones are not consulted even if the bundle is not listed in it.
  for (const std::string& base : {home, home + "/../..", std::string("/var/mobile")}) {
    const std::string path = base + "/" + name;
    std::error_code ec;
    // The error_code overload reports a failed lookup as false where the other form would throw.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    const auto list = pf::PropertyList::read_file(path);
    if (!list || !list->if_dictionary()) continue;
    for (const char* group : {"System", "User"}) {
      const pf::Value& entry = (*list)[group][bundle_id];
      if (!entry.if_dictionary()) continue;
      // True when the installed version is at least the requested one: asking for "1.9" with
      // "1.10" installed compares as -1.
      return compareNumerically(version, entry["CFBundleVersion"].to_string()) <= 0;
    }
    return false;
  }
  return false;
}

std::optional<std::string> VMUtility_SystemInfo::macAddress() { return IdentifierAddition::macaddress(); }

std::string VMUtility_SystemInfo::strLocalIPAddress() { return VMUtility_Network::getLocalIPAddress(); }

std::uint32_t VMUtility_SystemInfo::localIpAddressInt() {
  return VMUtility_Network::localIPAddressStringToInt(strLocalIPAddress());
}

int VMUtility_SystemInfo::compareNumerically(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      // Leading zeros go, so "007" equals "7". For a run of zeros only, find_first_not_of returns
      // npos, and min limits the erase to the whole run.
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      // Without leading zeros the longer run is the larger number, and equal lengths compare
      // correctly as text, so long digit runs cannot overflow an integer.
      if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
      if (na != nb) return na < nb ? -1 : 1;
      i = ei;
      j = ej;
    } else {
      // Also reached when only one side is a digit; the two characters then compare by byte value.
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
  }
  // When one text is a prefix of the other, the longer one is greater, so "7" sorts before "7.0".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string VMUtility_SystemInfo::appVersion() { return pf::Bundle::main().short_version(); }

std::string VMUtility_AppInfo::getAppName() { return pf::Bundle::main().display_name(); }
