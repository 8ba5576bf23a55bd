/*
 * Fills in the parameters of a boot record from its own fields and from facts about the device
 * read at that moment. The keys set here are the ones otherParamsSortedKeys lists, so a change to
 * one needs the same change to the other.
 */
#include "app/CommonService/VmpBootstrapSQLog.h"

#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMUtility_DiskInfo.h"
#include "app/Utility/VMUtility_SystemInfo.h"

#include <unistd.h>

std::int64_t VmpBootstrapSQLog::physicalMemoryMiB() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 when it cannot answer; that is reported as 0.
  if (pages <= 0 || size <= 0) return 0;
  // Multiplies in 64 bits before dividing: 262144 pages of 4096 bytes give 1024.
  return static_cast<std::int64_t>(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) /
                                   1024u / 1024u);
}

void VmpBootstrapSQLog::addOtherParams(Params& p) const {
  p["btype"] = std::to_string(btype);
  p["isui"] = "yes";
  p["btime"] = integerText(btime);
  p["ok"] = "1";
  p["sr"] = IdentifierAddition::screenResolution();
  p["mem"] = std::to_string(physicalMemoryMiB());
  p["tdisk"] = std::to_string(VMUtility_DiskInfo::wholeDiskCapacity());
  p["fdisk"] = std::to_string(VMUtility_DiskInfo::freeDiskCapacity());
  p["rt"] = "";
  p["ip"] = localIP();
  p["broken"] = VMUtility_SystemInfo::isJailbroken() ? "1" : "0";
  p["imei"] = "";
  p["installt"] = "";
  p["messageid"] = messageId;
  p["apptype"] = apptype();
  p["rprotocol"] = "";
}
