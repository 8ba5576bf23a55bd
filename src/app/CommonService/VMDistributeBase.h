#pragma once
// A distribute object carries one request between the network interface and
// a service object: it applies the HTTP-cache rules (a fresh cached answer
// ends the request; a stale one is delivered first and the network's answer
// after it), starts the network run, turns each outcome into the caller's
// VMDisToUIDelegateEntity and calls the caller's block. When the request
// ends (a network delivery, failure or cancellation, or a fresh cached
// answer) it releases the block and calls the assistant block once with the
// request key text, which drops the interface's registry entry.
//
// Runs are recorded in VmpDistributeDataCenter under the request key, so
// cancelRequest(key) reaches them; a cancelled caller whose blocks were
// cleared receives nothing.
//
// Distribute classes are chosen by name (registerClass / make).
//
// Threads: set-up and cached deliveries on the interface's queue, network
// deliveries on a global queue; the blocks are guarded by a mutex and called
// outside it. Owned by the interface's registry; requests refer back weakly.

#include "app/CommonService/VMBaseRequestEntity.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VMResponseEntity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VMDistributeBase : public RequestDelegate, public std::enable_shared_from_this<VMDistributeBase> {
public:
  using CompleteBlock = std::function<void(const VMDisToUIDelegateEntity&)>;
  using AssistantBlock = std::function<void(const std::string& requestKey)>;
  using Factory = std::function<std::shared_ptr<VMDistributeBase>()>;

  static void registerClass(const std::string& name, Factory factory);
  static std::shared_ptr<VMDistributeBase> make(const std::string& name);

  ~VMDistributeBase() override = default;

  uint64_t requestType() const { return m_requestType; }
  void setRequestType(uint64_t key) { m_requestType = key; }
  void setNetworkCompleteBlock(CompleteBlock block);
  void setAssistantBlock(AssistantBlock block);
  // Drops both blocks: nothing more reaches the caller.
  void clearBlocks();
  bool requestIsFinished() const;
  std::shared_ptr<VMBaseRequestEntity> lastRequestEntity() const;

  // Builds the request from the caller's parameters and overrides; empty here.
  virtual void asynSendRequestByParaments(uint64_t key, const std::optional<pf::Dictionary>& query,
                                          const std::optional<pf::Dictionary>& post, const pf::Dictionary& other);
  // Completes absoluteUrl from requestUrl and the query, remembers the
  // request for retryLastRequest, becomes its delegate, then requestData.
  void askInfoWithRequestEntity(const std::shared_ptr<VMBaseRequestEntity>& request);
  // The cache-first dispatch.
  void requestData(const std::shared_ptr<VMBaseRequestEntity>& request);
  void RequestFinish(const std::shared_ptr<VMResponseEntity>& response) override;
  void doCallBackFun(VMDisToUIDelegateEntity result);
  void retryLastRequest();
  // Cancels every recorded run of `key` and forgets them.
  void cancelRequest(uint64_t key);
  // Cancels every recorded run of every key.
  void cancelAllRequest();

protected:
  virtual void requestSuccessOperation(const VMResponseEntity&) {}
  virtual void requestFailedOperation(const VMResponseEntity&) {}
  virtual void requestCanceledOperation(const VMResponseEntity&) {}

private:
  void endRequest(const std::string& requestKey);

  uint64_t m_requestType = 0; // set by the interface before the request starts
  mutable std::mutex m_mutex;
  std::shared_ptr<VMBaseRequestEntity> m_lastRequestEntity; // guarded by m_mutex
  CompleteBlock m_networkCompleteBlock;                     // guarded by m_mutex
  AssistantBlock m_assistantBlock;                          // guarded by m_mutex
  bool m_requestIsFinished = false;                         // guarded by m_mutex
};
