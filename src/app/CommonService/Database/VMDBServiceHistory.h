#pragma once
// The play history table (VmpPlayerHistory_1_0): one row per long or short
// video, keyed by the model and the id ("media-123", "video-9"), trimmed to
// the 100 most recent plays. Stateless; every operation works on the shared
// database manager. Reads wait for the database queue; writes are queued and
// return at once.
//
// Saving a play (upDataOrInsertHistoryData) updates the row of its key when
// there is one and inserts a new row otherwise; insertOneHistoryItem itself
// inserts only.
//
// Any thread except a block on the database queue.

#include "app/CommonService/Database/VMDBServiceBase.h"
#include "app/CommonService/Database/VMHistoryData.h"
#include "app/CommonService/Database/VmpDbRow.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMDBServiceHistory : public VMDBServiceBase {
public:
  static constexpr int kHistoryLimit = 100;

  static std::string mediaModel(bool shortVideo) { return shortVideo ? "video" : "media"; }
  static bool isMicroVideo(const std::string& model) { return model != "media"; }
  static std::string mediaIDPrefixByMediaModel(const std::string& model) { return model + "-"; }
  static std::string combatMediaId(const std::string& id, const std::string& model) {
    return mediaIDPrefixByMediaModel(model) + id;
  }
  // The id inside a stored key: the key without as many leading characters
  // as the model's prefix has; empty when the key is not longer.
  static std::string mediaId(const std::string& key, const std::string& model);

  static std::int32_t historyCount();
  static void deleteOldHistory();
  static std::vector<VMHistoryData> getHistoryInfo();
  static VMHistoryData historyDataWithQueryResult(const VmpDbRow& row);
  static std::optional<VMHistoryData> getOneHistoryItem(const std::string& id, const std::string& model);
  static bool isUsedInHistoryTableWithMid(const std::string& id, const std::string& model);
  static bool isUsedInHistoryTableWithSerialid(const std::string& serialId);
  static bool insertOneHistoryItem(const VMHistoryData& data);
  static bool upDataHistoryData(const VMHistoryData& data);
  static bool upDataOrInsertHistoryData(const VMHistoryData& data);
  static bool deleteOneHistoryItem(const std::string& id, const std::string& model);
  static bool deleteAllHistory();
};
