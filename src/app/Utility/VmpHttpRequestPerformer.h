#pragma once
// Runs the transfers of VmpHttpRequest on libcurl. Keeps at most
// maxConcurrentOperationCount requests in flight (5 by default); the others
// wait in three priority lists (high, normal, low; first in, first out in
// each) and start one by one as running ones end. One easy handle per
// transfer, set up from the request's configuration; failed attempts are
// retried at once (time-outs, or any failure with alwaysRetryWhenFailed).
//
// Time-outs and the low-speed check run on the platform clock, so tests move
// them with a ManualClock; the transfer polls libcurl and is woken by those
// deadlines and by cancel().
//
// The shared performer (shared()) performs every transfer (performSync) and
// schedules every request started without a VmpHttpRequestQueue; each queue
// has a performer of its own for its limit and lists. The cookie file
// ("VmpCookie.txt" in Documents) is read under a shared lock by every
// transfer that asks for cookies and rewritten by libcurl, exclusively, when
// its handle is cleaned up.
//
// Environment proxy variables are never used: the only proxy is the one set
// with setSystemProxy (off by default). setConnectTo redirects host:port pairs
// (libcurl's connect-to) for every transfer, so that any endpoint can be
// pointed at a local stand-in.
//
// Thread-safe: performAsync from any thread; the in-flight count and the
// wait lists change under one lock.

#include "platform/Queue.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VmpHttpRequest;

struct VmpHttpProxySetting {
  bool enabled = false;
  std::string host;
  int64_t port = 0;
};

class VmpHttpRequestPerformer : public std::enable_shared_from_this<VmpHttpRequestPerformer> {
public:
  static constexpr int64_t kDefaultMaxConcurrentOperationCount = 5;

  // The process's performer, created on first use.
  static std::shared_ptr<VmpHttpRequestPerformer> shared();
  static std::shared_ptr<VmpHttpRequestPerformer> create();

  // Schedules `request` (null is ignored); returns at once.
  void performAsync(std::shared_ptr<VmpHttpRequest> request);
  // Runs the transfer on the calling thread; libcurl's code of the last
  // attempt, CURLE_FAILED_INIT for a null request.
  int performSync(VmpHttpRequest* request);

  int64_t maxConcurrentOperationCount() const;
  // A raised limit takes effect as running requests end.
  void setMaxConcurrentOperationCount(int64_t count);
  // Requests in flight and waiting (consistent snapshot).
  int64_t concurrentCount() const;
  size_t waitRequestsCount() const;

  // The cookie file of every transfer with useCookiePersistence.
  static std::string cookieFilePath();
  // Waits until every pending cookie-file write has been done.
  static void flushCookies();
  // Forgets every cookie (logging out): removes the cookie file once the
  // pending writes are done; transfers under way do not write the cookies
  // they started with back into it.
  static void clearCookies();

  // Process-wide transfer settings (see above). Any thread.
  static void setSystemProxy(VmpHttpProxySetting proxy);
  static VmpHttpProxySetting systemProxy();
  // Entries "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"; empty clears.
  static void setConnectTo(std::vector<std::string> entries);
  static std::vector<std::string> connectTo();

  // The lines of a cookie file that are cookies (neither empty nor comments).
  static std::vector<std::string> cookieLines(std::string_view fileText);

private:
  VmpHttpRequestPerformer();

  void performRequestOnQueue(std::shared_ptr<VmpHttpRequest> request);
  void pushRequest(std::shared_ptr<VmpHttpRequest> request);
  std::shared_ptr<VmpHttpRequest> popRequest();
  void requestEnded();

  const std::shared_ptr<platform::dispatch::Queue> m_requestQueue;    // "com.velmorin.httprequest"

  // The in-flight count and the wait lists change only under m_mutex.
  mutable std::mutex m_mutex;
  int64_t m_concurrentCount = 0;                                     // guarded by m_mutex
  int64_t m_maxConcurrentOperationCount = kDefaultMaxConcurrentOperationCount; // guarded by m_mutex
  std::deque<std::shared_ptr<VmpHttpRequest>> m_hightWaitRequests;   // guarded by m_mutex
  std::deque<std::shared_ptr<VmpHttpRequest>> m_normalWaitRequests;  // guarded by m_mutex
  std::deque<std::shared_ptr<VmpHttpRequest>> m_lowWaitRequests;     // guarded by m_mutex
};
