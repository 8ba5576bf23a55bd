#pragma once
// The statements of the download-task table (Media), which the download
// manager runs in its own blocks on the database queue: they fix how each
// column is written. Sizes are whole numbers, progress and playable
// duration keep two decimals. Stateless; any thread.

#include "app/CommonService/Database/VmpDbRow.h"
#include "app/CommonService/Database/VmpSqlValue.h"

#include <cstdint>
#include <string>

// One download task as its row holds it.
struct VmpMediaTaskRecord {
  std::string episodeId;
  std::string hashId;
  std::string mediaId;
  std::string mediaName;
  double mediaSize = 0;
  std::string mediaStill;
  std::string mediaPoster;
  std::string clarityName;
  std::string clarityCode;
  std::string channelId;
  std::string localDirName;
  std::string episodeNum;
  std::string episodeName;
  double downloadProgress = 0;
  std::int32_t downloadState = 0;
  std::int32_t addState = 0;
  double playableDuration = 0;
  bool operator==(const VmpMediaTaskRecord&) const = default;
};

class VmpMediaTableStatements {
public:
  static VmpSqlStatement loadAll();
  static VmpSqlStatement insert(const VmpMediaTaskRecord& task);
  static VmpSqlStatement remove(const std::string& episodeId);
  static VmpSqlStatement storeDetails(const VmpMediaTaskRecord& task);
  static VmpSqlStatement storeProgress(const std::string& episodeId, double progress, double playableDuration);
  static VmpSqlStatement storeDownloadState(const std::string& episodeId, std::int32_t state);
  static VmpSqlStatement storeAddState(const std::string& episodeId, std::int32_t state);
  // Every task of the media gets the picture.
  static VmpSqlStatement storePicture(const std::string& mediaId, const std::string& still);
  static VmpMediaTaskRecord taskFromRow(const VmpDbRow& row);
  // Rounded to two decimals, as the progress columns keep it.
  static double twoDecimals(double value);
};
