#pragma once
// One HTTP exchange the application starts: URL, method, form values or one
// multipart part, extra headers, a per-request configuration, and result
// reporting through two blocks, a weak delegate and an optional owning
// VmpHttpRequestQueue. The transfer runs on libcurl in the shared
// VmpHttpRequestPerformer; the bytes that come back are cut into a
// VmpHttpResponse and a body handed to a receiver.
//
// Ownership: always held by shared_ptr (made by the factories); the performer
// holds a started request until its transfer ended, the owning queue until its
// result was reported.
//
// Threads: the caller configures the request before starting it. start(), the
// transfer callbacks and requestCompleted() run on the thread performing the
// transfer (a worker of the performer, or the caller for startSynchronous).
// Reports go to the callback queue: header, redirect, data and progress
// synchronously, the result asynchronously. cancel(), clearDelegates() and the
// accessors of state, cancel flag and curl code may be called from any thread.
//
// Success is the transfer's: a 404 or 500 whose body was received completes as
// finished; callers read response().statusCode(). A subclass that must not
// take an error page for its body refuses the status (acceptsFinalStatus):
// the transfer then ends at the end of the headers, nothing reaches the
// receiver and the request fails with kBodyIncomplete (libcurl's code 0).

#include "app/Utility/VmpHttpError.h"
#include "app/Utility/VmpHttpRequestDelegate.h"
#include "app/Utility/VmpHttpRequestPostContent.h"
#include "app/Utility/VmpHttpRequestconfig.h"
#include "app/Utility/VmpHttpResponse.h"
#include "app/Utility/VmpReponseBodyReceiver.h"
#include "platform/Object.h"
#include "platform/Queue.h"
#include "platform/Value.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VmpHttpRequestQueue;
class VmpHttpRequestPerformer;
class VmpHttpTransferSignal;

class VmpHttpRequest : public std::enable_shared_from_this<VmpHttpRequest> {
public:
  enum class Method : int32_t { kGet = 0, kHead = 1, kPost = 2 };
  // 0 created; 1 started, a status line comes next; 2 status read, headers
  // follow; 3 headers complete, body follows; 4 completed.
  enum class State : int32_t {
    kCreated = 0,
    kStarted = 1,
    kStatusRead = 2,
    kReadingBody = 3,
    kCompleted = 4
  };
  using Block = std::function<void()>;
  using Headers = std::map<std::string, std::string>;

  // nullptr when the text is empty or not an absolute URL.
  static std::shared_ptr<VmpHttpRequest> initWithStringUrl(const std::string& url);
  virtual ~VmpHttpRequest();
  VmpHttpRequest(const VmpHttpRequest&) = delete;
  VmpHttpRequest& operator=(const VmpHttpRequest&) = delete;

  // --- starting and stopping -------------------------------------------
  // Runs the transfer on the calling thread, reporting there; does not count
  // against any performer's limit. Returns success.
  bool startSynchronous();
  // startAsynchronous(main queue).
  void startAsynchronous();
  // Schedules on the shared performer; reports go to `queue`.
  void startAsynchronous(std::shared_ptr<platform::dispatch::Queue> queue);
  // Null performer: the shared one; null queue: the main queue. Returns at once.
  void pushToPerformer(std::shared_ptr<VmpHttpRequestPerformer> performer,
                       std::shared_ptr<platform::dispatch::Queue> queue);
  // Cancelled before its start: completes as cancelled without a connection.
  // Any thread; no effect once completed.
  void cancel();
  bool wasCancelled() const { return m_isCancelled.load(); }
  void clearDelegates();
  void clearDelegatesAndCancel();

  // Performed by a performer worker or by startSynchronous; returns success.
  bool start();
  // The transfer itself; returns libcurl's code. Subclasses wrap it.
  virtual int run();

  // --- configuration (before start) -------------------------------------
  const std::string& url() const { return m_url; }
  Method method() const { return m_method; }
  void setMethod(Method method) { m_method = method; }
  VmpHttpRequestconfig& config() { return m_config; }
  const VmpHttpRequestconfig& config() const { return m_config; }
  Headers& header() { return m_header; }
  const Headers& header() const { return m_header; }
  platform::foundation::Dictionary& userInfo() { return m_userInfo; }
  const platform::foundation::Dictionary& userInfo() const { return m_userInfo; }
  // Ignored for an empty key; stores "" for an absent value.
  void addPostValue(const std::string& value, const std::string& key);
  const std::map<std::string, std::string>& postValues() const { return m_postValues; }
  // Replace the multipart part (with none when the content is refused).
  void setPostFile(const std::string& file, const std::string& fileName,
                   const std::string& contentType, const std::string& key);
  void setPostData(std::optional<std::string> data, const std::string& fileName,
                   const std::string& contentType, const std::string& key);
  const std::shared_ptr<VmpHttpRequestPostContent>& postData() const { return m_postData; }
  bool isPostData() const { return m_method == Method::kPost && m_postData != nullptr; }
  // "k=v" pairs joined by "&" in key order, keys and values form-encoded
  // (every byte but letters, digits and "-._~" as %XX), so a value holding
  // "&", "=", "+" or "%" reaches the server whole and adds no field;
  // nullopt when empty.
  std::optional<std::string> buildPostValues() const;

  void setDelegate(std::weak_ptr<VmpHttpRequestDelegate> delegate);
  void setFinished(Block block);
  void setFailed(Block block);
  void setReceiver(std::shared_ptr<VmpReponseBodyReceiver> receiver) {
    m_receiver = std::move(receiver);
  }
  void setQueue(std::weak_ptr<VmpHttpRequestQueue> queue);

  // --- results ------------------------------------------------------------
  State currentState() const { return static_cast<State>(m_state.load()); }
  int curlCode() const { return m_curlCode.load(); }
  const VmpHttpResponse& response() const { return m_response; }
  VmpHttpResponse& response() { return m_response; }
  const std::shared_ptr<VmpReponseBodyReceiver>& receiver() const { return m_receiver; }
  const std::optional<VmpError>& error() const { return m_error; }
  uint64_t alreadyDownloadedSoFar() const { return m_alreadyDownloadedSoFar; }

  // --- called by the transfer, on its thread ------------------------------
  // One call of libcurl's write function (status line, one header line, the
  // blank line or body bytes); returns the bytes taken (all, or fewer to end
  // the transfer).
  size_t receiveStreamBytes(std::string_view bytes);
  bool readStatusLine(std::string_view line);
  bool prepareReadBody();
  uint64_t receiveBody(std::string_view bytes);
  // libcurl's progress; non-zero aborts the transfer.
  int progress(double dltotal, double dlnow, double ultotal, double ulnow);
  // Before every attempt: the first keeps the caller's receiver; a retry
  // starts over with a clean response, state and receiver.
  virtual void beginAttempt(int attempt);
  virtual bool readBodyCompleted();
  // Decides and reports the result; returns success.
  bool requestCompleted(int curlCode);
  void setTransferSignal(std::shared_ptr<VmpHttpTransferSignal> signal);
  // Runs `block` on the callback queue (inline without one).
  void report(const Block& block, bool isSync);

  // The final status acceptsFinalStatus (or refuseStatus) refused, 0 when
  // none was: the server answered, with a page that is not the body wanted.
  // Read after the request has completed.
  int32_t refusedStatus() const { return m_refusedStatus; }

protected:
  explicit VmpHttpRequest(std::string absoluteUrl);
  void setState(State state) { m_state.store(static_cast<int32_t>(state)); }
  // Asked at the end of the final header block (after interim answers and
  // followed redirects): false ends the transfer before the body reaches the
  // receiver and fails the request with kBodyIncomplete. Every status by default.
  virtual bool acceptsFinalStatus(int32_t /*statusCode*/) const { return true; }
  // Fails the request as acceptsFinalStatus does, for a status learned
  // without a transfer of this request's own (a probe's answer).
  void refuseStatus(int32_t statusCode) { m_refusedStatus = statusCode; }
  // libcurl's code of the transfer being completed (readBodyCompleted reads it).
  int curlCodeOfTransfer() const { return m_transferCode; }

private:
  void reportReceiveProgress(uint64_t total);
  void generateErrorCode(bool bodyComplete, int code);
  void reportResult(bool success);
  std::shared_ptr<platform::dispatch::Queue> callbackQueue() const;
  std::shared_ptr<VmpHttpRequestDelegate> delegate() const;

  // Constant after construction.
  const std::string m_url;

  // Set by the caller before start.
  Method m_method = Method::kGet;
  VmpHttpRequestconfig m_config;
  Headers m_header;
  platform::foundation::Dictionary m_userInfo;
  std::map<std::string, std::string> m_postValues;
  std::shared_ptr<VmpHttpRequestPostContent> m_postData;

  // Touched by the transfer's thread (and the caller before start / after the result).
  VmpHttpResponse m_response;
  std::shared_ptr<VmpReponseBodyReceiver> m_receiver;
  std::shared_ptr<VmpReponseBodyReceiver> m_attemptReceiver;
  std::optional<VmpError> m_error;
  uint64_t m_alreadyDownloadedSoFar = 0;
  int m_transferCode = 0;
  int32_t m_refusedStatus = 0; // the status acceptsFinalStatus refused, 0 for none

  std::atomic<bool> m_isCancelled{false};
  std::atomic<int32_t> m_state{0};
  std::atomic<int> m_curlCode{0};

  mutable std::mutex m_mutex;
  std::weak_ptr<VmpHttpRequestDelegate> m_delegate;           // guarded by m_mutex
  Block m_finished;                                           // guarded by m_mutex
  Block m_failed;                                             // guarded by m_mutex
  std::shared_ptr<platform::dispatch::Queue> m_callbaclQueue; // guarded by m_mutex
  std::weak_ptr<VmpHttpRequestQueue> m_queue;                 // guarded by m_mutex
  std::shared_ptr<VmpHttpTransferSignal> m_signal;            // guarded by m_mutex
};
