#pragma once
// Brings an older database to the current layout (schema version "4.0",
// kept in the user defaults under "DATABASE_VERSION_KEY"): updates the
// download, play-history, favourites and ad-material tables, deletes the
// legacy database file, drops tables the application no longer knows, and
// records the version. The live bookings, subscriptions and channel list
// are kept as they are (they carry user data and their layout has not
// changed), as are the legacy download tables the download manager moves
// once. A database already at "4.0" is not touched.
//
// Runs on any thread but the database queue; returns once everything is
// queued (waitUntilIdle() of the manager to see it done).

#include "app/CommonService/Database/VmpDBManager.h"
#include "platform/UserDefaults.h"

#include <memory>
#include <string>
#include <vector>

class VMDBUpdateManager {
public:
  // The shared manager and the application's user defaults.
  static void updateDataBase();
  static void updateDataBase(const std::shared_ptr<VmpDBManager>& db, platform::foundation::UserDefaults& defaults);
  static void deleteUnUsedDBs();
  static void deleteUnUsedTables(const std::shared_ptr<VmpDBManager>& db, const std::vector<std::string>& keep);
  // The tables a migration keeps besides the four it updates.
  static std::vector<std::string> keptTables(int appType);
};
