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
// A one-time refresh (once per installation, on Wi-Fi) asks the web API for
// every record's profile and takes its still picture; a failed request is
// asked again at most twice.
//
// Main thread. Owned by shared_ptr; sharedInstance() is the process's one.

#include "app/UI/Player/VmpPlayHistory.h"

#include <functional>
#include <map>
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

class VmpPlayHistoryManager : public std::enable_shared_from_this<VmpPlayHistoryManager> {
public:
  using History = std::shared_ptr<VmpPlayHistory>;
  static constexpr std::size_t kMaxBeforeTrim = 100;
  static constexpr const char* kTable = "VmpPlayerHistory_1_0";
  static constexpr const char* kStillUpdateKey = "HISTORY_MEDIA_STILL_UPDATE";
  static constexpr std::uint64_t kKeyMediaProfile = 138;
  static constexpr std::uint64_t kKeyVideoProfile = 145;
  static constexpr int kMaxStillRetries = 2;

  static std::shared_ptr<VmpPlayHistoryManager> sharedInstance();
  // Tests: a fresh shared manager.
  static void releaseInstance();

  // Reads the whole table on the database queue, then on the main queue
  // makes it the list, replacing any list there was; an empty table gives an
  // empty list. A save before that writes its row but is not listed.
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

  // The one-time refresh of the records' stills: nothing unless the key
  // kStillUpdateKey is absent and the network is Wi-Fi; then the key is
  // stored and every record's profile asked for (key 138 for "media", 145
  // for "video"). Answers come back on the main queue: a still is stored in
  // the row and the record and the UI delegate told; a failure is asked
  // again up to kMaxStillRetries times; a cancellation is dropped.
  void updateMediaInfo();
  // The id a request address asks for: its "id" parameter.
  static std::optional<std::string> getMediaIDFromUrl(const std::string& url);

  // "yyyy-MM-dd HH:mm:ss" of the clock's wall time in the local zone.
  static std::string getCurrentTime();

private:
  // An UPDATE of its row for a record that was listed, else an INSERT.
  void writeRow(const VmpPlayHistory& h, bool listed);
  void requestMediaData(const std::string& mediaId, const std::string& mediaModel);
  void handleData(const struct VmpApiResult& result, const std::string& mediaModel);
  void updateMeidaStillInDatabase(const VmpPlayHistory& h);

  std::optional<std::vector<History>> m_allHistorys;
  std::weak_ptr<VmpPlayHistoryUIdelegate> m_delegate;
  std::map<std::string, int> m_mediaStillUpdateRetryNumber; // main thread
};
