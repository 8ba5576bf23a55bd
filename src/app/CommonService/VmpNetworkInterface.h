#pragma once
// The one entry point of web-API requests. A caller names a request by its
// key, passes query parameters, optional POST form parameters and per-call
// overrides, and receives the outcome in a completion block: once (a network
// answer, a failure, a cancellation or a fresh cached answer) or twice (a
// stale cached answer, then the network's). The block never runs on the main
// queue: a cached answer arrives on "NetworkInterfaceQueue", the others on
// the global queue of default priority. A key the table does not hold, or
// whose distribute class nobody registered, is dropped without a call.
//
// Review mode (VmpDistributeDataCenter::isAppAudit): a table URL containing
// "http://p" has its first nine characters replaced by "http://px", which
// sends it to the review-mode host; a caller's "requestUrl" or "absoluteUrl"
// is used unchanged.
//
// Cancellation: cancelRequestData(key) cancels the runs of every running
// request of that key and drops their blocks, so their callers hear nothing
// more.
//
// An entity class the table names but no code has registered yet loads as a
// plain VMEntityBase (the payload is still in originData).
//
// Thread-safe; calls return at once.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "platform/Queue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VMDistributeBase;

class VmpNetworkInterface : public std::enable_shared_from_this<VmpNetworkInterface> {
public:
  using CompleteBlock = std::function<void(const VMDisToUIDelegateEntity&)>;

  static std::shared_ptr<VmpNetworkInterface> sharedInstance();
  static void releaseInstance();

  void asynRequestData(uint64_t key, std::optional<pf::Dictionary> query, std::optional<pf::Dictionary> post,
                       std::optional<pf::Dictionary> other, CompleteBlock block);
  void asynRequestData(uint64_t key, std::optional<pf::Dictionary> query, std::optional<pf::Dictionary> other,
                       CompleteBlock block) {
    asynRequestData(key, std::move(query), std::nullopt, std::move(other), std::move(block));
  }
  void cancelRequestData(uint64_t key);

  // Requests whose distribute object is still registered (tests).
  size_t runningRequestCount() const;
  // Waits until every block submitted to the interface queue so far has run (tests).
  void drainQueue();

  // The URL a table URL is sent to in review mode.
  static std::string reviewUrl(const std::string& url);

private:
  VmpNetworkInterface();
  void send(uint64_t key, const std::optional<pf::Dictionary>& query, const std::optional<pf::Dictionary>& post,
            pf::Dictionary other, CompleteBlock block);

  const std::shared_ptr<platform::dispatch::Queue> m_requestQueue;
  mutable std::mutex m_mutex;
  // Request key text -> its distribute object; guarded by m_mutex.
  std::multimap<std::string, std::shared_ptr<VMDistributeBase>> m_requestList;
};
