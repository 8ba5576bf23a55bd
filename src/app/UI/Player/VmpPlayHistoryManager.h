#pragma once
// The watch history: records newest first in memory, mirrored row by row
// into the table "VmpPlayerHistory_1_0" of the shared database manager
// (values bound, statements queued on the database queue in call order).
// The list holds at most 101 records: a save that finds more than 100
// drops the oldest first, from the list and the table.
//
// A save of a record whose row already exists replaces the row, so the
// newest position is never lost to a stale row.
//
// Main thread. Owned by shared_ptr; sharedInstance() is the process's one.

#include "app/UI/Player/VmpPlayHistory.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpEntityMediaProfile;
class VmpMediaEpisodeEntity;
class VmpEntityVideoBaseInfo;
class VmpTaskEntity;

class VmpPlayHistoryUIdelegate {
public:
  virtual ~VmpPlayHistoryUIdelegate() = default;
  virtual void updateUI() = 0;
};

class VmpPlayHistoryManager {
public:
  using History = std::shared_ptr<VmpPlayHistory>;
  static constexpr std::size_t kMaxBeforeTrim = 100;
  static constexpr const char* kTable = "VmpPlayerHistory_1_0";

  static std::shared_ptr<VmpPlayHistoryManager> sharedInstance();
  // Tests: a fresh shared manager.
  static void releaseInstance();

  // Reads the whole table (waits for the database queue) and makes it the
  // list, replacing any list there was; an empty table gives an empty list.
  void loadAllHistorys();
  // Newest first by save time; nullopt before the first load.
  const std::optional<std::vector<History>>& getAllHistorys();
  bool isLoaded() const { return m_allHistorys.has_value(); }

  // The first record in the list with that id (any model); nullptr if none.
  History getPlayHistoryWithMediaId(const std::string& mediaId) const;

  // New records, neither listed nor stored; position 0, the default play
  // clarity.
  static History createPlayHistoryMediaProfile(const VmpEntityMediaProfile& profile,
                                               const VmpMediaEpisodeEntity* episode);
  static History createPlayHistoryWithVideo(const VmpEntityVideoBaseInfo& video, const std::string& channelId);
  static History createPlayHistoryWithTask(const VmpTaskEntity& task);

  // Stamps the save time, trims, moves the record to the front, writes its
  // row and tells the UI delegate.
  void savePlayHistory(const History& history);
  void deleteHistory(const History& history);
  // Empties the list at once, then the table; the UI delegate is not told.
  void deleteAllHistory();

  void setUIdelegate(std::weak_ptr<VmpPlayHistoryUIdelegate> delegate) { m_delegate = std::move(delegate); }

  // "yyyy-MM-dd HH:mm:ss" of the clock's wall time in the local zone.
  static std::string getCurrentTime();

private:
  void writeRow(const VmpPlayHistory& h);

  std::optional<std::vector<History>> m_allHistorys;
  std::weak_ptr<VmpPlayHistoryUIdelegate> m_delegate;
};
