/*
 * Derives the path from the Documents directory on each call, so deletion targets the path
 * upgradeFilePath() reports.
 */
#include "app/Utility/VMUtility_Upgrade.h"

#include "app/Utility/VMUtility_File.h"

std::string VMUtility_Upgrade::upgradeFilePath() { return VMUtility_File::iOSDocumentDirectory() + "/UpgradeDate"; }

bool VMUtility_Upgrade::deleteUpgradeFile(const std::string&) { return VMUtility_File::deleteFile(upgradeFilePath()); }
