/*
 * Keeps the watch history as a list in memory and a table row per record. A load reads rows on the
 * database queue and hands the finished list to the main queue; from then on saves and deletes
 * change the list first and queue the matching statement after it. Records are matched by object
 * in the list but by "<model>-<id>" in the table. The picture refresh walks a copy of the ids off
 * the main thread, and its answers return to the main queue, where the list and the retry counts
 * are touched. Load before refreshing, since the refresh covers what the list holds then.
 */
#include "app/UI/Player/VmpPlayHistoryManager.h"

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/Download/VmpTaskEntity.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpAppStores.h"
#include "app/Utility/VmpClientConfigManager.h"
#include "app/Utility/VmpWebApiPort.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// One slot behind both sharedInstance and releaseInstance. It is filled without a lock, which is
// why the shared manager belongs to the main thread.
std::shared_ptr<VmpPlayHistoryManager>& sharedSlot() {
  static std::shared_ptr<VmpPlayHistoryManager> instance;
  return instance;
}

// Six decimals, so 12.5 is stored as "12.500000" and loadAllHistorys reads it back with atof;
// finer digits are lost.
std::string numberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lf", v);
  return buf;
}

// Gives new records a clarity code only; their clarityName stays empty until a caller sets it.
std::string defaultClarity() { return VmpClientConfigManager::sharedInstance()->playRate(); }

} // namespace

std::shared_ptr<VmpPlayHistoryManager> VmpPlayHistoryManager::sharedInstance() {
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<VmpPlayHistoryManager>();
  return slot;
}

// Drops the slot's reference only: whoever still holds the old manager keeps it alive, and the
// next sharedInstance makes one with no list loaded.
void VmpPlayHistoryManager::releaseInstance() { sharedSlot().reset(); }

// The fields are zero-padded and run from year to second, so comparing two of these texts as
// strings also compares their times; the sort in getAllHistorys depends on that.
std::string VmpPlayHistoryManager::getCurrentTime() {
  const auto now = platform::Clock::current()->wall_now();
  const std::time_t t = static_cast<std::time_t>(now.seconds_since_1970);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void VmpPlayHistoryManager::loadAllHistorys() {
  // A weak reference lets the manager go while the load is queued; the result is then dropped. The
  // manager must be owned by a shared_ptr, or this is empty and the list never arrives.
  std::weak_ptr<VmpPlayHistoryManager> weak = weak_from_this();
  VmpDBManager::sharedInstance()->asynInDatabase([weak](VmpDatabase& db) {
    std::vector<History> list;
    for (const auto& row :
         db.rows(VmpSqlStatement(std::string("select * from ") + kTable + " ORDER BY startPlayTime DESC"))) {
      auto h = std::make_shared<VmpPlayHistory>();
      h->mediaModel = row.stringForColumn("mediaModel");
      const std::string key = row.stringForColumn("mediaID");
      // The table's key carries the model and a dash: for "media-123" the prefix is 5 + 1 = 6
      // characters, leaving "123". A key no longer than its prefix gives an empty id.
      const std::size_t prefix = h->mediaModel.size() + 1;
      h->mediaId = key.size() > prefix ? key.substr(prefix) : std::string();
      h->mtype = row.stringForColumn("mediaType");
      h->poster = row.stringForColumn("poster");
      h->still = row.stringForColumn("still");
      h->mediaName = row.stringForColumn("mediaName");
      h->clarityCode = row.stringForColumn("playRate");
      h->clarityName = row.stringForColumn("playRateName");
      h->episodeId = row.stringForColumn("serialID");
      h->episodeNum = row.stringForColumn("serialindex");
      h->episodeName = row.stringForColumn("serialTitle");
      // Text that is empty or not a number reads as 0.
      h->playPositionTime = std::atof(row.stringForColumn("playPositionTime").c_str());
      h->mediaDuration = std::atof(row.stringForColumn("mediaDuration").c_str());
      h->setStartPlayTime(row.stringForColumn("startPlaytime"));
      list.push_back(std::move(h));
    }
    // The list is handed over only when complete, and m_allHistorys is assigned on the main queue
    // alone. The lambda is mutable so that the vector is moved; a const capture would be copied.
    platform::dispatch::main_queue()->async([weak, list = std::move(list)]() mutable {
      if (auto me = weak.lock()) me->m_allHistorys = std::move(list);
    });
  });
}

// Returns the member itself, so a save, a delete or a finished load changes what the caller is
// looking at; copy it before looping over calls that do so.
const std::optional<std::vector<VmpPlayHistoryManager::History>>& VmpPlayHistoryManager::getAllHistorys() {
  if (m_allHistorys) {
    // Times have whole seconds, so two saves can tie; the stable sort then keeps the later one in
    // front, where savePlayHistory put it.
    std::stable_sort(
        m_allHistorys->begin(), m_allHistorys->end(),
        [](const History& a, const History& b) { return a->startPlayTime() > b->startPlayTime(); });
  }
  return m_allHistorys;
}

// The model is not compared, so with "media-123" and "video-123" both listed the one nearer the
// front is returned. A null result does not tell a missing record from a list not yet loaded.
VmpPlayHistoryManager::History VmpPlayHistoryManager::getPlayHistoryWithMediaId(const std::string& mediaId) const {
  if (!m_allHistorys) return nullptr;
  for (const auto& h : *m_allHistorys) {
    if (h->mediaId == mediaId) return h;
  }
  return nullptr;
}

// Absent profile fields become empty text. A null episode leaves the episode fields empty, and
// showName then gives the media name alone.
VmpPlayHistoryManager::History VmpPlayHistoryManager::createPlayHistoryMediaProfile(
    const VmpEntityMediaProfile& profile, const VmpMediaEpisodeEntity* episode) {
  auto h = std::make_shared<VmpPlayHistory>();
  h->mediaId = profile.mediaId.value_or("");
  h->mediaModel = VmpPlayHistory::kModelMedia;
  h->mtype = profile.channelId.value_or("");
  h->mediaName = profile.name.value_or("");
  h->still = profile.still.value_or("");
  h->poster = profile.poster.value_or("");
  if (episode) {
    h->episodeId = episode->episodeId.value_or("");
    h->episodeNum = episode->num.value_or("");
    h->episodeName = episode->name.value_or("");
  }
  h->clarityCode = defaultClarity();
  return h;
}

// The channel comes from the caller, and the episode fields stay empty.
VmpPlayHistoryManager::History VmpPlayHistoryManager::createPlayHistoryWithVideo(const VmpEntityVideoBaseInfo& video,
                                                                                 const std::string& channelId) {
  auto h = std::make_shared<VmpPlayHistory>();
  h->mediaId = video.videoId.value_or("");
  h->mediaModel = VmpPlayHistory::kModelVideo;
  h->mtype = channelId;
  h->mediaName = video.name.value_or("");
  h->still = video.still.value_or("");
  h->poster = video.poster.value_or("");
  h->clarityCode = defaultClarity();
  return h;
}

// A download is stored under the "media" model, so it has the same table key as the online record
// of that media id.
VmpPlayHistoryManager::History VmpPlayHistoryManager::createPlayHistoryWithTask(const VmpTaskEntity& task) {
  auto h = std::make_shared<VmpPlayHistory>();
  h->mediaId = task.mediaId;
  h->mediaModel = VmpPlayHistory::kModelMedia;
  h->mtype = task.channelId;
  h->mediaName = task.mediaName;
  h->still = task.mediaStill;
  h->poster = task.mediaPoster;
  h->episodeId = task.episodeId;
  h->episodeNum = task.episodeNum();
  h->episodeName = task.episodeName;
  h->clarityCode = defaultClarity();
  return h;
}

// Both statements bind 14 values by position, in different orders: the key comes last in the
// UPDATE, for its WHERE, and second in the INSERT. A new column must be added to the column text
// and the value list at the same place.
void VmpPlayHistoryManager::writeRow(const VmpPlayHistory& h, bool listed) {
  const std::string position = numberText(h.playPositionTime), duration = numberText(h.mediaDuration);
  if (listed) {
    VmpDBManager::sharedInstance()->execTableUpdate(
        VmpSqlStatement(std::string("update ") + kTable +
                            " SET mediaName = ?, mediaModel = ?, mediaType = ?, poster = ?, still "
                            "= ?, playRate =?, "
                            "playRateName =?, serialID =?, serialindex =?, serialTitle =?, "
                            "playPositionTime =?, startPlaytime =?, "
                            "mediaDuration =? WHERE mediaID=?",
                        {h.mediaName, h.mediaModel, h.mtype, h.poster, h.still, h.clarityCode,
                         h.clarityName, h.episodeId, h.episodeNum, h.episodeName, position,
                         h.startPlayTime(), duration, h.storedKey()}));
    return;
  }
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      std::string("INSERT INTO ") + kTable +
          "(serialID, mediaID, mediaName, mediaModel, mediaType, poster, still, playPositionTime, "
          "playRate, "
          "startPlaytime, mediaDuration, playRateName, serialindex, serialTitle) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {h.episodeId, h.storedKey(), h.mediaName, h.mediaModel, h.mtype, h.poster, h.still, position,
       h.clarityCode, h.startPlayTime(), duration, h.clarityName, h.episodeNum, h.episodeName}));
}

void VmpPlayHistoryManager::savePlayHistory(const History& history) {
  if (!history) return;
  // Stamped before the row is written, so the list and the table carry the same save time.
  history->setStartPlayTime(getCurrentTime());
  // With 101 records the oldest goes, leaving 100, and a new record makes 101 again; saving one
  // already listed leaves 100. The last element counts as the oldest because loads are ordered by
  // time and saves insert at the front.
  if (m_allHistorys && m_allHistorys->size() > kMaxBeforeTrim) {
    const History oldest = m_allHistorys->back();
    deleteHistory(oldest);
  }
  // Decided after the trim, because the record being saved may be the oldest one just deleted. Its
  // row is then gone and it must be inserted, as an UPDATE would find nothing. It is also decided
  // before the erase below, which would hide that the record was listed.
  bool listed = false;
  if (m_allHistorys) {
    auto& list = *m_allHistorys;
    listed = std::find(list.begin(), list.end(), history) != list.end();
    list.erase(std::remove(list.begin(), list.end(), history), list.end());
    list.insert(list.begin(), history);
  }
  writeRow(*history, listed);
  if (auto d = m_delegate.lock()) d->updateUI();
}

void VmpPlayHistoryManager::deleteHistory(const History& which) {
  // A copy: `which` may be an element of the list erased below (the oldest
  // entry when the list is trimmed), and the record is read afterwards.
  const History history = which;
  if (!history) return;
  // The list drops this very object, while the row is found by its key. The UI delegate is not
  // told here; a save that trims tells it once at its end.
  if (m_allHistorys) {
    auto& list = *m_allHistorys;
    list.erase(std::remove(list.begin(), list.end(), history), list.end());
  }
  VmpDBManager::sharedInstance()->execTableUpdate(
      VmpSqlStatement(std::string("DELETE FROM ") + kTable + " WHERE mediaID=?", {history->storedKey()}));
}

void VmpPlayHistoryManager::deleteAllHistory() {
  // The list is emptied, not unset, so isLoaded keeps its answer.
  if (m_allHistorys) m_allHistorys->clear();
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(std::string("DELETE FROM ") + kTable));
}

// ---- the one-time picture refresh

void VmpPlayHistoryManager::updateMediaInfo() {
  auto& defaults = VmpAppStores::defaults();
  // Off Wi-Fi this returns before the key is stored, so a later call can still do the refresh.
  if (!defaults.object(kStillUpdateKey).is_nil() || VmpWebApiPort::currentNetworkStatus() != 1) return;
  // Stored before the first request, so a second call asks for nothing even while answers are
  // pending. It is spent even when no list is loaded and no record is asked for.
  defaults.set(kStillUpdateKey, 1);
  defaults.synchronize();
  // The walk runs off the main thread over a copy of what the list holds now.
  std::vector<std::pair<std::string, std::string>> records;
  if (m_allHistorys) {
    for (const auto& h : *m_allHistorys) {
      records.emplace_back(h->mediaId, h->mediaModel);
      // Counts are kept by id alone, so a media and a video with the same id share one count.
      m_mediaStillUpdateRetryNumber[h->mediaId] = 0;
    }
  }
  platform::PlatformLog::diagnostic("history: picture refresh asks for " +
                                    std::to_string(records.size()) + " records");
  std::weak_ptr<VmpPlayHistoryManager> weak = weak_from_this();
  // The walk may leave the main thread because requestMediaData touches neither the list nor the
  // counts. The lock keeps the manager alive until the last request is handed over.
  platform::dispatch::global_queue()->async([weak, records] {
    auto self = weak.lock();
    if (!self) return;
    for (const auto& [id, model] : records) self->requestMediaData(id, model);
  });
}

void VmpPlayHistoryManager::requestMediaData(const std::string& mediaId, const std::string& mediaModel) {
  VmpApiRequest request;
  if (mediaModel == VmpPlayHistory::kModelMedia) {
    request.requestKey = kKeyMediaProfile;
  } else if (mediaModel == VmpPlayHistory::kModelVideo) {
    request.requestKey = kKeyVideoProfile;
  } else {
    // A record of another model has no profile to ask for and is skipped.
    return;
  }
  request.requestParaments = {{"id", mediaId}};
  std::weak_ptr<VmpPlayHistoryManager> weak = weak_from_this();
  VmpWebApiPort::asynRequestData(std::move(request), [weak, mediaModel](const VmpApiResult& result) {
    // The answer hops to the main queue before handleData, which changes the list and the retry
    // counts.
    platform::dispatch::main_queue()->async([weak, result, mediaModel] {
      if (auto self = weak.lock()) self->handleData(result, mediaModel);
    });
  });
}

void VmpPlayHistoryManager::handleData(const VmpApiResult& result, const std::string& mediaModel) {
  if (result.returnType == 0) {
    const pf::Value& profile = result.returnObj;
    // A field that is missing or is not a string reads as empty text.
    auto text = [&profile](const char* key) {
      const std::string* s = profile[key].if_string();
      return s ? *s : std::string();
    };
    // The profiles name their id "id"; older answers "mediaId" / "videoId".
    std::string id = text("id");
    if (id.empty()) id = text(mediaModel == VmpPlayHistory::kModelMedia ? "mediaId" : "videoId");
    if (!id.empty()) {
      // A carrier for the model, id and still, never listed; the model is needed to form the row's
      // key. An answer without an id stores nothing, though the UI is still told.
      VmpPlayHistory h;
      h.mediaModel = mediaModel;
      h.mediaId = id;
      h.still = text("still");
      updateMeidaStillInDatabase(h);
    }
    if (auto d = m_delegate.lock()) d->updateUI();
    return;
  }
  if (result.returnType != 1) return;
  // The completion carries the model but not the id, so a failure's id is taken from the address
  // that was asked.
  const auto id = getMediaIDFromUrl(result.requestUrl);
  if (!id) return;
  const auto it = m_mediaStillUpdateRetryNumber.find(*id);
  // An id the refresh did not register is not retried. The count goes 0, 1, 2 over the first two
  // failures, and the third finds 2 and stops, making three requests in all.
  if (it == m_mediaStillUpdateRetryNumber.end() || it->second >= kMaxStillRetries) return;
  ++it->second;
  requestMediaData(*id, mediaModel);
}

void VmpPlayHistoryManager::updateMeidaStillInDatabase(const VmpPlayHistory& h) {
  // Only the still column is written, so a position saved while the request was out is kept.
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      std::string("update ") + kTable + " SET still = ? WHERE mediaID=?", {h.still, h.storedKey()}));
  if (auto listed = getPlayHistoryWithMediaId(h.mediaId)) listed->still = h.still;
  platform::PlatformLog::diagnostic("history: still of " + h.storedKey() + " refreshed");
}

std::optional<std::string> VmpPlayHistoryManager::getMediaIDFromUrl(const std::string& url) {
  // Only a parameter named "id" counts: "cid=" or "udid=" merely contain it.
  return VMUtility_UrlString::getURLParamValueWithKey(url, "id");
}
