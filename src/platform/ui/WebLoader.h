#pragma once
// Where a web view gets its pages: the application installs a loader
// backed by its HTTP client (WebView::set_default_loader, or per view);
// tests install fakes. A loader answers each load exactly once, on the
// main thread, possibly before load() returns; the web view ignores an
// answer for a load it has since stopped or replaced.

#include <functional>
#include <map>
#include <string>

namespace platform::ui {

struct URLRequest {
  URLRequest() = default;
  URLRequest(std::string address) : url(std::move(address)) {}  // NOLINT: a plain GET of an address

  std::string url;
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  std::string body;
};

struct WebResponse {
  // Empty on success (any HTTP status); otherwise why nothing arrived.
  std::string error;
  int status = 200;
  std::string mime_type = "text/html";
  std::string body;
  // The address finally loaded (after redirects); the request's when empty.
  std::string url;
};

class WebLoader {
public:
  using Completion = std::function<void(WebResponse)>;
  virtual ~WebLoader() = default;
  virtual void load(const URLRequest& request, Completion done) = 0;
  // Drops interest in the pending load(s); the answer may still come.
  virtual void cancel() {}
};

}  // namespace platform::ui
