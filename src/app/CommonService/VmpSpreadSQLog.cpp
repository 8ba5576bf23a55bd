/*
 * Fills the partner report's values, setting "mac" and "fudid" itself because the record turns the
 * common fields off; a key added here must also be listed in otherParamsSortedKeys().
 */
#include "app/CommonService/VmpSpreadSQLog.h"

#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMUtility_UDID.h"
#include "platform/Device.h"

void VmpSpreadSQLog::addOtherParams(Params& p) const {
  p["cli"] = apptype();
  p["idfa"] = platform::foundation::Device::current().advertising_identifier();
  p["mac"] = IdentifierAddition::macaddress().value_or("");
  p["fudid"] = VMUtility_UDID::udid();
  p["app_version"] = VmpReportInterface::sharedInstance()->productVer();
}
