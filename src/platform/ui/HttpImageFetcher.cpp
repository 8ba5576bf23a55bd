/*
 * Runs HTTP GETs through libcurl and hands back either the body of a 200 answer or an error text.
 * Jobs enter a mutex-guarded queue through the closure from fetcher(); worker threads take them
 * off in order, run the transfer unlocked and call the job's completion themselves. The blocking
 * fetch() uses the same transfer code on a handle of its own, without queue or stop flag. Shutdown
 * sets the shared stop flag, wakes and joins the workers, then fails the jobs still queued.
 */
#include "platform/ui/HttpImageFetcher.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace platform::ui {

namespace {

struct CurlEasy {
  CURL* handle = curl_easy_init();
  ~CurlEasy() {
    if (handle) curl_easy_cleanup(handle);
  }
};

struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
};

struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
  const std::atomic<bool>* stopping = nullptr;
};

// A return value other than the byte count makes curl abort with a write error. With a cap of 100
// and 90 bytes held, a chunk of 10 fits and a chunk of 11 is refused whole.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->too_large = true;
    return 0; // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

// curl calls this during a transfer, also while no data arrives, so a stop takes effect on a
// stalled connection too. A non-zero return aborts. total is 0 while the length is unknown;
// write_body then enforces the cap alone.
int progress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (sink->stopping && sink->stopping->load()) return 1;
  // A declared length above the cap is refused before its bytes arrive.
  if (total > 0 && static_cast<std::uint64_t>(total) > sink->cap) {
    sink->too_large = true;
    return 1;
  }
  return 0;
}

// Must run before the first easy handle is made; call_once keeps concurrent workers and fetch()
// callers from initialising curl twice.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer on `curl`, which a worker keeps between transfers so that
// pictures from one server reuse its connection.
std::optional<std::string> run(CurlEasy& curl, const std::string& url, const HttpImageFetcher::Options& o,
                               std::string& error, const std::atomic<bool>* stopping) {
  if (!curl.handle) {
    error = "no transfer handle";
    return std::nullopt;
  }
  Sink sink;
  sink.cap = o.max_bytes;
  sink.stopping = stopping;
  CURL* h = curl.handle;
  // Clears the previous transfer's options, among them pointers to its dead Sink and list, but
  // keeps open connections.
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
  // Keeps curl from using signals for time-outs, which would be unsafe with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(o.transfer_timeout.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
  // Progress calls are off by default; without this the stop flag and the declared length would go
  // unchecked.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  // curl does not copy this list, so it has to live until the transfer ends.
  CurlList connect_to;
  for (const auto& entry : o.connect_to) {
    if (auto* grown = curl_slist_append(connect_to.list, entry.c_str())) connect_to.list = grown;
  }
  if (connect_to.list) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.list);
  const CURLcode rc = curl_easy_perform(h);
  // The flags are tested before rc, because an abort from a callback would otherwise surface as a
  // generic curl error.
  if (sink.too_large) {
    error = "image too large";
    return std::nullopt;
  }
  if (stopping && stopping->load()) {
    error = "stopped";
    return std::nullopt;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    error = "timed out";
    return std::nullopt;
  }
  if (rc != CURLE_OK) {
    error = curl_easy_strerror(rc);
    return std::nullopt;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    error = "HTTP " + std::to_string(status);
    return std::nullopt;
  }
  return std::move(sink.body);
}

} // namespace

// Owned jointly by the fetcher and its worker threads; the closures from fetcher() hold it weakly.
struct HttpImageFetcher::State {
  explicit State(Options o) : options(std::move(o)) {}
  const Options options;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<std::string, ImageDownloader::FetchDone>> queue; // guarded by mutex
  std::atomic<bool> stopping{false};

  void work() {
    global_init();
    CurlEasy curl;
    for (;;) {
      std::pair<std::string, ImageDownloader::FetchDone> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping.load() || !queue.empty(); });
        // Stopping wins over waiting jobs: they stay in the queue for the destructor to fail.
        if (stopping.load()) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      std::string error;
      std::optional<std::string> bytes;
      // An exception here, such as running out of memory, becomes this job's error text with no
      // bytes, and the worker goes on.
      try {
        bytes = run(curl, job.first, options, error, &stopping);
      } catch (const std::exception& e) {
        error = e.what();
      }
      try {
        job.second(std::move(bytes), std::move(error));
      } catch (...) {
        // A completion that throws must not end the worker.
      }
    }
  }
};

HttpImageFetcher::HttpImageFetcher() : HttpImageFetcher(Options{}) {}

// A worker count below 1 is raised to 1, so queued jobs have a thread to run them.
HttpImageFetcher::HttpImageFetcher(Options options) : m_state(std::make_shared<State>(std::move(options))) {
  const int workers = m_state->options.workers < 1 ? 1 : m_state->options.workers;
  for (int i = 0; i < workers; ++i) m_threads.emplace_back([state = m_state] { state->work(); });
}

ImageDownloader::Fetcher HttpImageFetcher::fetcher() const {
  std::weak_ptr<State> weak = m_state;
  return [weak](const std::string& url, ImageDownloader::FetchDone done) {
    auto state = weak.lock();
    // This failure is reported on the calling thread, before the call returns.
    if (!state || state->stopping.load()) {
      done(std::nullopt, "stopped");
      return;
    }
    std::lock_guard lock(state->mutex);
    state->queue.emplace_back(url, std::move(done));
    state->wake.notify_one();
  };
}

std::optional<std::string> HttpImageFetcher::fetch(const std::string& url, const Options& options, std::string& error) {
  global_init();
  CurlEasy curl;
  return run(curl, url, options, error, nullptr);
}

// Must not run on a worker thread, for instance from a completion, as a thread cannot join itself.
HttpImageFetcher::~HttpImageFetcher() {
  std::deque<std::pair<std::string, ImageDownloader::FetchDone>> left;
  {
    std::lock_guard lock(m_state->mutex);
    // Set under the mutex so that a worker between testing its wait condition and sleeping cannot
    // miss the wake-up.
    m_state->stopping = true;
    left.swap(m_state->queue);
  }
  m_state->wake.notify_all();
  for (auto& t : m_threads) t.join();
  // Runs after the joins and without the mutex, on the destroying thread.
  for (auto& [url, done] : left) done(std::nullopt, "stopped");
}

} // namespace platform::ui
