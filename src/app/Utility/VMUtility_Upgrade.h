#pragma once
// The upgrade reminder's record file: Documents + "UpgradeDate".

#include <string>

class VMUtility_Upgrade {
public:
  static std::string upgradeFilePath();
  // Removes the file; true also when there was none. The argument is unused.
  static bool deleteUpgradeFile(const std::string& unused = {});
};
