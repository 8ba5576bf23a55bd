#pragma once
// A row of the earlier layout's table VMMediaSerialInfo (app type 0), whose
// rows the download manager moves into Media: every text empty until given.
// A plain record.

#include <string>

struct VMMediaSerialInfo {
  std::string serialID;
  std::string mediaID;
  std::string serialTitle;
  std::string serialindex;
};
