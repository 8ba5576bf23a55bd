#pragma once
// A row of the earlier layout's download table VMDownloadInfo (app type 0),
// whose rows the download manager moves into Media: texts unset and
// numbers 0 until given. A plain record.

#include <cstdint>
#include <optional>
#include <string>

struct VMDownloadInfo {
  std::optional<std::string> cdnCid;
  std::optional<std::string> hashID;
  std::optional<std::string> serialID;
  std::optional<std::string> mediaID;
  std::optional<std::string> serialTitle;
  double mediaSize = 0;
  std::int64_t isEverStart = 0;
  std::int64_t downType = 0;
  std::optional<std::string> langtype;
  std::int64_t requestClarity = 0;
  std::int64_t mediaClarity = 0;
  std::optional<std::string> requestDownLoadUrl;
  std::optional<std::string> alldownloadUrls;
  std::int64_t downloadState = 0;
};
