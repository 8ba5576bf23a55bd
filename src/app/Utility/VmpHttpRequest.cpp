#include "app/Utility/VmpHttpRequest.h"

#include "app/Utility/VmpDataReceiver.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "app/Utility/VmpHttpRequestQueue.h"
#include "app/Utility/VmpHttpTransferSignal.h"
#include "platform/Dispatch.h"
#include "platform/Reachability.h"

#include <curl/curl.h>

namespace {

// The bytes of one write call as a line: UTF-8 with line ends trimmed; nullopt otherwise.
std::optional<std::string_view> asLine(std::string_view bytes) {
  if (!vmpIsValidUtf8(bytes)) return std::nullopt;
  while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.remove_suffix(1);
  return bytes;
}

} // namespace

VmpHttpRequest::VmpHttpRequest(std::string absoluteUrl) : m_url(std::move(absoluteUrl)) {}

VmpHttpRequest::~VmpHttpRequest() = default;

std::shared_ptr<VmpHttpRequest> VmpHttpRequest::initWithStringUrl(const std::string& url) {
  auto absolute = vmpAbsoluteUrl(url);
  if (!absolute) return nullptr;
  return std::shared_ptr<VmpHttpRequest>(new VmpHttpRequest(std::move(*absolute)));
}

// --- starting and stopping -------------------------------------------------

bool VmpHttpRequest::startSynchronous() {
  {
    std::lock_guard lock(m_mutex);
    m_callbaclQueue.reset();
  }
  return start();
}

void VmpHttpRequest::startAsynchronous() { startAsynchronous(platform::dispatch::main_queue()); }

void VmpHttpRequest::startAsynchronous(std::shared_ptr<platform::dispatch::Queue> queue) {
  pushToPerformer(nullptr, std::move(queue));
}

void VmpHttpRequest::pushToPerformer(std::shared_ptr<VmpHttpRequestPerformer> performer,
                                     std::shared_ptr<platform::dispatch::Queue> queue) {
  if (!performer) performer = VmpHttpRequestPerformer::shared();
  if (!queue) queue = platform::dispatch::main_queue();
  {
    std::lock_guard lock(m_mutex);
    m_callbaclQueue = std::move(queue);
  }
  performer->performAsync(shared_from_this());
}

void VmpHttpRequest::cancel() {
  if (currentState() == State::kCompleted) return;
  m_isCancelled.store(true);
  std::shared_ptr<VmpHttpTransferSignal> signal;
  {
    std::lock_guard lock(m_mutex);
    signal = m_signal;
  }
  if (signal) signal->wake();
}

void VmpHttpRequest::clearDelegates() {
  std::lock_guard lock(m_mutex);
  m_delegate.reset();
  m_finished = nullptr;
  m_failed = nullptr;
}

void VmpHttpRequest::clearDelegatesAndCancel() {
  clearDelegates();
  cancel();
}

bool VmpHttpRequest::start() {
  int code = CURLE_ABORTED_BY_CALLBACK;
  if (!m_isCancelled.load()) {
    setState(State::kStarted);
    code = run();
  }
  return requestCompleted(code);
}

int VmpHttpRequest::run() { return VmpHttpRequestPerformer::shared()->performSync(this); }

// --- configuration -----------------------------------------------------------

void VmpHttpRequest::addPostValue(const std::string& value, const std::string& key) {
  if (key.empty()) return;
  m_postValues[key] = value;
}

void VmpHttpRequest::setPostFile(const std::string& file, const std::string& fileName, const std::string& contentType,
                                 const std::string& key) {
  m_postData = VmpHttpRequestPostContent::initWithFile(file, fileName, contentType, key);
}

void VmpHttpRequest::setPostData(std::optional<std::string> data, const std::string& fileName,
                                 const std::string& contentType, const std::string& key) {
  m_postData = VmpHttpRequestPostContent::initWithData(std::move(data), fileName, contentType, key);
}

namespace {

// Keys and values are percent-encoded: pasted as they stand, a user's text
// such as a comment holding "&uid=123" would add a field of its own to the
// form and speak for another user (an injection), and a "+" or "%" in it
// would reach the server changed.
void appendFormEncoded(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

} // namespace

std::optional<std::string> VmpHttpRequest::buildPostValues() const {
  if (m_postValues.empty()) return std::nullopt;
  std::string body;
  for (const auto& [key, value] : m_postValues) {
    if (!body.empty()) body += '&';
    appendFormEncoded(body, key);
    body += '=';
    appendFormEncoded(body, value);
  }
  return body;
}

void VmpHttpRequest::setDelegate(std::weak_ptr<VmpHttpRequestDelegate> delegate) {
  std::lock_guard lock(m_mutex);
  m_delegate = std::move(delegate);
}

void VmpHttpRequest::setFinished(Block block) {
  std::lock_guard lock(m_mutex);
  m_finished = std::move(block);
}

void VmpHttpRequest::setFailed(Block block) {
  std::lock_guard lock(m_mutex);
  m_failed = std::move(block);
}

void VmpHttpRequest::setQueue(std::weak_ptr<VmpHttpRequestQueue> queue) {
  std::lock_guard lock(m_mutex);
  m_queue = std::move(queue);
}

void VmpHttpRequest::setTransferSignal(std::shared_ptr<VmpHttpTransferSignal> signal) {
  std::lock_guard lock(m_mutex);
  m_signal = std::move(signal);
}

std::shared_ptr<platform::dispatch::Queue> VmpHttpRequest::callbackQueue() const {
  std::lock_guard lock(m_mutex);
  return m_callbaclQueue;
}

std::shared_ptr<VmpHttpRequestDelegate> VmpHttpRequest::delegate() const {
  std::lock_guard lock(m_mutex);
  return m_delegate.lock();
}

void VmpHttpRequest::report(const Block& block, bool isSync) {
  auto queue = callbackQueue();
  // A synchronous report to the queue the transfer already runs on would
  // wait for itself (a hang): it runs in place.
  if (!queue || (isSync && queue->is_current())) {
    block();
  } else if (isSync) {
    queue->sync(block);
  } else {
    queue->async(block);
  }
}

// --- the response stream -------------------------------------------------------

size_t VmpHttpRequest::receiveStreamBytes(std::string_view bytes) {
  // A cancelled transfer stops at its next bytes rather than at the next
  // progress call, so nothing more reaches the receiver.
  if (m_isCancelled.load()) return 0;
  switch (currentState()) {
  case State::kStarted: {
    auto line = asLine(bytes);
    return line && readStatusLine(*line) ? bytes.size() : 0;
  }
  case State::kStatusRead: {
    if (bytes == "\r\n") return prepareReadBody() ? bytes.size() : 0;
    auto line = asLine(bytes);
    return line && m_response.parseHeaderLine(*line) ? bytes.size() : 0;
  }
  case State::kReadingBody:
    return static_cast<size_t>(receiveBody(bytes));
  default:
    return 0;
  }
}

bool VmpHttpRequest::readStatusLine(std::string_view line) {
  if (!m_response.parseStatusLine(line)) return false;
  setState(State::kStatusRead);
  return true;
}

bool VmpHttpRequest::prepareReadBody() {
  if (m_response.isInterim()) {
    // "100 Continue" and its kin precede the final answer: wait for its status line.
    m_response.reset();
    setState(State::kStarted);
    return true;
  }
  m_response.setIsReadResponseHeadersFinished(true);
  auto self = shared_from_this();
  report([&] {
    if (auto d = delegate()) d->didReceiveResponseHeaders(self, m_response.headers());
  }, true);
  // Every 3xx is taken for a redirect: when libcurl does not follow it (no
  // target), the reset response and the missing receiver fail the request
  // with kBodyIncomplete.
  if (m_response.isRedirectUrl()) {
    const auto target = m_response.redirectUrl();
    const auto next = m_response.followedUrl();
    report([&] {
      if (auto d = delegate()) d->willRedirectToURL(self, target);
    }, true);
    m_response.reset();
    // The next answer comes from where libcurl goes; its own relative
    // "location" is relative to that.
    if (next) m_response.setBaseUrl(*next);
    setState(State::kStarted);
    return true;
  }
  if (!acceptsFinalStatus(m_response.statusCode())) {
    m_refusedStatus = m_response.statusCode();
    return false;
  }
  if (m_config.noBody) return false;
  if (!m_receiver) m_receiver = std::make_shared<VmpDataReceiver>();
  if (!m_receiver->prepareReadBody(*this)) return false;
  setState(State::kReadingBody);
  return true;
}

uint64_t VmpHttpRequest::receiveBody(std::string_view bytes) {
  auto self = shared_from_this();
  report([&] {
    if (auto d = delegate()) d->didReceiveData(self, bytes);
  }, true);
  // A receiver dropped mid-body (setReceiver with none) fails the write
  // rather than storing through a null.
  if (!m_receiver) return 0;
  const int64_t taken = m_receiver->appendData(bytes);
  return taken > 0 ? static_cast<uint64_t>(taken) : 0;
}

int VmpHttpRequest::progress(double, double dlnow, double, double) {
  if (m_isCancelled.load()) return 1;
  if (m_method != Method::kGet) return 0;
  const auto total = static_cast<uint64_t>(dlnow);
  report([&] { reportReceiveProgress(total); }, true);
  return 0;
}

void VmpHttpRequest::reportReceiveProgress(uint64_t total) {
  auto self = shared_from_this();
  if (auto d = delegate()) d->didReceiveBytes(self, static_cast<int64_t>(total));
  std::shared_ptr<VmpHttpRequestQueue> queue;
  {
    std::lock_guard lock(m_mutex);
    queue = m_queue.lock();
  }
  // A total below the last one (libcurl counts a followed redirect's body
  // from 0 again) would give an unsigned difference near 2^64, added to the
  // queue's byte count.
  if (queue && total > m_alreadyDownloadedSoFar) queue->receiveNewBytes(total - m_alreadyDownloadedSoFar);
  m_alreadyDownloadedSoFar = total;
}

void VmpHttpRequest::beginAttempt(int attempt) {
  if (attempt == 0) {
    m_attemptReceiver = m_receiver;
    m_response.setBaseUrl(m_url);
    return;
  }
  // A retry after part of an answer was read: that part must not become the
  // next attempt's status line or body.
  m_response.reset();
  m_response.setBaseUrl(m_url);
  if (m_attemptReceiver && dynamic_cast<VmpDataReceiver*>(m_attemptReceiver.get()) != nullptr) {
    m_attemptReceiver = std::make_shared<VmpDataReceiver>();
  }
  m_receiver = m_attemptReceiver;
  m_alreadyDownloadedSoFar = 0;
  m_refusedStatus = 0;
  setState(State::kStarted);
}

bool VmpHttpRequest::readBodyCompleted() { return m_receiver ? m_receiver->appendBytesCompleted(*this) : false; }

// --- completion ------------------------------------------------------------------

bool VmpHttpRequest::requestCompleted(int curlCode) {
  setState(State::kCompleted);
  // A refused status ended the transfer on purpose once its headers were
  // complete (or without one): not a transfer error; the body was not stored.
  if (m_refusedStatus != 0 && !m_isCancelled.load()) curlCode = CURLE_OK;
  m_transferCode = curlCode;
  const bool bodyComplete = m_config.noBody ? true : readBodyCompleted();
  if (curlCode != CURLE_OK && m_config.noBody && m_response.isReadResponseHeadersFinished())
    curlCode = CURLE_OK;
  generateErrorCode(bodyComplete, curlCode);
  const bool success = bodyComplete && curlCode == CURLE_OK;
  m_curlCode.store(curlCode);
  {
    std::lock_guard lock(m_mutex);
    m_signal.reset();
  }
  reportResult(success);
  return success;
}

void VmpHttpRequest::generateErrorCode(bool bodyComplete, int code) {
  VmpHttpRequestErrorCode error;
  if (code == CURLE_OK) {
    if (bodyComplete) return;
    error = VmpHttpRequestErrorCode::kBodyIncomplete;
  } else if (m_isCancelled.load() && code == CURLE_ABORTED_BY_CALLBACK) {
    error = VmpHttpRequestErrorCode::kCancelled;
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    error = VmpHttpRequestErrorCode::kTimedOut;
  } else {
    const auto flags = platform::foundation::Reachability::shared().flags();
    const bool reachable = flags.reachable && (!flags.connection_required || flags.is_wwan);
    error = reachable ? VmpHttpRequestErrorCode::kConnectionFailure
                      : VmpHttpRequestErrorCode::kNetworkUnreachable;
  }
  // The codes carry no text: curlCode() tells libcurl's own.
  m_error = VmpError{kVmpHttpRequestErrorDomain, static_cast<int64_t>(error), {}};
}

void VmpHttpRequest::reportResult(bool success) {
  auto self = shared_from_this();
  report([self, success] {
    Block block;
    std::shared_ptr<VmpHttpRequestDelegate> d;
    std::shared_ptr<VmpHttpRequestQueue> queue;
    {
      std::lock_guard lock(self->m_mutex);
      block = success ? self->m_finished : self->m_failed;
      d = self->m_delegate.lock();
      queue = self->m_queue.lock();
    }
    if (block) block();
    if (d) {
      if (success) {
        d->requestFinished(self);
      } else {
        d->requestFailed(self);
      }
    }
    if (queue) {
      if (success) {
        queue->requestFinished(self);
      } else {
        queue->requestFailed(self);
      }
    }
    std::lock_guard lock(self->m_mutex);
    self->m_callbaclQueue.reset();
  }, false);
}
