#pragma once
// A row of the earlier layout's table VMMediaInfo (app type 0), whose rows
// the download manager moves into Media: every text empty until given. A
// plain record.

#include <string>

struct VMMediaInfo {
  std::string mediaID;
  std::string mediaName;
  std::string mediaType;
  std::string programType;
  std::string mediaModel;
};
