#include "app/Utility/VmpHttpRequestPerformer.h"

#include "app/Utility/VmpCurlHandles.h"
#include "app/Utility/VmpHttpRequest.h"
#include "app/Utility/VmpHttpTransferSignal.h"
#include "platform/AppHome.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kCookieFileName = "VmpCookie.txt";
// How long one poll of a transfer may wait for its socket when nothing wakes it.
constexpr int kPollMs = 1000;
// libcurl's receive buffer: each read (and each poll of the transfer loop)
// moves up to this much. libcurl's own 16 KiB default costs a socket read
// and a poll per 16 KiB, which halves the throughput of large downloads.
constexpr long kReceiveBufferSize = 256 * 1024;

std::mutex s_settingsMutex;
VmpHttpProxySetting s_proxy;              // guarded by s_settingsMutex
std::vector<std::string> s_connectTo;     // guarded by s_settingsMutex

// Counts clearCookies calls: a transfer that read the cookie file before a
// clear does not write its cookies back.
std::atomic<uint64_t> s_cookieGeneration{0};

// Guards the cookie file as a readers-writer lock for every performer.
const std::shared_ptr<platform::dispatch::Queue>& cookieQueue() {
  static const auto s_queue = platform::dispatch::create_concurrent_queue("com.velmorin.cookies");
  return s_queue;
}

// The handles and buffers of one transfer. Members go in reverse order, so
// the easy handle is cleaned up first (writing the cookie jar), then the
// header lists, then the form.
struct Transfer {
  VmpCurlMime form;
  VmpCurlSlist headers;
  VmpCurlSlist connectTo;
  VmpCurlEasy easy;
};

struct ProgressContext {
  VmpHttpRequest* request;
  VmpHttpTransferSignal* signal;
};

// An exception must not unwind through libcurl's C frames (the process
// ends): the callbacks fail the transfer instead.
size_t writeCallback(char* data, size_t size, size_t count, void* user) {
  try {
    return static_cast<VmpHttpRequest*>(user)->receiveStreamBytes(std::string_view(data, size * count));
  } catch (const std::exception& e) {
    platform::PlatformLog::write(std::string("http: write callback failed: ") + e.what());
  } catch (...) {
    platform::PlatformLog::write("http: write callback failed");
  }
  return 0;
}

int progressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* context = static_cast<ProgressContext*>(user);
  try {
    context->signal->setBytesMoved(static_cast<uint64_t>(dlnow + ulnow));
    return context->request->progress(static_cast<double>(dltotal), static_cast<double>(dlnow),
                                      static_cast<double>(ultotal), static_cast<double>(ulnow));
  } catch (const std::exception& e) {
    platform::PlatformLog::write(std::string("http: progress callback failed: ") + e.what());
  } catch (...) {
    platform::PlatformLog::write("http: progress callback failed");
  }
  return 1;
}

// The low-speed rule on the platform clock: every `time` seconds the bytes
// moved in that window must reach limit × time, or the transfer times out.
class LowSpeedWatch : public std::enable_shared_from_this<LowSpeedWatch> {
public:
  LowSpeedWatch(std::shared_ptr<platform::Clock> clock, std::shared_ptr<VmpHttpTransferSignal> signal, int64_t limit,
                int64_t time)
      : m_clock(std::move(clock)), m_signal(std::move(signal)), m_limit(limit), m_time(std::max<int64_t>(time, 1)) {}

  void arm() {
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    m_windowStart = m_signal->bytesMoved();
    m_id = m_clock->schedule(m_clock->now() + platform::seconds(static_cast<double>(m_time)),
                             [weak = weak_from_this()] {
                               if (auto self = weak.lock()) self->check();
                             });
  }
  void stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (m_id != 0) m_clock->cancel(m_id);
  }

private:
  void check() {
    uint64_t start;
    {
      std::lock_guard lock(m_mutex);
      if (m_stopped) return;
      start = m_windowStart;
    }
    const uint64_t moved = m_signal->bytesMoved() - start;
    if (moved < static_cast<uint64_t>(m_limit) * static_cast<uint64_t>(m_time)) {
      m_signal->markTooSlow();
      return;
    }
    arm();
  }

  const std::shared_ptr<platform::Clock> m_clock;
  const std::shared_ptr<VmpHttpTransferSignal> m_signal;
  const int64_t m_limit;
  const int64_t m_time;
  std::mutex m_mutex;
  bool m_stopped = false;                  // guarded by m_mutex
  uint64_t m_windowStart = 0;              // guarded by m_mutex
  platform::Clock::TimerId m_id = 0;       // guarded by m_mutex
};

// One attempt on a fresh multi handle, so that the platform clock and
// cancel() can wake the wait.
int performAttempt(CURL* easy, VmpHttpRequest& request) {
  const VmpHttpRequestconfig& config = request.config();
  VmpCurlMulti multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;

  auto signal = std::make_shared<VmpHttpTransferSignal>(multi.get());
  ProgressContext context{&request, signal.get()};
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);
  request.setTransferSignal(signal);

  auto clock = platform::Clock::current();
  platform::Clock::TimerId timeoutId = 0;
  if (config.timeout > 0) {
    timeoutId = clock->schedule(clock->now() + platform::seconds(static_cast<double>(config.timeout)),
                                [weak = std::weak_ptr<VmpHttpTransferSignal>(signal)] {
                                  if (auto s = weak.lock()) s->markTimedOut();
                                });
  }
  std::shared_ptr<LowSpeedWatch> lowSpeed;
  if (config.lowSpeedLimit > 0) {
    lowSpeed = std::make_shared<LowSpeedWatch>(clock, signal, config.lowSpeedLimit, config.lowSpeedTime);
    lowSpeed->arm();
  }

  int code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE) {
        code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (request.wasCancelled()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (signal->timedOut()) {
      code = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  // However the transfer stopped (a write refused after cancel() included),
  // a cancelled request ends as an abort: a refused write would report the
  // cancel as a connection failure.
  if (code != CURLE_OK && request.wasCancelled()) code = CURLE_ABORTED_BY_CALLBACK;

  if (timeoutId != 0) clock->cancel(timeoutId);
  if (lowSpeed) lowSpeed->stop();
  signal->detach();
  curl_multi_remove_handle(multi.get(), easy);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
  return code;
}

} // namespace

// --- scheduling ------------------------------------------------------------------

VmpHttpRequestPerformer::VmpHttpRequestPerformer()
    : m_requestQueue(platform::dispatch::create_concurrent_queue("com.velmorin.httprequest")) {}

std::shared_ptr<VmpHttpRequestPerformer> VmpHttpRequestPerformer::shared() {
  // Never destroyed: transfers may still run while the process exits.
  static auto* s_shared = new std::shared_ptr<VmpHttpRequestPerformer>(create());
  return *s_shared;
}

std::shared_ptr<VmpHttpRequestPerformer> VmpHttpRequestPerformer::create() {
  vmpCurlGlobalInit();
  return std::shared_ptr<VmpHttpRequestPerformer>(new VmpHttpRequestPerformer());
}

void VmpHttpRequestPerformer::performAsync(std::shared_ptr<VmpHttpRequest> request) {
  if (!request) return;
  bool runNow = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_concurrentCount < m_maxConcurrentOperationCount) {
      ++m_concurrentCount;
      runNow = true;
    } else {
      pushRequest(request);
    }
  }
  if (runNow) performRequestOnQueue(std::move(request));
}

void VmpHttpRequestPerformer::performRequestOnQueue(std::shared_ptr<VmpHttpRequest> request) {
  m_requestQueue->async([self = shared_from_this(), request = std::move(request)] {
    try {
      request->start();
    } catch (const std::exception& e) {
      platform::PlatformLog::write(std::string("http: request ") + request->url() + " failed: " + e.what());
    } catch (...) {
      platform::PlatformLog::write("http: request " + request->url() + " failed");
    }
    self->requestEnded();
  });
}

void VmpHttpRequestPerformer::requestEnded() {
  std::shared_ptr<VmpHttpRequest> next;
  {
    std::lock_guard lock(m_mutex);
    --m_concurrentCount;
    if (m_concurrentCount < m_maxConcurrentOperationCount) {
      next = popRequest();
      if (next) ++m_concurrentCount;
    }
  }
  if (next) performRequestOnQueue(std::move(next));
}

void VmpHttpRequestPerformer::pushRequest(std::shared_ptr<VmpHttpRequest> request) {
  switch (request->config().priority) {
  case 0:
    m_lowWaitRequests.push_back(std::move(request));
    break;
  case 2:
    m_hightWaitRequests.push_back(std::move(request));
    break;
  default:
    // Out-of-range priorities wait as normal ones rather than never running.
    m_normalWaitRequests.push_back(std::move(request));
    break;
  }
}

std::shared_ptr<VmpHttpRequest> VmpHttpRequestPerformer::popRequest() {
  for (auto* list : {&m_hightWaitRequests, &m_normalWaitRequests, &m_lowWaitRequests}) {
    if (!list->empty()) {
      auto request = std::move(list->front());
      list->pop_front();
      return request;
    }
  }
  return nullptr;
}

int64_t VmpHttpRequestPerformer::maxConcurrentOperationCount() const {
  std::lock_guard lock(m_mutex);
  return m_maxConcurrentOperationCount;
}

void VmpHttpRequestPerformer::setMaxConcurrentOperationCount(int64_t count) {
  std::lock_guard lock(m_mutex);
  m_maxConcurrentOperationCount = count;
}

int64_t VmpHttpRequestPerformer::concurrentCount() const {
  std::lock_guard lock(m_mutex);
  return m_concurrentCount;
}

size_t VmpHttpRequestPerformer::waitRequestsCount() const {
  std::lock_guard lock(m_mutex);
  return m_hightWaitRequests.size() + m_normalWaitRequests.size() + m_lowWaitRequests.size();
}

// --- process-wide settings -------------------------------------------------------

std::string VmpHttpRequestPerformer::cookieFilePath() {
  return platform::foundation::AppHome::documents() + "/" + kCookieFileName;
}

void VmpHttpRequestPerformer::flushCookies() { cookieQueue()->barrier_sync([] {}); }

void VmpHttpRequestPerformer::clearCookies() {
  cookieQueue()->barrier_sync([] {
    ++s_cookieGeneration;
    std::error_code ignored;
    std::filesystem::remove(cookieFilePath(), ignored);
  });
}

void VmpHttpRequestPerformer::setSystemProxy(VmpHttpProxySetting proxy) {
  std::lock_guard lock(s_settingsMutex);
  s_proxy = std::move(proxy);
}

VmpHttpProxySetting VmpHttpRequestPerformer::systemProxy() {
  std::lock_guard lock(s_settingsMutex);
  return s_proxy;
}

void VmpHttpRequestPerformer::setConnectTo(std::vector<std::string> entries) {
  std::lock_guard lock(s_settingsMutex);
  s_connectTo = std::move(entries);
}

std::vector<std::string> VmpHttpRequestPerformer::connectTo() {
  std::lock_guard lock(s_settingsMutex);
  return s_connectTo;
}

std::vector<std::string> VmpHttpRequestPerformer::cookieLines(std::string_view fileText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= fileText.size()) {
    size_t end = fileText.find('\n', start);
    if (end == std::string_view::npos) end = fileText.size();
    std::string_view line = fileText.substr(start, end - start);
    // A file with CRLF line ends would give every cookie value a trailing CR.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // "#HttpOnly_" lines are cookies in libcurl's format, not comments:
    // skipped, every HttpOnly cookie left the jar at the next transfer.
    const bool comment = !line.empty() && line.front() == '#' && line.rfind("#HttpOnly_", 0) != 0;
    if (!line.empty() && !comment) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// --- the transfer -------------------------------------------------------------

int VmpHttpRequestPerformer::performSync(VmpHttpRequest* request) {
  if (request == nullptr) return CURLE_FAILED_INIT;
  auto transfer = std::make_shared<Transfer>();
  transfer->easy = vmpCurlEasyInit();
  if (!transfer->easy) return CURLE_FAILED_INIT;
  CURL* easy = transfer->easy.get();
  const VmpHttpRequestconfig& config = request->config();
  const auto method = request->method();

  curl_easy_setopt(easy, CURLOPT_URL, request->url().c_str());
  // base
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, vmpCurlUserAgent());
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 0L);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(config.effectiveMaxRedirects()));
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
  if (method == VmpHttpRequest::Method::kGet) curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  if (method == VmpHttpRequest::Method::kHead) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  // send
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE, 0L);
  if (config.maxSendSpeed > 0)
    curl_easy_setopt(easy, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(config.maxSendSpeed));
  // debug
  if (config.isVerbose) curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  // version
  if (config.protocolVersion == 0) curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  if (config.protocolVersion == 1) curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // headers: the status line and header lines reach the write function with the body
  curl_easy_setopt(easy, CURLOPT_HEADER, 1L);
  if (!request->header().empty()) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : request->header()) lines.push_back(name + ":" + value);
    // No "Expect: 100-continue" round trip before a multipart body.
    if (request->isPostData()) lines.emplace_back("Expect:");
    transfer->headers = vmpCurlSlist(lines);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get());
  }
  // write
  if (config.maxRecvSpeed > 0)
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(config.maxRecvSpeed));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
  if (config.resumeFrom >= 0) curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(config.resumeFrom));
  // progress (its data is set per attempt)
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progressCallback);
  // connect: time-out and low speed are kept on the platform clock by performAttempt
  // proxy: never from the environment
  const auto proxy = systemProxy();
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.enabled ? proxy.host.c_str() : "");
  curl_easy_setopt(easy, CURLOPT_PROXYPORT, proxy.enabled ? static_cast<long>(proxy.port) : 0L);
  if (auto entries = connectTo(); !entries.empty()) {
    transfer->connectTo = vmpCurlSlist(entries);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->connectTo.get());
  }
  // cookies
  const std::string cookiePath = config.useCookiePersistence ? cookieFilePath() : std::string();
  uint64_t cookieGeneration = 0;
  if (config.useCookiePersistence) {
    cookieQueue()->sync([&] {
      cookieGeneration = s_cookieGeneration.load();
      std::ifstream in(cookiePath, std::ios::binary);
      if (!in) return;
      std::stringstream text;
      text << in.rdbuf();
      for (const auto& line : cookieLines(text.str())) curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    });
    curl_easy_setopt(easy, CURLOPT_COOKIEJAR, cookiePath.c_str());
  }
  // post values, then the part, which replaces them
  if (method == VmpHttpRequest::Method::kPost) {
    if (const auto fields = request->buildPostValues()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(fields->size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, fields->c_str());
    }
  }
  if (request->isPostData()) {
    transfer->form = request->postData()->buildPostData(easy);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer->form.get());
  }

  // Attempts: time-outs are retried; other failures only when asked to.
  const int64_t allowed = std::max<int64_t>(config.retryTimes, 0);
  int64_t retries = 0;
  int code = CURLE_OK;
  for (int attempt = 0;; ++attempt) {
    request->beginAttempt(attempt);
    code = performAttempt(easy, *request);
    if (code == CURLE_OK || retries >= allowed) break;
    if (code != CURLE_OPERATION_TIMEDOUT && !config.alwaysRetryWhenFailed) break;
    ++retries;
  }

  if (config.useCookiePersistence) {
    // libcurl writes the jar while cleaning the handle up: no transfer may read meanwhile.
    cookieQueue()->barrier_async([owned = std::move(transfer), cookieGeneration]() mutable {
      if (cookieGeneration != s_cookieGeneration.load()) curl_easy_setopt(owned->easy.get(), CURLOPT_COOKIEJAR, nullptr);
      owned.reset();
    });
  }
  return code;
}
