/*
 * Describes the device and the ad slot as text entries once, at construction; parameters() then
 * hands out the same dictionary every time.
 */
#include "app/CommonService/Advt/VmpTaoBaoRequestParameters.h"

#include "platform/Device.h"

#include <cstdio>

VmpTaoBaoRequestParameters::VmpTaoBaoRequestParameters(const std::optional<std::string>& slotId) {
  auto& device = pf::Device::current();
  const auto screen = device.screen();
  // A 375 by 667 point screen at scale 2 gives "1334*750"; snprintf bounds the text to the 48
  // bytes.
  char resolution[48];
  // Height first, each side cut to a whole number of pixels.
  std::snprintf(resolution, sizeof resolution, "%d*%d", static_cast<int>(screen.height * screen.scale),
                static_cast<int>(screen.width * screen.scale));
  auto& p = m_parameters;
  p["slot_id"] = slotId.value_or("");
  p["request_count"] = std::string("1");
  p["layout_type"] = std::string("502");
  p["os"] = std::string("iOS");
  p["os_version"] = device.system_version();
  p["device_model"] = device.model();
  p["access"] = std::string();
  p["access_subtype"] = std::string();
  p["resolution"] = std::string(resolution);
  p["device_id"] = std::string();
  // A device that reports no hardware address still sends the key, with an empty text.
  p["mc"] = device.mac_address().value_or("");
  p["aid"] = device.advertising_identifier();
  p["oid"] = std::string();
}
