/*
 * Keeps the favourites in memory, writes each change through to the favourites table and tells two
 * weakly held delegates. Loading reads the rows on the database queue, hands them to the main
 * queue and then asks the server for news; the answer marks favourites as new and supplies the
 * time sent with the next request. A separate path refreshes the stills, once per defaults store.
 * Database and network callbacks hold the manager weakly and move to the main queue before they
 * touch the list.
 */
#include "app/CommonService/Database/VmpCollectManager.h"

#include "app/CommonService/Database/VMDBServiceCollect.h"
#include "app/CommonService/Database/VmpCollectionUpdateService.h"
#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Database/VmpDbSchema.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <cstdio>
#include <mutex>

namespace {

// Created on first use and never destroyed, so code that runs during program exit still finds a
// valid mutex. The slot below is kept the same way.
std::mutex& sharedMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VmpCollectManager>& sharedSlot() {
  static auto* s = new std::shared_ptr<VmpCollectManager>();
  return *s;
}

// Nil becomes empty text, so callers can test for a missing field with empty().
std::string textOf(const pf::Value& v) { return v.is_nil() ? std::string() : VMUtility_UrlString::textOfValue(v); }

} // namespace

// The instance belongs to a shared_ptr from the start, which weak_from_this() needs to give the
// callbacks a usable reference.
std::shared_ptr<VmpCollectManager> VmpCollectManager::sharedInstance() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot.reset(new VmpCollectManager());
  return slot;
}

void VmpCollectManager::releaseInstance() {
  std::lock_guard lock(sharedMutex());
  // Gives up the slot's reference only: a caller that still holds the manager keeps it alive,
  // while the next sharedInstance() makes a new one with no list loaded.
  sharedSlot().reset();
}

// Until the main-queue block has run, m_allCollects may be unset; the other methods treat that as
// an empty list.
void VmpCollectManager::loadAllCollects() {
  std::weak_ptr<VmpCollectManager> weak = weak_from_this();
  VmpDBManager::sharedInstance()->asynInDatabase([weak](VmpDatabase& db) {
    std::vector<VMCollectItemDataBaseEntity> items;
    for (const auto& row : db.rows(VMDBServiceCollect::loadStatement())) items.push_back(VMDBServiceCollect::itemFromRow(row));
    platform::dispatch::main_queue()->async([weak, items = std::move(items)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      self->m_allCollects = std::move(items);
      self->updateAllCollects();
    });
  });
}

// The pointer leads into the vector, so an add, a delete or a finished load can invalidate it. Use
// it at once and do not store it.
VMCollectItemDataBaseEntity* VmpCollectManager::find(const std::string& mid) {
  if (!m_allCollects) return nullptr;
  for (auto& item : *m_allCollects)
    if (item.mid == mid) return &item;
  return nullptr;
}

const VMCollectItemDataBaseEntity* VmpCollectManager::findCollect(const std::string& mid) const {
  // The cast only shares the search: find() changes nothing, and the result is const again for the
  // caller.
  return const_cast<VmpCollectManager*>(this)->find(mid);
}

void VmpCollectManager::addCollect(const VMCollectItemDataBaseEntity& item) {
  // A mid that is already in the list leaves everything as it is, including the stored row.
  if (find(item.mid)) return;
  if (!m_allCollects) m_allCollects.emplace();
  m_allCollects->push_back(item);
  updateConfigTime();
  saveToDataBase(item);
  refreshCollectUI();
}

void VmpCollectManager::deleteCollect(const std::string& mid) {
  if (!m_allCollects) return;
  for (auto it = m_allCollects->begin(); it != m_allCollects->end(); ++it) {
    if (it->mid != mid) continue;
    m_allCollects->erase(it);
    updateConfigTime();
    // Sent after the erase, so the count no longer includes the removed favourite.
    setNewCollectNum();
    deleteFromDataBase(mid);
    refreshCollectUI();
    return;
  }
}

// False means that no favourite has this mid, and then nothing is written or refreshed. The flag
// is kept as the text "1" or "0".
bool VmpCollectManager::updateCollectWithMidIsEnd(const std::string& mid, bool isEnd) {
  auto* item = find(mid);
  if (!item) return false;
  item->isEnd = isEnd ? "1" : "0";
  updateInDataBase(*item);
  refreshCollectUI();
  return true;
}

bool VmpCollectManager::updateCollectWithMidIsNew(const std::string& mid, bool isNew,
                                                  const std::optional<std::string>& updateInfo) {
  auto* item = find(mid);
  if (!item) return false;
  // An unset updateInfo leaves the old text in place, whereas a set but empty one overwrites it.
  if (updateInfo) item->updateInfo = *updateInfo;
  item->isNew = isNew;
  setNewCollectNum();
  updateInDataBase(*item);
  refreshCollectUI();
  return true;
}

void VmpCollectManager::saveToDataBase(const VMCollectItemDataBaseEntity& item) {
  VmpDBManager::sharedInstance()->execTableUpdate(VMDBServiceCollect::insertStatement(item));
}

// Writes just the three columns that change after an insert through the update methods. The binds
// follow the order of the marks, so mid comes last.
void VmpCollectManager::updateInDataBase(const VMCollectItemDataBaseEntity& item) {
  VmpDBManager::sharedInstance()->execTableUpdate(
      VmpSqlStatement(std::string("update ") + VmpDbSchema::kCollect +
                          " SET isNew = ?, updateinfo = ?, isEnd = ? WHERE mid = ?",
                      {static_cast<std::int64_t>(item.isNew ? 1 : 0), item.updateInfo, item.isEnd, item.mid}));
}

// The row is updated by mid even when no list is loaded; the copy in memory follows only if there
// is one.
void VmpCollectManager::updateMeidaStillInDatabase(const std::string& mid, const std::string& picture) {
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      std::string("update ") + VmpDbSchema::kCollect + " SET picture = ? WHERE mid = ?", {picture, mid}));
  platform::PlatformLog::diagnostic("favourites: still of " + mid + " refreshed");
  if (!m_allCollects) return;
  for (auto& item : *m_allCollects)
    if (item.mid == mid) item.picture = picture;
}

void VmpCollectManager::deleteFromDataBase(const std::string& mid) { VMDBServiceCollect::deleteOneRecordWithMid(mid); }

void VmpCollectManager::updateConfigTime() {
  // A time already stored is left alone, because updateAllCollects sends it as "ts"; this only
  // supplies a first value.
  if (VMDBServiceCollect::readLastTime()) return;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d",
                static_cast<int>(platform::Clock::current()->wall_now().seconds_since_1970));
  VMDBServiceCollect::writeLastTime(buffer);
}

std::string VmpCollectManager::getAllCollectsMediaId() const {
  if (!m_allCollects) return {};
  return VmpCollectionUpdateService::getMediaIdStringFromArray(*m_allCollects, /*unfinishedOnly=*/true);
}

void VmpCollectManager::updateAllCollects() {
  const std::string ids = getAllCollectsMediaId();
  // An unset list, or one from which no ids are taken, ends here without a request.
  if (ids.empty()) return;
  VmpApiRequest request;
  request.requestKey = kUpdateRequestKey;
  request.requestParaments["ids"] = ids;
  request.requestParaments["ts"] = VMDBServiceCollect::readLastTime().value_or("");
  std::weak_ptr<VmpCollectManager> weak = weak_from_this();
  VmpWebApiPort::asynRequestData(std::move(request), [weak](const VmpApiResult& result) {
    // result is captured by value, since the block runs after the callback that received the
    // reference may have returned.
    platform::dispatch::main_queue()->async([weak, result] {
      if (auto self = weak.lock()) self->requestSucess(result);
    });
  });
}

void VmpCollectManager::requestSucess(const VmpApiResult& result) {
  // A failed or malformed answer leaves the stored time as it was, so the next request sends the
  // same "ts" again.
  if (result.returnType != 0 || !result.returnObj.if_dictionary()) return;
  const pf::Value& answer = result.returnObj;
  if (const pf::Array* medias = answer["medias"].if_array()) {
    for (const auto& media : *medias) {
      // An item without "update" marks its favourite new and keeps its text.
      const pf::Value& updateValue = media["update"];
      const std::optional<std::string> update =
          updateValue.is_nil() ? std::nullopt : std::optional<std::string>(textOf(updateValue));
      // Only the text "0" skips an item. An unset update does not equal "0" and goes on; "12", for
      // example, marks the favourite new and becomes its updateInfo. An id that is not in the list
      // is ignored by the call below.
      if (update == "0") continue;
      updateCollectWithMidIsNew(textOf(media["id"]), true, update);
    }
  }
  const std::string ts = textOf(answer["ts"]);
  // An answer without "ts" must not replace the stored time with empty text.
  if (!ts.empty()) VMDBServiceCollect::writeLastTime(ts);
  setNewCollectNum();
  refreshCollectUI();
}

std::int64_t VmpCollectManager::getNewCollectNums() const {
  if (!m_allCollects) return 0;
  std::int64_t n = 0;
  for (const auto& item : *m_allCollects) n += item.isNew ? 1 : 0;
  return n;
}

void VmpCollectManager::setNewCollectNum() {
  if (auto d = m_delegate.lock()) d->updateCollectNum(getNewCollectNums());
}

void VmpCollectManager::refreshCollectUI() {
  if (auto d = m_refreshDelegate.lock()) d->updateUI();
}

void VmpCollectManager::setUIdelegate(std::weak_ptr<VmpCollectUIdelegate> delegate) {
  m_delegate = std::move(delegate);
  // A new delegate gets the current count at once instead of waiting for the next change.
  setNewCollectNum();
}

void VmpCollectManager::setUIRefreshdelegate(std::weak_ptr<VmpCollectUIRefresgdelegate> delegate) {
  m_refreshDelegate = std::move(delegate);
}

void VmpCollectManager::updateMediaInfo() {
  auto& defaults = VmpAppStores::defaults();
  // A network status other than 1 returns before the key is set, so a later call can still do the
  // work.
  if (!defaults.object(kStillUpdatedKey).is_nil() || VmpWebApiPort::currentNetworkStatus() != 1) return;
  // Set before the requests go out, so further calls return early while the first replies are
  // still pending.
  defaults.set(kStillUpdatedKey, 1);
  // The block on the global queue works on this copy and so never reads m_allCollects, which the
  // main queue may be changing.
  std::vector<std::pair<std::string, std::string>> snapshot;
  if (m_allCollects)
    for (const auto& item : *m_allCollects) {
      snapshot.emplace_back(item.mid, item.mediaModel);
      // The entry also permits retries: handleData repeats a request only for an id found in this
      // map.
      m_mediaStillUpdateRetryNumber[item.mid] = 0;
    }
  std::weak_ptr<VmpCollectManager> weak = weak_from_this();
  platform::dispatch::global_queue()->async([weak, snapshot] {
    auto self = weak.lock();
    if (!self) return;
    for (const auto& [mid, model] : snapshot) self->requestMediaData(mid, model);
  });
}

void VmpCollectManager::requestMediaData(const std::string& mid, const std::string& model) {
  VmpApiRequest request;
  if (model == "mplay") {
    request.requestKey = kMediaProfileKey;
  } else if (model == "vplay") {
    request.requestKey = kVideoProfileKey;
  } else {
    // Other models have no profile request, so their stills stay as they are.
    return;
  }
  request.requestParaments["id"] = mid;
  std::weak_ptr<VmpCollectManager> weak = weak_from_this();
  VmpWebApiPort::asynRequestData(std::move(request), [weak, model](const VmpApiResult& result) {
    platform::dispatch::main_queue()->async([weak, result, model] {
      if (auto self = weak.lock()) self->handleData(result, model);
    });
  });
}

// Runs on the main queue. A returnType of 0 stores the still, 1 may repeat the request, and other
// values end here.
void VmpCollectManager::handleData(const VmpApiResult& result, const std::string& type) {
  if (result.returnType == 0) {
    const pf::Value& profile = result.returnObj;
    if (type == "mplay" || type == "vplay") {
      // Both profiles name their id "id" ("mediaId" in older replies).
      std::string id = textOf(profile["id"]);
      if (id.empty()) id = textOf(profile[type == "mplay" ? "mediaId" : "videoId"]);
      if (!id.empty()) updateMeidaStillInDatabase(id, textOf(profile["still"]));
    }
    refreshCollectUI();
    return;
  }
  if (result.returnType != 1) return;
  // The id comes from the request's own URL, where requestMediaData put it as the "id" parameter.
  const std::string id = getMediaIDFromUrl(result.requestUrl);
  auto it = m_mediaStillUpdateRetryNumber.find(id);
  // The counter starts at 0 and goes up with each repeat, so a favourite gets at most three
  // requests: the first and two retries.
  if (it == m_mediaStillUpdateRetryNumber.end() || it->second >= 2) return;
  ++it->second;
  requestMediaData(id, type);
}

// For the parameters "udid=7&id=42" the result is "42"; a URL without "id" gives empty text.
std::string VmpCollectManager::getMediaIDFromUrl(const std::string& url) {
  // Only a parameter named "id" counts: "cid=" or "udid=" merely contain it.
  return VMUtility_UrlString::getURLParamValueWithKey(url, "id").value_or(std::string());
}
