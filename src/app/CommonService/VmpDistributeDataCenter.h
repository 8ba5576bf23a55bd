#pragma once
// The web-API layer's shared switches and its running-request registry.
// `isAppAudit` (review mode) sends the API's requests to the review-mode
// hosts; it is set from any thread and read by each request as it starts.
// The registry maps a request key to the ids of its network runs, so that a
// key can be cancelled: a run is recorded when it is sent and forgotten when
// it is answered.
//
// The registry lives on the serial queue "VmpDistributeDataCenter serialDQ":
// writes are asynchronous, reads synchronous (a read after a write from the
// same thread sees it). REQUIRES: reads are not issued from that queue.

#include "platform/Queue.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class VmpDistributeDataCenter : public std::enable_shared_from_this<VmpDistributeDataCenter> {
public:
  static std::shared_ptr<VmpDistributeDataCenter> sharedInstance();
  static void releaseInstance();

  bool isAppAudit() const { return m_isAppAudit.load(); }
  void setIsAppAudit(bool audit) { m_isAppAudit.store(audit); }

  // Records one run of `key` (an empty id is ignored).
  void AddNetworkRequestingData(uint64_t key, const std::string& runId);
  // The run ids of `key` (empty when none).
  std::vector<std::string> networkRequestingData(uint64_t key);
  // Forgets one run of `key`; the key goes when it has none left.
  void RemoveNetworkRequestingData(uint64_t key, const std::string& runId);
  // Forgets every run of `key`.
  void RemoveNetworkRequestingData(uint64_t key);
  void RemoveAllNetworkRequestingData();
  // A copy of the whole registry.
  std::map<uint64_t, std::vector<std::string>> networkRequestingDatas();

private:
  VmpDistributeDataCenter();

  std::atomic<bool> m_isAppAudit{false};
  const std::shared_ptr<platform::dispatch::Queue> m_serialDQ;
  std::map<uint64_t, std::set<std::string>> m_requestingDataDic; // only on m_serialDQ
};
