/*
 * Answers the questions that depend on live application state by asking the login, client
 * configuration, network monitor and review services at each call. It keeps no copy, so changes
 * there show at the next read.
 */
#include "app/CommonService/Advt/VMAdvtInterfaceProvider.h"

#include "app/CommonService/VMNetworkMonitor.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VmpAppAuditService.h"
#include "app/Utility/VmpClientConfigManager.h"

std::optional<std::string> VMAdvtInterfaceProvider::getUserid() { return VMLoginUtility::getUid(); }

std::optional<std::string> VMAdvtInterfaceProvider::getLocation() {
  return VmpClientConfigManager::sharedInstance()->userLocate();
}

std::int64_t VMAdvtInterfaceProvider::getCurrentNetworkStatus() {
  return VMNetworkMonitor::sharedInstance()->networdStatus();
}

bool VMAdvtInterfaceProvider::getIsAudit() { return VmpAppAuditService::sharedInstance()->auditIsOpened(); }
