#pragma once
// The image downloader's network side: fetches picture addresses over HTTP
// (http and https only) on a few worker threads of its own, with a connect
// time-out, a whole-transfer time-out and a size cap, and hands the bytes or
// an error text to the downloader's completion on the worker thread (the
// downloader moves it to the main thread).
//
// The owner keeps the fetcher for as long as the downloader may use it;
// destruction stops the workers (a running transfer ends at its next
// progress call) and fails what is still queued with "stopped". fetcher()
// may be called from any thread; the Fetcher it returns stays safe to call
// after the owner is gone (it then fails at once).

#include "platform/ui/ImageDownloader.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::ui {

class HttpImageFetcher {
public:
  struct Options {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds transfer_timeout{30'000};
    std::size_t max_bytes = ImageDownloader::kMaxBytes;
    int workers = 4;
    std::string user_agent = "velmorin-image/1";
    // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries, as the
    // application's HTTP client takes them, so pictures reach the same
    // servers as the web API.
    std::vector<std::string> connect_to;
  };

  HttpImageFetcher();
  explicit HttpImageFetcher(Options options);
  ~HttpImageFetcher();
  HttpImageFetcher(const HttpImageFetcher&) = delete;
  HttpImageFetcher& operator=(const HttpImageFetcher&) = delete;

  ImageDownloader::Fetcher fetcher() const;

  // One blocking fetch on the calling thread with these options: the body
  // of a 200 answer, or nullopt with `error` set ("HTTP 404", "image too
  // large", "timed out", a transport error text).
  static std::optional<std::string> fetch(const std::string& url, const Options& options, std::string& error);

private:
  struct State;
  std::shared_ptr<State> m_state;
  std::vector<std::thread> m_threads;
};

} // namespace platform::ui
