/*
 * Keeps the list of subscribed sites in memory and mirrors its changes to one table through the
 * shared VmpDBManager. The public calls that use the list first make sure it has been read, then
 * change the list and queue the matching insert or delete. Lookups are answered from memory alone.
 * The mutex guards only the shared instance's slot, not the list.
 */
#include "app/CommonService/Database/VmpSubscribeDBManager.h"

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Database/VmpDbSchema.h"

#include <algorithm>
#include <mutex>

namespace {

const std::string kSubscribeDbManagerTable = VmpDbSchema::kSubscribe;

std::mutex& subscribeDbManagerSharedMutex() {
  // Never deleted, so the mutex is still usable by code that runs while static objects are
  // destroyed at exit.
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VmpSubscribeDBManager>& subscribeDbManagerSharedSlot() {
  static auto* s = new std::shared_ptr<VmpSubscribeDBManager>();
  return *s;
}

} // namespace

std::shared_ptr<VmpSubscribeDBManager> VmpSubscribeDBManager::sharedInstance() {
  std::lock_guard lock(subscribeDbManagerSharedMutex());
  auto& slot = subscribeDbManagerSharedSlot();
  // The constructor is private, which rules out std::make_shared here.
  if (!slot) slot.reset(new VmpSubscribeDBManager());
  return slot;
}

void VmpSubscribeDBManager::releaseInstance() {
  std::lock_guard lock(subscribeDbManagerSharedMutex());
  // Callers that still hold the old pointer keep that object alive; the next sharedInstance makes
  // a new one that reads the table again.
  subscribeDbManagerSharedSlot().reset();
}

void VmpSubscribeDBManager::loadData() {
  const auto rows = VmpDBManager::sharedInstance()->executeQuery(
      "select sid, name, icon, background1, background2, aword, subscribe_num, create_time, "
      "update_time from " +
      kSubscribeDbManagerTable + " ORDER BY update_time");
  std::vector<VmpSubscribeRecord> sites;
  for (const auto& row : rows) {
    VmpSubscribeRecord s;
    s.sid = row.stringForColumn("sid");
    s.name = row.stringForColumn("name");
    s.icon = row.stringForColumn("icon");
    s.background1 = row.stringForColumn("background1");
    s.background2 = row.stringForColumn("background2");
    s.aword = row.stringForColumn("aword");
    s.subscribe_num = row.stringForColumn("subscribe_num");
    s.create_time = row.stringForColumn("create_time");
    s.update_time = row.stringForColumn("update_time");
    sites.push_back(std::move(s));
  }
  m_allSubscribe = std::move(sites);
  // Set even when the table had no rows, so an empty list is not read again at each call.
  m_loaded = true;
}

// The table is read on first use: with the list starting empty at every
// launch, a site subscribed in an earlier launch read as not subscribed and
// could not be unsubscribed.
void VmpSubscribeDBManager::ensureLoaded() {
  if (!m_loaded) loadData();
}

void VmpSubscribeDBManager::book(const VmpSubscribeRecord& site, bool isBooked) {
  if (isBooked) {
    add(site);
  } else {
    remove(site.sid);
  }
}

void VmpSubscribeDBManager::add(const VmpSubscribeRecord& site) {
  // A site without an id could not be found or removed by id, so it is not taken.
  if (site.sid.empty()) return;
  ensureLoaded();
  // A site listed already is listed again, in front (find answers the newest).
  m_allSubscribe.insert(m_allSubscribe.begin(), site);
  saveToDataBase(site);
}

void VmpSubscribeDBManager::remove(const std::string& sid) {
  ensureLoaded();
  // The search runs from the front, so of two listings with one sid the newer goes.
  const auto found = std::find_if(m_allSubscribe.begin(), m_allSubscribe.end(),
                                  [&](const VmpSubscribeRecord& s) { return s.sid == sid; });
  if (found == m_allSubscribe.end()) return;
  m_allSubscribe.erase(found);
  removeFromDataBase(sid);
}

std::optional<VmpSubscribeRecord> VmpSubscribeDBManager::find(const std::string& sid) {
  ensureLoaded();
  for (const auto& s : m_allSubscribe)
    if (s.sid == sid) return s;
  return std::nullopt;
}

bool VmpSubscribeDBManager::haveBooked() {
  ensureLoaded();
  return !m_allSubscribe.empty();
}

// The reference points at the live list: a later add or remove changes what it shows and may
// invalidate iterators into it.
const std::vector<VmpSubscribeRecord>& VmpSubscribeDBManager::allSubscribe() {
  ensureLoaded();
  return m_allSubscribe;
}

void VmpSubscribeDBManager::setAllSubscribe(const std::vector<VmpSubscribeRecord>& sites) {
  ensureLoaded();
  // Deletes are queued before the inserts. A site in both sets would otherwise meet its old row,
  // and its new one would be refused or deleted.
  for (const auto& s : m_allSubscribe) removeFromDataBase(s.sid);
  for (const auto& s : sites) saveToDataBase(s);
  // Assigned last, because the argument may be the reference that allSubscribe returned.
  m_allSubscribe = sites;
}

void VmpSubscribeDBManager::saveToDataBase(const VmpSubscribeRecord& s) {
  // A plain INSERT: for a sid already stored the table keeps the earlier row.
  VmpDBManager::sharedInstance()->execTableUpdate(
      VmpSqlStatement("INSERT INTO " + kSubscribeDbManagerTable +
                          "(sid, name, icon, background1, background2, aword, subscribe_num, "
                          "create_time, update_time) "
                          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {s.sid, s.name, s.icon, s.background1, s.background2, s.aword,
                       s.subscribe_num, s.create_time, s.update_time}));
}

void VmpSubscribeDBManager::removeFromDataBase(const std::string& sid) {
  VmpDBManager::sharedInstance()->execTableUpdate(
      VmpSqlStatement("DELETE FROM " + kSubscribeDbManagerTable + " WHERE sid =?", {sid}));
}
