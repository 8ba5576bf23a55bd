#pragma once
// The first-run guide record: Documents + "guideInfo.plist", a dictionary of
// texts "version" (the application version it belongs to), "mediaListPage"
// and "playerPage" ("0" not shown yet, "1" shown). Each page's guide is
// shown once per application version. Main thread.

#include <string>

class VMGuideInformation {
public:
  static std::string guideInfoPath();
  // Writes a fresh record when the file is missing or belongs to another
  // version.
  static void checkVersionAndUpdate();
  static bool initGuideInfo(const std::string& path);
  // True exactly once per version: the page's value turns from "0" to "1"
  // (written atomically). False when the file is missing.
  static bool isFirstOpenMediaListPage();
  static bool isFirstOpenPlayerPage();

private:
  static bool isFirstOpen(const char* page);
};
