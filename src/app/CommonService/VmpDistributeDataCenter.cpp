/*
 * Keeps one registry of network runs by request key, guarded in two ways: a mutex covers the
 * creation and release of the shared instance, and blocks on a serial queue do all the work on the
 * map. Writers queue a block and return at once; readers wait for the blocks queued before theirs
 * and copy the ids out, so no caller holds a reference into the map.
 */
#include "app/CommonService/VmpDistributeDataCenter.h"

#include "platform/Dispatch.h"

#include <mutex>

namespace {

std::mutex& distributeDataCenterInstanceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<VmpDistributeDataCenter>& distributeDataCenterInstanceSlot() {
  static std::shared_ptr<VmpDistributeDataCenter> slot;
  return slot;
}

} // namespace

std::shared_ptr<VmpDistributeDataCenter> VmpDistributeDataCenter::sharedInstance() {
  std::lock_guard lock(distributeDataCenterInstanceMutex());
  auto& slot = distributeDataCenterInstanceSlot();
  // The constructor is private, so make_shared could not reach it. The shared_ptr must own the
  // object before a writer calls shared_from_this().
  if (!slot) slot.reset(new VmpDistributeDataCenter());
  return slot;
}

// Drops only the slot's reference: callers and queued blocks that hold the old object keep it
// alive, and the next sharedInstance() starts with an empty registry and isAppAudit off.
void VmpDistributeDataCenter::releaseInstance() {
  std::lock_guard lock(distributeDataCenterInstanceMutex());
  distributeDataCenterInstanceSlot().reset();
}

VmpDistributeDataCenter::VmpDistributeDataCenter()
    : m_serialDQ(platform::dispatch::create_serial_queue("VmpDistributeDataCenter serialDQ")) {}

void VmpDistributeDataCenter::AddNetworkRequestingData(uint64_t key, const std::string& runId) {
  if (runId.empty()) return;
  // `self` keeps the object alive until the block has run. operator[] makes the key's set on its
  // first run, and a repeated id stays one entry.
  m_serialDQ->async([self = shared_from_this(), key, runId] { self->m_requestingDataDic[key].insert(runId); });
}

std::vector<std::string> VmpDistributeDataCenter::networkRequestingData(uint64_t key) {
  std::vector<std::string> out;
  m_serialDQ->sync([&] {
    auto it = m_requestingDataDic.find(key);
    // find() rather than operator[], so that asking for an unknown key does not add it.
    if (it != m_requestingDataDic.end()) out.assign(it->second.begin(), it->second.end());
  });
  return out;
}

void VmpDistributeDataCenter::RemoveNetworkRequestingData(uint64_t key, const std::string& runId) {
  m_serialDQ->async([self = shared_from_this(), key, runId] {
    auto& dic = self->m_requestingDataDic;
    auto it = dic.find(key);
    if (it == dic.end()) return;
    it->second.erase(runId);
    // With runs {a, b}, removing a leaves {b} and removing b drops the key, so
    // networkRequestingDatas() lists no key without runs.
    if (it->second.empty()) dic.erase(it);
  });
}

void VmpDistributeDataCenter::RemoveNetworkRequestingData(uint64_t key) {
  m_serialDQ->async([self = shared_from_this(), key] { self->m_requestingDataDic.erase(key); });
}

void VmpDistributeDataCenter::RemoveAllNetworkRequestingData() {
  m_serialDQ->async([self = shared_from_this()] { self->m_requestingDataDic.clear(); });
}

std::map<uint64_t, std::vector<std::string>> VmpDistributeDataCenter::networkRequestingDatas() {
  std::map<uint64_t, std::vector<std::string>> out;
  m_serialDQ->sync([&] {
    for (const auto& [key, ids] : m_requestingDataDic) out[key].assign(ids.begin(), ids.end());
  });
  return out;
}
