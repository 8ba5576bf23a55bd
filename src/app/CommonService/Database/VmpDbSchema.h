#pragma once
// The seven tables of the local database and their CREATE statements. The
// statement texts are part of the stored format: SQLite keeps them in
// sqlite_master and the schema migration reads their columns back.

#include <string>
#include <vector>

struct VmpDbTable {
  const char* name;
  const char* createSql;
};

class VmpDbSchema {
public:
  static constexpr const char* kChannelList = "VMChannelListV2";
  static constexpr const char* kCollect = "VMCollectInformation";
  static constexpr const char* kLiveOrder = "VMLiveOrder";
  static constexpr const char* kSubscribe = "VmpSubscribeInformation";
  static constexpr const char* kAdvtMaterial = "AdvtMaterial";
  static constexpr const char* kPlayHistory = "VmpPlayerHistory_1_0";
  static constexpr const char* kMedia = "Media";

  // The schema version the migration brings a database to.
  static constexpr const char* kVersionKey = "DATABASE_VERSION_KEY";
  static constexpr const char* kCurrentVersion = "4.0";

  static const std::vector<VmpDbTable>& tables();
  // The CREATE statement of a table of the current layout; empty when unknown.
  static std::string createSql(const std::string& table);
};
