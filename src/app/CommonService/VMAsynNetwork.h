#pragma once
// Runs the network part of every web-API request on the application's HTTP
// client. A service object hands in a VMRequestEntity and itself as the
// target; the run gets a UUID id at once, the HTTP request starts on the
// runner's serial queue "VMAsynNetwork serialDQ", and when the client reports
// completion or failure the request goes back to the target's NetworkReturn
// on the global queue of default priority: state 0 with the body, 1 with the
// client's error, 2 after a cancellation. Every run is answered at most once:
// it leaves the runner's tables before its target is called. A URL the HTTP
// client refuses (empty or not absolute) is answered once with state 1.
//
// The runner holds the target strongly until the run is answered. All tables
// live on serialDQ; requestData may be called from any thread.

#include "app/CommonService/VMRequestEntity.h"
#include "app/Utility/VmpHttpRequestDelegate.h"
#include "platform/Queue.h"

#include <map>
#include <memory>
#include <string>

class VmpHttpRequest;

// The target side of a run: the service objects.
class NetworkDelegate {
public:
  virtual ~NetworkDelegate() = default;
  virtual void NetworkReturn(const std::shared_ptr<VMRequestEntity>& request) = 0;
};

class VMAsynNetwork : public VmpHttpRequestDelegate, public std::enable_shared_from_this<VMAsynNetwork> {
public:
  static std::shared_ptr<VMAsynNetwork> sharedInstance();

  // Returns the run id at once (also stored as the response's requestID).
  std::string requestData(std::shared_ptr<NetworkDelegate> target, std::shared_ptr<VMRequestEntity> request);
  // Cancels one run: its target receives state 2 and the transfer stops. An id
  // that is not running does nothing. Asynchronous on serialDQ.
  void cancelRequest(const std::string& requestId);
  // Answers every running run whose request may be cancelled with state 2;
  // the transfers go on and their late answers are dropped.
  void cancelAllRequest();
  // Runs in flight (tests). Synchronous on serialDQ.
  size_t runningCount();

  void requestFinished(const std::shared_ptr<VmpHttpRequest>& request) override;
  void requestFailed(const std::shared_ptr<VmpHttpRequest>& request) override;

  static constexpr const char* kNetworkInfoKey = "networkInfo";

private:
  struct Run {
    std::shared_ptr<VmpHttpRequest> http; // null for a refused URL
    std::shared_ptr<VMRequestEntity> request;
  };

  VMAsynNetwork();
  void requestWithLibcurl(const std::string& id, const std::shared_ptr<VMRequestEntity>& request);
  void reqResponse(const std::shared_ptr<VMRequestEntity>& request);
  std::shared_ptr<VMRequestEntity> requestOf(const std::shared_ptr<VmpHttpRequest>& http) const;

  const std::shared_ptr<platform::dispatch::Queue> m_serialDQ;
  // Touched only on m_serialDQ.
  std::map<std::string, Run> m_networkInfoDic;
  std::map<std::string, std::shared_ptr<NetworkDelegate>> m_targetDic;
};
