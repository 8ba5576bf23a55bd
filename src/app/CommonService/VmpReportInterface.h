#pragma once
// The statistics sender: every record becomes one GET URL that is sent
// twice, independently: over HTTP through a request queue of its own, and
// unchanged to the kernel's report service (VmpLowerReportService), which
// forwards it too. Nothing waits for or reads an answer; a report that
// fails over HTTP is not kept.
//
// One instance for the process, made under a lock; the provider is set once
// at launch (until then "ver" and "sid" are empty and "nt" is 3). Any
// thread: records are built and sent on the thread that raises the event.

#include "app/CommonService/VmpLowerReportService.h"
#include "app/CommonService/VmpReportInterfaceProtocol.h"
#include "app/Utility/VmpFoundation.h"
#include "platform/Queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class VmpHttpRequestQueue;
class VmpSQLogBase;

class VmpReportInterface {
public:
  enum class HttpKind { kPlain, kWithCookies };
  // Replaces the HTTP step (tests); receives the joined URL.
  using HttpSender = std::function<void(const std::string& url, HttpKind kind)>;

  static std::shared_ptr<VmpReportInterface> sharedInstance();
  static void releaseInstance();

  void setReportProvider(std::shared_ptr<VmpReportInterfaceProtocol> provider);
  // The kernel's report service; the default records the texts.
  void setLowerService(std::shared_ptr<VmpLowerReportService> service);
  std::shared_ptr<VmpLowerReportService> lowerService() const;
  // An empty sender restores the request queue.
  void setHttpSender(HttpSender sender);

  std::string clientType() const;
  std::string productVer() const;
  std::string channelID() const;
  std::string userid() const;
  std::int64_t currentNetworkStatus() const; // 0 before the provider is set
  std::string apptype() const;

  // Sends one record; the record may be dropped as soon as this returns.
  void addASQLog(const VmpSQLogBase& record);
  // Joins `params` (sorted keys) to `url` and sends it.
  void directReport(const std::string& url, const std::optional<pf::Dictionary>& params);
  // The same with cookies kept, a 30 s time-out and 3 retries (ad reports).
  void directCookieReport(const std::string& url, const std::optional<pf::Dictionary>& params);

  // "tv" "1", "dvd" "2", "hd" "3", "sdvd" "4"; anything else "".
  static std::string clarityCode(std::string_view clarityName);

private:
  VmpReportInterface();
  void send(const std::string& url, const std::optional<pf::Dictionary>& params, HttpKind kind);
  std::shared_ptr<VmpReportInterfaceProtocol> provider() const;

  const std::shared_ptr<VmpHttpRequestQueue> m_requestQueue;
  // Where the requests report: nothing reads the answers, so reports never
  // wait for the main thread.
  const std::shared_ptr<platform::dispatch::Queue> m_callbackQueue;
  mutable std::mutex m_mutex;
  std::shared_ptr<VmpReportInterfaceProtocol> m_provider; // guarded by m_mutex
  std::shared_ptr<VmpLowerReportService> m_lower;         // guarded by m_mutex
  HttpSender m_httpSender;                                // guarded by m_mutex
};
