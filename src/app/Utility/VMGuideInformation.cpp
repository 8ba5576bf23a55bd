/*
 * Keeps a small property list that remembers which page guides the user has seen in the running
 * application version. checkVersionAndUpdate has to run before the page queries, because they
 * answer false without a readable record and never create one. Each query reads the file anew, so
 * nothing is cached between calls.
 */
#include "app/Utility/VMGuideInformation.h"

#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/PropertyList.h"

namespace pf = platform::foundation;

std::string VMGuideInformation::guideInfoPath() { return VMUtility_File::iOSDocumentDirectory() + "/guideInfo.plist"; }

bool VMGuideInformation::initGuideInfo(const std::string& path) {
  return pf::PropertyList::write_file(path, pf::Value(pf::Dictionary{{"version", VMUtility_SystemInfo::appVersion()},
                                                                     {"mediaListPage", "0"},
                                                                     {"playerPage", "0"}}));
}

void VMGuideInformation::checkVersionAndUpdate() {
  const std::string path = guideInfoPath();
  const auto record = pf::PropertyList::read_file(path);
  // Any other version text, newer or older, replaces the whole record, so both pages go back to
  // "0" and their guides show again.
  if (!record || !record->if_dictionary() || (*record)["version"].to_string() != VMUtility_SystemInfo::appVersion()) {
    initGuideInfo(path);
  }
}

bool VMGuideInformation::isFirstOpen(const char* page) {
  const std::string path = guideInfoPath();
  auto record = pf::PropertyList::read_file(path);
  if (!record || !record->if_dictionary()) return false;
  if ((*record)[page].to_string() != "0") return false;
  (*record->if_dictionary())[page] = "1";
  pf::PropertyList::write_file(path, *record);
  return true;
}

bool VMGuideInformation::isFirstOpenMediaListPage() { return isFirstOpen("mediaListPage"); }

bool VMGuideInformation::isFirstOpenPlayerPage() { return isFirstOpen("playerPage"); }
