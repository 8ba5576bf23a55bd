/*
 * Turns a record, or a URL with parameters, into one text and hands it to two receivers: an HTTP
 * step and the kernel's report service. addASQLog(), directReport() and directCookieReport() all
 * end in send(), which copies both receivers under m_mutex and calls them after unlocking. The
 * getters copy the provider the same way before asking it. The shared instance lives in a static
 * slot guarded by a mutex of its own.
 */
#include "app/CommonService/VmpReportInterface.h"

#include "app/CommonService/VmpLowerReportRecorder.h"
#include "app/CommonService/VmpMarkSQLog.h"
#include "app/CommonService/VmpSQLogBase.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpHttpRequest.h"
#include "app/Utility/VmpHttpRequestQueue.h"
#include "app/Utility/VmpMarkParam.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

namespace {

// Allocated once and not deleted, so the mutex still exists while other statics are destroyed at
// exit.
std::mutex& reportInterfaceSharedMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VmpReportInterface>& reportInterfaceSharedSlot() {
  static auto* s = new std::shared_ptr<VmpReportInterface>();
  return *s;
}

} // namespace

// The mutex is not recursive, so the comment sender is installed after unlocking, and just by the
// call that made the instance. The lambda looks the instance up again instead of capturing it, so
// it neither keeps a released instance alive nor reports to one.
std::shared_ptr<VmpReportInterface> VmpReportInterface::sharedInstance() {
  bool made = false;
  std::shared_ptr<VmpReportInterface> instance;
  {
    std::lock_guard lock(reportInterfaceSharedMutex());
    auto& slot = reportInterfaceSharedSlot();
    if (!slot) {
      // The constructor is private, which std::make_shared could not reach.
      slot.reset(new VmpReportInterface());
      made = true;
    }
    instance = slot;
  }
  // The rating prompt's answer is reported by a comment record from now on.
  if (made) VmpMarkParam::setCommentRecordSender([] { sharedInstance()->addASQLog(VmpMarkSQLog()); });
  return instance;
}

// Drops the slot's reference only: callers that hold the instance keep it alive. The next
// sharedInstance() builds a new one without provider or HTTP sender, so these must be set again.
void VmpReportInterface::releaseInstance() {
  std::lock_guard lock(reportInterfaceSharedMutex());
  reportInterfaceSharedSlot().reset();
}

VmpReportInterface::VmpReportInterface()
    : m_requestQueue(VmpHttpRequestQueue::create()),
      m_callbackQueue(platform::dispatch::create_serial_queue("com.velmorin.report")),
      m_lower(std::make_shared<VmpLowerReportRecorder>()) {}

void VmpReportInterface::setReportProvider(std::shared_ptr<VmpReportInterfaceProtocol> provider) {
  std::lock_guard lock(m_mutex);
  m_provider = std::move(provider);
}

// The hand-over runs under m_mutex, so reportToLowerService() must not call back into this object
// here. Installing the same recorder again skips it, or the recorder would be fed its own texts
// and then cleared. A null service turns the kernel half of send() off.
void VmpReportInterface::setLowerService(std::shared_ptr<VmpLowerReportService> service) {
  std::lock_guard lock(m_mutex);
  // Reports raised before the kernel's service is installed (the launch's
  // own) were only kept by the recorder: they go to the new service now, in
  // order, or the kernel would never forward them.
  if (auto kept = std::dynamic_pointer_cast<VmpLowerReportRecorder>(m_lower); kept && service && kept != service) {
    for (const auto& text : kept->texts()) service->reportToLowerService(text);
    kept->clear();
  }
  m_lower = std::move(service);
}

std::shared_ptr<VmpLowerReportService> VmpReportInterface::lowerService() const {
  std::lock_guard lock(m_mutex);
  return m_lower;
}

void VmpReportInterface::setHttpSender(HttpSender sender) {
  std::lock_guard lock(m_mutex);
  m_httpSender = std::move(sender);
}

// Returns a copy, so the provider is asked without m_mutex held and stays alive if another thread
// replaces it meanwhile.
std::shared_ptr<VmpReportInterfaceProtocol> VmpReportInterface::provider() const {
  std::lock_guard lock(m_mutex);
  return m_provider;
}

// A missing provider and an absent answer both read as an empty text; the other text getters
// follow the same rule.
std::string VmpReportInterface::clientType() const {
  auto p = provider();
  return p ? p->getClientType().value_or("") : std::string();
}
std::string VmpReportInterface::productVer() const {
  auto p = provider();
  return p ? p->getProductVer().value_or("") : std::string();
}
std::string VmpReportInterface::channelID() const {
  auto p = provider();
  return p ? p->getChannelID().value_or("") : std::string();
}
std::string VmpReportInterface::userid() const {
  auto p = provider();
  return p ? p->getUserid().value_or("") : std::string();
}
std::int64_t VmpReportInterface::currentNetworkStatus() const {
  auto p = provider();
  return p ? p->getCurrentNetworkStatus() : 0;
}
std::string VmpReportInterface::apptype() const {
  auto p = provider();
  return p ? p->getApptype().value_or("") : std::string();
}

void VmpReportInterface::addASQLog(const VmpSQLogBase& record) {
  const auto url = record.logReportURL();
  if (!url) return;
  directReport(*url, std::nullopt);
}

void VmpReportInterface::directReport(const std::string& url, const std::optional<pf::Dictionary>& params) {
  send(url, params, HttpKind::kPlain);
}

void VmpReportInterface::directCookieReport(const std::string& url, const std::optional<pf::Dictionary>& params) {
  send(url, params, HttpKind::kWithCookies);
}

void VmpReportInterface::send(const std::string& url, const std::optional<pf::Dictionary>& params, HttpKind kind) {
  const std::string joined = params ? VMUtility_UrlString::urlWithJointUrl(url, *params) : url;
  HttpSender sender;
  std::shared_ptr<VmpLowerReportService> lower;
  {
    // Both receivers run outside the lock, so a slow one does not block other threads and a sender
    // may call back into this object.
    std::lock_guard lock(m_mutex);
    sender = m_httpSender;
    lower = m_lower;
  }
  // The HTTP request and the kernel hand-off are independent of each other.
  if (sender) {
    sender(joined, kind);
  } else if (auto request = VmpHttpRequest::initWithStringUrl(joined)) {
    if (kind == HttpKind::kWithCookies) {
      request->config().useCookiePersistence = true;
      request->config().timeout = 30;
      request->config().retryTimes = 3;
      request->config().alwaysRetryWhenFailed = true;
    }
    // A report is counted by whoever receives it: the diagnostics say which
    // ones reached their server and which were given up.
    request->setFinished(
        [joined] { platform::PlatformLog::diagnostic("report: delivered " + joined); });
    // Both handlers own a copy of the text, because they can run after send() has returned.
    request->setFailed(
        [joined] { platform::PlatformLog::diagnostic("report: not delivered " + joined); });
    m_requestQueue->addRequest(request, m_callbackQueue);
  }
  if (lower) lower->reportToLowerService(joined);
}

// The match is exact and case-sensitive: "hd" gives "3", but "HD" gives an empty text.
std::string VmpReportInterface::clarityCode(std::string_view name) {
  if (name == "tv") return "1";
  if (name == "dvd") return "2";
  if (name == "hd") return "3";
  if (name == "sdvd") return "4";
  return {};
}
