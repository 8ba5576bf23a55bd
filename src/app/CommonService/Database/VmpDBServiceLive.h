#pragma once
// The booked live programmes: a list in memory (loaded once at start-up,
// ascending by start time text) and the table VMLiveOrder, one row per
// programme id. Until the start-up load has finished there is no list: a
// booking made then reaches the table only, and the load's rows replace the
// list.
//
// Booking a programme that is booked already updates its row; the listed
// entry keeps the values of its first booking (the reminder service reads
// the list as it was when the reminder was scheduled).
//
// Threads: used on the main queue; table writes run later, in call order,
// on the database queue.

#include "app/CommonService/Database/VMDBServiceBase.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One booked programme (the programme record of the live guide).
struct VmpLiveProgramRecord {
  std::string programID;
  std::string liveID;
  std::string liveName;
  std::string timestamp;    // start time as the guide gives it
  std::string endtimestamp; // end time, Unix seconds as text
  std::string time;         // start time as shown
  std::string name;
  std::string status;
  bool operator==(const VmpLiveProgramRecord&) const = default;
};

class VmpDBServiceLive : public VMDBServiceBase, public std::enable_shared_from_this<VmpDBServiceLive> {
public:
  static std::shared_ptr<VmpDBServiceLive> shareInstance();
  static void releaseInstance();

  // Start-up: reads the table, then on the main queue the rows become the list.
  void loadAllLiveOrders();
  bool isExistingRecord(const std::string& programId) const;
  bool insertOrUpdateDataToTable(const VmpLiveProgramRecord& program);
  bool insertToTable(const VmpLiveProgramRecord& program);
  bool updateToTable(const VmpLiveProgramRecord& program);
  // Removes the listed programme of that id and deletes its row in any case.
  bool deleteOneRecordWithProgramId(const VmpLiveProgramRecord& program);
  std::vector<VmpLiveProgramRecord> querryAllRecords() const;
  size_t countAllRecords() const;
  // False until the start-up load has finished.
  bool isLoaded() const { return m_allLiveOrder.has_value(); }

private:
  VmpDBServiceLive() = default;

  // Main queue only.
  std::optional<std::vector<VmpLiveProgramRecord>> m_allLiveOrder;
};
