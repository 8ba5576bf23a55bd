/*
 * Keeps the booked live programmes in step between an optional in-memory list and their table.
 * Reads are answered from the list alone; changes go to the list first, where one exists, and then
 * as a bound statement to the database manager. loadAllLiveOrders creates the list, so it has to
 * run before the read methods can report stored bookings. One shared instance, guarded by a mutex,
 * carries this state.
 */
#include "app/CommonService/Database/VmpDBServiceLive.h"

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Database/VmpDbSchema.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <mutex>

namespace {

// A std::string rather than the schema's char pointer, so that the + chains below can join it to
// string literals.
const std::string kDbServiceLiveTable = VmpDbSchema::kLiveOrder;

// Allocated once and not destroyed, so a call made while static destructors run at exit still
// finds a valid mutex; the slot below is kept the same way.
std::mutex& dbServiceLiveSharedMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VmpDBServiceLive>& dbServiceLiveSharedSlot() {
  static auto* s = new std::shared_ptr<VmpDBServiceLive>();
  return *s;
}

} // namespace

std::shared_ptr<VmpDBServiceLive> VmpDBServiceLive::shareInstance() {
  std::lock_guard lock(dbServiceLiveSharedMutex());
  auto& slot = dbServiceLiveSharedSlot();
  // The constructor is private, which rules out make_shared. Handing the pointer to a shared_ptr
  // here is also what makes weak_from_this work in loadAllLiveOrders.
  if (!slot) slot.reset(new VmpDBServiceLive());
  return slot;
}

void VmpDBServiceLive::releaseInstance() {
  std::lock_guard lock(dbServiceLiveSharedMutex());
  // Drops only the slot's reference: callers still holding the instance keep it alive. The next
  // shareInstance builds a new one that has no list until it is loaded.
  dbServiceLiveSharedSlot().reset();
}

void VmpDBServiceLive::loadAllLiveOrders() {
  std::weak_ptr<VmpDBServiceLive> weak = weak_from_this();
  VmpDBManager::sharedInstance()->asynInDatabase([weak](VmpDatabase& db) {
    std::vector<VmpLiveProgramRecord> programs;
    // A failed query yields no rows here, so it ends in an empty list that counts as loaded. The
    // timestamp column is text, so the order is by characters: "1000" comes before "900".
    for (const auto& row : db.rows(
             "select programid, liveid,livename, timestamp, endtimestamp,time, name, status from " +
             kDbServiceLiveTable + " ORDER BY timestamp ASC")) {
      VmpLiveProgramRecord p;
      p.programID = row.stringForColumn("programid");
      p.liveID = row.stringForColumn("liveid");
      p.liveName = row.stringForColumn("livename");
      p.timestamp = row.stringForColumn("timestamp");
      p.endtimestamp = row.stringForColumn("endtimestamp");
      p.time = row.stringForColumn("time");
      p.name = row.stringForColumn("name");
      p.status = row.stringForColumn("status");
      programs.push_back(std::move(p));
    }
    // The list belongs to the main queue, so the finished rows are moved there. The lambda is
    // mutable because a captured vector could otherwise only be copied out; if the instance is
    // gone by then, the rows are dropped.
    platform::dispatch::main_queue()->async([weak, programs = std::move(programs)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      self->m_allLiveOrder = std::move(programs);
    });
  });
}

bool VmpDBServiceLive::isExistingRecord(const std::string& programId) const {
  if (!m_allLiveOrder) return false;
  const auto& list = *m_allLiveOrder;
  return std::any_of(list.begin(), list.end(), [&](const VmpLiveProgramRecord& p) { return p.programID == programId; });
}

bool VmpDBServiceLive::insertOrUpdateDataToTable(const VmpLiveProgramRecord& program) {
  return isExistingRecord(program.programID) ? updateToTable(program) : insertToTable(program);
}

bool VmpDBServiceLive::insertToTable(const VmpLiveProgramRecord& p) {
  // Appended at the end, whatever its start time; the order by timestamp returns with the next
  // load.
  if (m_allLiveOrder) m_allLiveOrder->push_back(p);
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      "INSERT INTO " + kDbServiceLiveTable +
          "(programid,liveid,livename,timestamp,endtimestamp,time,name, status) VALUES "
          "(?,?,?,?,?,?,?,?)",
      {p.programID, p.liveID, p.liveName, p.timestamp, p.endtimestamp, p.time, p.name, p.status}));
  return true;
}

bool VmpDBServiceLive::updateToTable(const VmpLiveProgramRecord& p) {
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      "update " + kDbServiceLiveTable +
          " SET liveid =?, livename = ?, timestamp =?, endtimestamp = ? ,time =?, name =?, status "
          "=? where programid = ? ",
      {p.liveID, p.liveName, p.timestamp, p.endtimestamp, p.time, p.name, p.status, p.programID}));
  return true;
}

bool VmpDBServiceLive::deleteOneRecordWithProgramId(const VmpLiveProgramRecord& program) {
  if (m_allLiveOrder) {
    auto& list = *m_allLiveOrder;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const VmpLiveProgramRecord& p) { return p.programID == program.programID; });
    if (it != list.end()) list.erase(it);
  }
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      "DELETE FROM " + kDbServiceLiveTable + " WHERE programid =?", {program.programID}));
  return true;
}

std::vector<VmpLiveProgramRecord> VmpDBServiceLive::querryAllRecords() const {
  // Returns a copy, so later bookings don't change what the caller holds. Not loaded and loaded
  // without bookings both give an empty vector; isLoaded tells them apart.
  return m_allLiveOrder ? *m_allLiveOrder : std::vector<VmpLiveProgramRecord>();
}

size_t VmpDBServiceLive::countAllRecords() const { return querryAllRecords().size(); }
