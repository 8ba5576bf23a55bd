/*
 * Asks the application's utilities anew on each call and keeps no copy here, so a changed user id,
 * network status or location reaches the next report without anyone having to set the provider
 * again.
 */
#include "app/CommonService/VmpReportInterfaceProvider.h"

#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "app/Utility/VmpWebApiPort.h"

std::optional<std::string> VmpReportInterfaceProvider::getProductVer() const { return VMUtility_SystemInfo::appVersion(); }

std::optional<std::string> VmpReportInterfaceProvider::getUserid() const { return VMLoginUtility::getUid(); }

std::int64_t VmpReportInterfaceProvider::getCurrentNetworkStatus() const { return VmpWebApiPort::currentNetworkStatus(); }

std::optional<std::string> VmpReportInterfaceProvider::getLocation() const {
  return VmpClientConfigManager::sharedInstance()->userLocate();
}
