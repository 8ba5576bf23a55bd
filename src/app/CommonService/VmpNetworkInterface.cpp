/*
 * Takes a request key through to a running request. A call is queued, its key is looked up in the
 * request table, the caller's overrides are merged with the table's entry, and a new distribute
 * object is listed and started. The list, guarded by m_mutex, is shared by sending, by the end of
 * a request and by cancellation. Sends may run side by side on the concurrent queue, while a
 * cancellation is a barrier between them.
 */
#include "app/CommonService/VmpNetworkInterface.h"

#include "app/CommonService/VMDistributeBase.h"
#include "app/CommonService/VmpDistributeDataCenter.h"
#include "app/CommonService/VmpEntityCatalogue.h"
#include "app/CommonService/VmpNetworkRequestMap.h"
#include "app/Utility/VMLog.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "platform/Dispatch.h"

#include <set>

namespace {

std::mutex& networkInterfaceInstanceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<VmpNetworkInterface>& networkInterfaceInstanceSlot() {
  static std::shared_ptr<VmpNetworkInterface> slot;
  return slot;
}

// Falls back to VMEntityBase, so the result is never null and send can call name() on it directly.
// The set of reported names limits the log to one message for each unknown class, and its mutex is
// needed because sends can run at the same time.
const VMEntityClass* resolveEntityClass(const std::string& name) {
  if (const VMEntityClass* cls = VMEntityRegistry::find(name)) return cls;
  static std::mutex mutex;
  static std::set<std::string> reported;
  {
    std::lock_guard lock(mutex);
    if (reported.insert(name).second) {
      VMLog("web API: entity class %1% is not built; its replies load as VMEntityBase", name);
    }
  }
  return &VMEntityBase::entityClass();
}

} // namespace

std::shared_ptr<VmpNetworkInterface> VmpNetworkInterface::sharedInstance() {
  std::lock_guard lock(networkInterfaceInstanceMutex());
  auto& slot = networkInterfaceInstanceSlot();
  if (!slot) slot.reset(new VmpNetworkInterface());
  return slot;
}

void VmpNetworkInterface::releaseInstance() {
  std::lock_guard lock(networkInterfaceInstanceMutex());
  // Drops only the slot's reference. Blocks already queued hold the old object until they have
  // run, and the next sharedInstance call makes a new one with its own queue and an empty list.
  networkInterfaceInstanceSlot().reset();
}

VmpNetworkInterface::VmpNetworkInterface()
    : m_requestQueue(platform::dispatch::create_concurrent_queue("NetworkInterfaceQueue")) {
  // Done in the constructor so that the registrations are made before the first send looks up a
  // class name.
  VmpEntityCatalogue::registerAll();
}

std::string VmpNetworkInterface::reviewUrl(const std::string& url) {
  // Shorter than nine characters, cutting the first nine threw (a crash).
  if (url.find("http://p") == std::string::npos || url.size() < 9) return url;
  // The ninth character is lost, not kept: a host written pabc becomes pxbc.
  return "http://px" + url.substr(9);
}

void VmpNetworkInterface::asynRequestData(uint64_t key, std::optional<pf::Dictionary> query,
                                          std::optional<pf::Dictionary> post, std::optional<pf::Dictionary> other,
                                          CompleteBlock block) {
  pf::Dictionary overrides = other.value_or(pf::Dictionary{});
  // The block holds a strong reference, so the interface outlives a releaseInstance call made
  // before the block runs.
  m_requestQueue->async([self = shared_from_this(), key, query = std::move(query), post = std::move(post),
                         overrides = std::move(overrides), block = std::move(block)]() mutable {
    self->send(key, query, post, std::move(overrides), std::move(block));
  });
}

void VmpNetworkInterface::send(uint64_t key, const std::optional<pf::Dictionary>& query,
                               const std::optional<pf::Dictionary>& post, pf::Dictionary other, CompleteBlock block) {
  const auto body = VmpNetworkRequestMap::sharedInstance()->getRequestBody(key);
  if (!body) return;
  auto distribute = VMDistributeBase::make(body->distributeClass);
  if (!distribute) return;
  // A service class passed by the caller wins over the table's; with neither, the entry stays
  // absent.
  if (body->serviceClass && other.find("serviceClass") == other.end()) other["serviceClass"] = *body->serviceClass;
  std::string url = body->requestUrl;
  if (VmpDistributeDataCenter::sharedInstance()->isAppAudit()) url = reviewUrl(url);
  if (other.find("requestUrl") == other.end()) other["requestUrl"] = url;
  // An override that is not text counts as missing and the table's class is used. Either way the
  // name stored is that of a resolved class.
  if (auto it = other.find("returnClass"); it == other.end() || !it->second.if_string()) {
    other["returnClass"] = resolveEntityClass(body->entityClass)->name();
  } else {
    other["returnClass"] = resolveEntityClass(*it->second.if_string())->name();
  }
  // A textual "absoluteUrl" takes precedence over "requestUrl" as the base of the request key. The
  // query is joined to it, so the same key with other parameters gets another key text.
  const pf::Value& absolute = other["absoluteUrl"];
  const std::string base = absolute.if_string() ? *absolute.if_string() : other["requestUrl"].to_string();
  const std::string requestKey = VMUtility_UrlString::urlWithJointUrl(base, query.value_or(pf::Dictionary{}));
  other["requestKey"] = requestKey;

  // Must precede the listing, because cancelRequestData compares this type on every listed object.
  distribute->setRequestType(key);
  {
    std::lock_guard lock(m_mutex);
    // A request with the same key text stands beside the earlier entry, not
    // in its place: the list is all that keeps a distribute object alive
    // while it is on the network, and a replaced one never answered its
    // caller (the home page, asked again while its first answer was on the
    // way, kept its waiting mask over the screen for good).
    m_requestList.emplace(requestKey, distribute);
  }
  distribute->setNetworkCompleteBlock(std::move(block));
  std::weak_ptr<VmpNetworkInterface> weak = weak_from_this();
  std::weak_ptr<VMDistributeBase> weakDistribute = distribute;
  // Both captures are weak. A strong reference to the distribute object inside its own block would
  // be a cycle that keeps it alive after its entry is gone.
  distribute->setAssistantBlock([weak, weakDistribute](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->m_mutex);
    // Only this request's own entry goes: a later request with the same text
    // keeps its entry when this one ends.
    auto range = self->m_requestList.equal_range(text);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == weakDistribute.lock()) {
        self->m_requestList.erase(it);
        break;
      }
    }
  });
  // Comes last, so the entry and both blocks are in place before an answer can arrive. The mutex
  // is already released here: the assistant block locks it too, and std::mutex cannot be locked
  // twice by one thread.
  distribute->asynSendRequestByParaments(key, query, post, other);
}

void VmpNetworkInterface::cancelRequestData(uint64_t key) {
  // As a barrier this waits for the sends queued earlier, so their entries are in the list to be
  // found, and sends queued later are not touched.
  m_requestQueue->barrier_async([self = shared_from_this(), key] {
    // Keeps the objects alive once their list entries are erased.
    std::vector<std::shared_ptr<VMDistributeBase>> found;
    {
      std::lock_guard lock(self->m_mutex);
      for (auto it = self->m_requestList.begin(); it != self->m_requestList.end();) {
        if (it->second->requestType() == key) {
          found.push_back(it->second);
          it = self->m_requestList.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Every block is dropped before the cancellation starts, so its outcome is not reported to the
    // callers. This happens outside the lock, on objects the list no longer holds.
    for (const auto& distribute : found) distribute->clearBlocks();
    // The cancellation goes by key, so it is issued once through the first object and not repeated
    // for the others.
    if (!found.empty()) found.front()->cancelRequest(key);
  });
}

size_t VmpNetworkInterface::runningRequestCount() const {
  std::lock_guard lock(m_mutex);
  return m_requestList.size();
}

void VmpNetworkInterface::drainQueue() {
  // Waits for the queued blocks only; a request they started may still be listed afterwards.
  // Calling this from a block on the same queue would wait for itself.
  m_requestQueue->barrier_sync([] {});
}
