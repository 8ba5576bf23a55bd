#pragma once
// What a request tells the object that follows it. Every method has an empty
// default. Header, redirect, data and progress reports are made synchronously
// on the request's callback queue (the transfer waits for them); the result
// reports asynchronously. Requests hold their delegate weakly.

#include "app/Utility/VmpHttpResponse.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class VmpHttpRequest;

class VmpHttpRequestDelegate {
public:
  virtual ~VmpHttpRequestDelegate() = default;

  // At the end of every response's header block, redirects included.
  virtual void didReceiveResponseHeaders(const std::shared_ptr<VmpHttpRequest>&, const VmpHttpResponse::Headers&) {}
  // After the headers of a 3xx response; the URL when "location" held one.
  virtual void willRedirectToURL(const std::shared_ptr<VmpHttpRequest>&, const std::optional<std::string>&) {}
  // Every body chunk, before the receiver stores it.
  virtual void didReceiveData(const std::shared_ptr<VmpHttpRequest>&, std::string_view) {}
  // Body bytes so far, on progress of GET requests.
  virtual void didReceiveBytes(const std::shared_ptr<VmpHttpRequest>&, int64_t) {}
  virtual void requestFinished(const std::shared_ptr<VmpHttpRequest>&) {}
  virtual void requestFailed(const std::shared_ptr<VmpHttpRequest>&) {}
};
